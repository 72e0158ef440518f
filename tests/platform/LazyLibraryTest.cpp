#include "platform/LazyLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

// A name no system has: the failure path without touching what is installed.
constexpr const char* kMissing = "libkorvanel-no-such-library.so.0";

TEST(LazyLibrary, AMissingFileIsToldByNameAndNothingIsFound) {
    struct Row {
        std::initializer_list<const char*> files;
        const char* why;
    };
    // Alone, and after a file that loads: the family is whole or not at all.
    const Row rows[] = {{{kMissing}, "alone"}, {{"libm.so.6", kMissing}, "after libm"}};
    for (const Row& row : rows) {
        LazyLibrary::Family family(row.files);
        QString why;
        EXPECT_FALSE(family.load(&why)) << row.why;
        EXPECT_TRUE(why.contains(QString::fromLatin1(kMissing))) << row.why << ": " << qPrintable(why);
        EXPECT_EQ(family.find("cbrt"), nullptr) << row.why;
        // Asked again, the same answer with the same reason: the load is not tried twice.
        QString again;
        EXPECT_FALSE(family.load(&again)) << row.why;
        EXPECT_EQ(again, why) << row.why;
    }
}

TEST(LazyLibrary, AFunctionIsFoundOnceLoadedAndAMissingNameIsNot) {
    LazyLibrary::Family family{"libm.so.6"};
    ASSERT_TRUE(family.load());
    const auto cbrt = reinterpret_cast<double (*)(double)>(family.find("cbrt"));
    ASSERT_NE(cbrt, nullptr);
    EXPECT_DOUBLE_EQ(cbrt(27.0), 3.0);
    EXPECT_EQ(family.find("korvanel_no_such_function"), nullptr);
    EXPECT_NE(family.find("cbrt"), nullptr) << "a miss leaves later lookups working";
}

// Threads that all make the first call at once get one and the same working address.
TEST(LazyLibrary, ManyThreadsAtTheFirstCallGetTheSameFunction) {
    LazyLibrary::Family family{"libm.so.6"};
    std::vector<void*> found(16, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < found.size(); ++i) threads.emplace_back([&, i] { found[i] = family.find("cbrt"); });
    for (std::thread& t : threads) t.join();
    for (void* address : found) {
        ASSERT_NE(address, nullptr);
        EXPECT_EQ(address, found.front());
    }
}

// The libraries the build was made against are there (the suite runs where the app was built).
TEST(LazyLibrary, TheLibrariesTheBuildNamesLoad) {
    for (const auto library : {LazyLibrary::Library::ffmpeg, LazyLibrary::Library::heif, LazyLibrary::Library::gphoto2}) {
        QString why;
        EXPECT_TRUE(LazyLibrary::available(library, &why)) << qPrintable(why);
    }
    EXPECT_NE(LazyLibrary::function(LazyLibrary::Library::ffmpeg, "sws_scale"), nullptr);
    EXPECT_NE(LazyLibrary::function(LazyLibrary::Library::ffmpeg, "av_frame_alloc"), nullptr);
}

}  // namespace
