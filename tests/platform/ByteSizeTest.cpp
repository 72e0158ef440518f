#include "platform/ByteSize.h"

#include <gtest/gtest.h>

#include <limits>

// One unit for every size the window shows: a file read in the list, the sidebar, the status bar
// and a copy's progress is the same number, and a folder's size compares with a disk's room.
TEST(ByteSize, EachUnitHoldsNumbersBelow1024AsTheyArePrinted) {
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {951'000, "929 KB"},          // a clip another unit calls 951 KB
        {1'048'064, "1.0 MB"},        // 1023.5 KB would print as 1024 KB
        {8'412'345, "8.0 MB"},
        {1'073'741'823, "1.0 GB"},    // 1023.99 MB would print as 1024.0 MB
        {1'610'612'736, "1.5 GB"},
        {64'000'000'000, "59.6 GB"},  // a card sold as 64 GB
        {1'099'511'627'776, "1.00 TB"},
        {-5, "-5 B"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(ByteSize::text(bytes), QString::fromLatin1(text)) << bytes;
}

// Megabytes at the least, where a file's size reads in megabytes and gigabytes; never "0.0 MB" for
// a file that holds bytes.
TEST(ByteSize, FromMegabytesUp) {
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 B"},
        {1'500, "1 KB"},           // 0.0014 MB
        {52'428, "51 KB"},         // just under 0.05 MB
        {52'429, "0.1 MB"},
        {117'760, "0.1 MB"},       // 115 KB
        {951'000, "0.9 MB"},       // the list's 929 KB
        {8'412'345, "8.0 MB"},
        {1'073'741'823, "1.0 GB"},
        {1'099'511'627'776, "1.00 TB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(ByteSize::textFromMegabytes(bytes), QString::fromLatin1(text)) << bytes;
}

TEST(ByteSize, SpeedsAndPartsOfAWhole) {
    const std::pair<double, const char*> speeds[] = {{999.4, "999 B/s"}, {100'000, "98 KB/s"}, {1'500'000, "1.4 MB/s"}, {-std::numeric_limits<double>::infinity(), "0 B/s"}};
    for (const auto& [rate, text] : speeds) EXPECT_EQ(ByteSize::speed(rate), QString::fromLatin1(text)) << rate;
    // The part in the whole's unit, even where alone it would take another.
    EXPECT_EQ(ByteSize::ofTotal(12'884'901'888, 64'000'000'000), QStringLiteral("12.0/59.6 GB"));
    EXPECT_EQ(ByteSize::ofTotal(500'000'000'000, 2'000'000'000'000), QStringLiteral("0.45/1.82 TB"));
    EXPECT_EQ(ByteSize::ofTotal(0, 0), QStringLiteral("0/0 B"));
}
