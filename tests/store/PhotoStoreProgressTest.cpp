#include "StoreFixture.h"

#include <gtest/gtest.h>

namespace {

class ProgressTest : public ::testing::Test {
protected:
    StoreFixture f;
};

}  // namespace

TEST_F(ProgressTest, RemainingTimeTexts) {
    PhotoStore& s = f.make();
    struct Thumbs {
        int loaded;
        int total;
        double elapsed;
        const char* expected;
    };
    const Thumbs thumbs[] = {
        {0, 200, 10, ""},     {200, 200, 10, ""}, {50, 200, 10, "30초"}, {100, 5000, 50, "40분 50초"},
        {50, 200, 0.5, ""},   {1, 400, 11, ""},    {2, 80000, 2, ""},
    };
    for (const Thumbs& row : thumbs) {
        s.thumbsLoaded = row.loaded;
        s.thumbsTotal = row.total;
        s.thumbsStartTime = PhotoStore::absoluteTime() - row.elapsed;
        EXPECT_EQ(s.thumbsETA(), QString::fromUtf8(row.expected)) << row.loaded << "/" << row.total;
    }
    s.thumbsLoaded = 3;
    s.thumbsTotal = 5;
    EXPECT_TRUE(s.isPreloadingThumbs());

    struct Conversion {
        int done;
        int total;
        double elapsed;
        const char* expected;
    };
    const Conversion conversions[] = {
        {5, 20, 15, "45초 남음"}, {2, 100, 10, "8분 10초 남음"}, {0, 10, 5, ""}, {10, 10, 5, ""},
    };
    for (const Conversion& row : conversions) {
        s.conversionDone = row.done;
        s.conversionTotal = row.total;
        s.conversionStartTime = PhotoStore::absoluteTime() - row.elapsed;
        EXPECT_EQ(s.conversionETA(), QString::fromUtf8(row.expected)) << row.done << "/" << row.total;
    }
    s.conversionDone = 3;
    s.conversionTotal = 10;
    EXPECT_TRUE(s.isConverting());
    s.conversionCancelled = true;
    EXPECT_FALSE(s.isConverting());
}
