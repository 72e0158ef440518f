#pragma once

#include <QString>

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

// Libraries that a start with a folder of photos never needs are loaded the first time they are
// used, not before main(): FFmpeg and libheif bring some eighty codec libraries along, libgphoto2
// its port drivers. A caller asks `available` first, where a missing library can be told to the
// person, then calls through the header's own declaration, so the types are the library's:
//     if (!LazyLibrary::available(LazyLibrary::Library::ffmpeg)) return {};
//     KORVANEL_FFMPEG(avformat_open_input)(&context, path, nullptr, nullptr)
namespace LazyLibrary {

// Files loaded together, by soname. Loaded once, by whichever thread comes first; the others wait
// for it. A failed load stays failed: its reason is kept for every later caller.
class Family {
public:
    Family(std::initializer_list<const char*> files);
    Family(const Family&) = delete;
    Family& operator=(const Family&) = delete;

    bool load(QString* why = nullptr);
    // The function's address in the first file that defines it; nullptr when the family did not
    // load or none of its files has it.
    void* find(const char* name);

private:
    std::vector<std::string> files_;
    std::vector<void*> handles_;
    std::once_flag once_;
    bool loaded_ = false;
    QString error_;
};

enum class Library { ffmpeg, heif, gphoto2 };

// Whether the library could be loaded; `why` says what was missing otherwise.
bool available(Library library, QString* why = nullptr);

// The function's address. For callers that asked `available`: a function the library lacks (a
// library of another version under the same name) ends the application with its name.
void* function(Library library, const char* name);

}  // namespace LazyLibrary

// The address is kept once found; `function` never hands out nullptr, so nothing empty is kept.
#define KORVANEL_LAZY_FUNCTION(library, fn)                                                              \
    ([]() {                                                                                              \
        static const auto address = reinterpret_cast<decltype(&fn)>(LazyLibrary::function(library, #fn)); \
        return address;                                                                                  \
    }())
#define KORVANEL_FFMPEG(fn) KORVANEL_LAZY_FUNCTION(LazyLibrary::Library::ffmpeg, fn)
#define KORVANEL_HEIF(fn) KORVANEL_LAZY_FUNCTION(LazyLibrary::Library::heif, fn)
#define KORVANEL_GPHOTO2(fn) KORVANEL_LAZY_FUNCTION(LazyLibrary::Library::gphoto2, fn)
