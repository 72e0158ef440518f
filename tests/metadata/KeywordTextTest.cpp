#include "metadata/KeywordText.h"

#include <gtest/gtest.h>

namespace {

TEST(KeywordText, ParseAndJoin) {
    const struct {
        const char* text;
        QStringList keywords;
    } cases[] = {
        {"a, b,,c ,  ", {"a", "b", "c"}},
        {"", {}},
        {",,, ,", {}},
        {"  two words , second", {"two words", "second"}},
        {"\ttab\t,x", {"tab", "x"}},
        {"a, a", {"a", "a"}},            // duplicates stay
        {"line\nbreak, y", {"line\nbreak", "y"}},  // only spaces and tabs are trimmed
        {"야외, 인물", {"야외", "인물"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(KeywordText::parse(QString::fromUtf8(c.text)), c.keywords);
    }
    EXPECT_EQ(KeywordText::join({"야외", "인물"}), QStringLiteral("야외, 인물"));
}

TEST(KeywordText, AddRemoveAndAddAll) {
    EXPECT_EQ(KeywordText::add("a, b", "a"), QStringLiteral("a, b"));
    EXPECT_EQ(KeywordText::add("a, b", "A"), QStringLiteral("a, b, A"));
    EXPECT_EQ(KeywordText::add("", "x"), QStringLiteral("x"));
    EXPECT_EQ(KeywordText::add("a ,b", "c"), QStringLiteral("a ,b, c"));  // the text is not re-formatted
    EXPECT_EQ(KeywordText::remove("a, b, a", "a"), QStringLiteral("b"));
    EXPECT_EQ(KeywordText::remove("a, ,b", "a"), QStringLiteral(", b"));
    EXPECT_EQ(KeywordText::addAll("y", {"x", "y"}), QStringLiteral("y, x"));
    EXPECT_EQ(KeywordText::addAll("", {"x", "x"}), QStringLiteral("x, x"));
    EXPECT_EQ(KeywordText::addAll("x", {"x"}), QStringLiteral("x"));
}

}  // namespace
