// Preloaded into the application by a test: reads of a file whose name holds "BADBLOCK" fail with
// EIO wherever they reach its bytes from 40 % to 45 % of its length, as a memory card with a bad
// block fails them. Every other read goes on as before.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int unreadable(int fd, off_t from, size_t count) {
    struct stat st;
    if (count == 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = 0;
    if (!strstr(path, "BADBLOCK")) return 0;
    const off_t bad = st.st_size * 40 / 100, good = st.st_size * 45 / 100;
    return from < good && from + (off_t)count > bad;
}

ssize_t read(int fd, void* buffer, size_t count) {
    static ssize_t (*next)(int, void*, size_t);
    if (!next) next = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0 && unreadable(fd, at, count)) {
        errno = EIO;
        return -1;
    }
    return next(fd, buffer, count);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t at) {
    static ssize_t (*next)(int, void*, size_t, off_t);
    if (!next) next = (ssize_t(*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread64");
    if (unreadable(fd, at, count)) {
        errno = EIO;
        return -1;
    }
    return next(fd, buffer, count, at);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t at) { return pread64(fd, buffer, count, at); }
