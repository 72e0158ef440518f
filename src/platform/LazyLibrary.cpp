#include "platform/LazyLibrary.h"

#include <QtGlobal>

#include <dlfcn.h>

namespace LazyLibrary {

Family::Family(std::initializer_list<const char*> files) : files_(files.begin(), files.end()) {}

bool Family::load(QString* why) {
    std::call_once(once_, [this] {
        for (const std::string& file : files_) {
            // RTLD_NOW: a file whose own dependencies are missing fails here, with its reason,
            // not at some later call.
            void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                // dlerror() is the calling thread's; read at once, before anything else loads.
                const char* reason = dlerror();
                error_ = QString::fromLocal8Bit(reason ? reason : file.c_str());
                return;  // the files already open stay open: nothing is unloaded
            }
            handles_.push_back(handle);
        }
        loaded_ = true;
    });
    if (!loaded_ && why) *why = error_;
    return loaded_;
}

void* Family::find(const char* name) {
    if (!load()) return nullptr;
    // Files are listed from the one the others depend on: each lookup also walks a file's
    // dependencies, so a name is found in the file of the family that defines it.
    for (void* handle : handles_) {
        if (void* address = dlsym(handle, name)) return address;
        dlerror();  // no stale "not found" left behind for the next caller in this thread
    }
    return nullptr;
}

namespace {

Family& familyOf(Library library) {
    static Family ffmpeg{KORVANEL_AVUTIL_SONAME, KORVANEL_AVCODEC_SONAME, KORVANEL_AVFORMAT_SONAME,
                         KORVANEL_SWSCALE_SONAME};
    static Family heif{KORVANEL_HEIF_SONAME};
    static Family gphoto2{KORVANEL_GPHOTO2_PORT_SONAME, KORVANEL_GPHOTO2_SONAME};
    switch (library) {
    case Library::ffmpeg: return ffmpeg;
    case Library::heif: return heif;
    case Library::gphoto2: return gphoto2;
    }
    return ffmpeg;
}

}  // namespace

bool available(Library library, QString* why) {
    Family& family = familyOf(library);
    QString reason;
    if (family.load(&reason)) return true;
    // Told once in the log; each caller gets the reason for its own message.
    static std::once_flag told[3];
    std::call_once(told[int(library)], [&] { qWarning("A library could not be loaded: %s", qPrintable(reason)); });
    if (why) *why = reason;
    return false;
}

void* function(Library library, const char* name) {
    Family& family = familyOf(library);
    QString why;
    if (!family.load(&why)) qFatal("%s was called, but its library could not be loaded: %s", name, qPrintable(why));
    void* address = family.find(name);
    if (!address) qFatal("%s is not in the installed library (another version than the one built against?)", name);
    return address;
}

}  // namespace LazyLibrary
