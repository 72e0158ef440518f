// The per-folder match sets of the AI text search: saved when a folder is left with hits,
// restored on return, at most three folders remembered.
#include "store/VisualSearchMatches.h"

#include <gtest/gtest.h>

namespace {

class Matches : public ::testing::Test {
protected:
    // A fresh object per test (the process-wide one keeps its records).
    VisualSearchMatches m;
    std::optional<bool> restored;
    void go(const std::optional<QString>& folder, bool active) {
        restored.reset();
        m.switchFolder(folder, active, [this](bool r) {
            EXPECT_FALSE(restored.has_value());  // called exactly once
            restored = r;
        });
    }
    // Leaves the current folder with `hits`, arriving at `next`.
    void leaveWith(const QSet<QString>& hits, const std::optional<QString>& next) {
        m.setMatchedURLs(hits);
        go(next, !hits.isEmpty());
    }
};

const QSet<QString> hitsA{"/A/1.jpg", "/A/2.jpg"};
const QSet<QString> hitsB{"/B/1.jpg"};

}  // namespace

TEST_F(Matches, ARoundTripRestoresTheSetAndTheFlag) {
    go(QStringLiteral("/A"), false);  // first folder after launch: nothing saved
    EXPECT_EQ(restored, false);
    leaveWith(hitsA, QStringLiteral("/B"));
    EXPECT_EQ(restored, false);
    EXPECT_TRUE(m.matchedURLs().isEmpty());
    leaveWith({}, QStringLiteral("/A"));  // B had no hits: no record for B
    EXPECT_EQ(restored, true);
    EXPECT_EQ(m.matchedURLs(), hitsA);

    // Cleared by the badge: the record stays, so returning restores it again.
    m.clearAll();
    EXPECT_TRUE(m.matchedURLs().isEmpty());
    go(QStringLiteral("/B"), false);
    go(QStringLiteral("/A"), false);
    EXPECT_EQ(restored, true);
    EXPECT_EQ(m.matchedURLs(), hitsA);

    // Closing the folder saves it too; the same folder again ends as it was.
    leaveWith(hitsA, std::nullopt);
    EXPECT_EQ(restored, false);
    go(QStringLiteral("/A"), false);
    leaveWith(hitsA, QStringLiteral("/A"));
    EXPECT_EQ(restored, true);
    EXPECT_EQ(m.matchedURLs(), hitsA);
}

TEST_F(Matches, AFourthFolderDropsTheOldestRecord) {
    go(QStringLiteral("/A"), false);
    leaveWith(hitsA, QStringLiteral("/B"));
    leaveWith(hitsB, QStringLiteral("/C"));
    leaveWith({"/C/1.jpg"}, QStringLiteral("/A"));  // A restored; leaving it again moves it last
    leaveWith(hitsA, QStringLiteral("/D"));
    leaveWith({"/D/1.jpg"}, QStringLiteral("/B"));  // D saved: B, the oldest, goes
    EXPECT_EQ(restored, false);
    EXPECT_TRUE(m.matchedURLs().isEmpty());
    // C, A and D are kept.
    go(QStringLiteral("/C"), false);
    EXPECT_EQ(restored, true);
    go(QStringLiteral("/A"), false);
    EXPECT_EQ(restored, true);
    EXPECT_EQ(m.matchedURLs(), hitsA);
    go(QStringLiteral("/D"), false);
    EXPECT_EQ(restored, true);
    // Composed and decomposed Hangul name one folder.
    go(QStringLiteral("/사진"), false);
    leaveWith(hitsA, QStringLiteral("/E"));
    go(QString(QStringLiteral("/사진")).normalized(QString::NormalizationForm_D), false);
    EXPECT_EQ(restored, true);
}
