// The tokenizer over a synthetic merge list (byte-level ids such as "a" -> 320 do not depend on
// the published file) and the text encoder over a tiny ONNX model.
#include "SearchFixtures.h"
#include "search/CLIPTokenizer.h"
#include "search/TextEncoderService.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>

namespace {

using Tokens = CLIPTokenizer::Tokens;

// The ids between the start id and the end id.
std::vector<int> pieces(const Tokens& t) {
    EXPECT_EQ(t[0], 49406);
    std::vector<int> out;
    for (int i = 1; i < CLIPTokenizer::contextLength && t[size_t(i)] != 49407; ++i) out.push_back(t[size_t(i)]);
    return out;
}

class Tokenizer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QDir(SearchFixtures::modelsDir()).removeRecursively();
        ASSERT_TRUE(SearchFixtures::writeVocabulary(SearchFixtures::gzip(SearchFixtures::vocabularyText())));
        ASSERT_TRUE(CLIPTokenizer::shared().ensureLoaded());
    }
    CLIPTokenizer& tok = CLIPTokenizer::shared();
};

}  // namespace

TEST_F(Tokenizer, PiecesAndIds) {
    struct Row {
        const char* text;
        std::vector<int> ids;
    } rows[] = {
        {"", {}},
        {" \t\n ", {}},
        {"a", {320}},                     // "a" is entry 64 of the byte table, "a</w>" 256 + 64
        {"A", {320}},                     // lower-cased first
        {"1", {272}},
        {"2024", {273, 271, 273, 275}},   // every digit a word of its own
        {"the", {513}},                   // merged twice
        {"he", {512}},
        {"a  \t b ", {320, 321}},         // white-space runs are one space
        {"&amp;lt;", {283}},              // "&lt;" then "<"
        {"&copy;", {261, 66, 78, 79, 344, 282}},  // other entities stay as typed
        {"don't", {67, 78, 333, 6, 339}},  // the contraction split off
        {"사진", {168, 224, 105, 168, 100, 482}},  // UTF-8 bytes through the byte table
        {"<|endoftext|>", {27, 91, 68, 77, 67, 78, 69, 83, 68, 87, 83, 91, 285}},  // no special id
    };
    for (const Row& r : rows) {
        const Tokens t = tok.tokenize(QString::fromUtf8(r.text));
        EXPECT_EQ(pieces(t), r.ids) << r.text;
        const size_t n = r.ids.size();
        EXPECT_EQ(t[n + 1], 49407) << r.text;
        for (size_t i = n + 2; i < t.size(); ++i) EXPECT_EQ(t[i], 0) << r.text;
    }
}

TEST_F(Tokenizer, LongTextsAreCutBeforeTheEndId) {
    const auto words = [](int n) { return QStringLiteral("a ").repeated(n); };
    for (int n : {75, 76, 90}) {
        const Tokens t = tok.tokenize(words(n));
        EXPECT_EQ(t[0], 49406);
        for (int i = 1; i <= 75; ++i) ASSERT_EQ(t[size_t(i)], 320) << n;
        EXPECT_EQ(t[76], 49407) << n;
    }
}

TEST_F(Tokenizer, CleaningDecodesTheSixEntitiesOnce) {
    const std::pair<const char*, const char*> rows[] = {
        {"&amp;amp;", "&amp;"}, {"&amp;lt;b&amp;gt;", "<b>"}, {"&quot;x&apos;", "\"x'"},
        {"a&nbsp;&nbsp;b", "a b"}, {"  &copy;  ", "&copy;"}, {"x\t\n y", "x y"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(CLIPTokenizer::basicClean(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(TokenizerLoading, GzipHeadersAndDamagedVocabularies) {
    const QByteArray text = "#version\nh e</w>\n";
    EXPECT_EQ(CLIPTokenizer::gunzip(SearchFixtures::gzip(text, true)).value_or(""), text);  // header with a name
    EXPECT_EQ(CLIPTokenizer::gunzip(SearchFixtures::gzip(text, false)).value_or(""), text);
    EXPECT_FALSE(CLIPTokenizer::gunzip(text.repeated(4)).has_value());
    EXPECT_FALSE(CLIPTokenizer::gunzip(SearchFixtures::gzip(text).left(10)).has_value());
    QByteArray corrupt = SearchFixtures::gzip(text);
    corrupt[corrupt.size() - 6] = char(corrupt[corrupt.size() - 6] ^ 0x55);  // checksum no longer fits
    EXPECT_FALSE(CLIPTokenizer::gunzip(corrupt).has_value());

    QDir(SearchFixtures::modelsDir()).removeRecursively();  // only the file below exists
    QTemporaryDir dir;
    const QString file = dir.filePath(CLIPTokenizer::vocabularyFileName);
    CLIPTokenizer fresh;
    EXPECT_FALSE(fresh.loadFrom(file));  // absent
    const Tokens empty = fresh.tokenize(QStringLiteral("a photo"));
    EXPECT_EQ(empty[0], 49406);
    EXPECT_EQ(empty[1], 49407);
    EXPECT_EQ(empty[2], 0);
    // One merge short: refused, so no query turns into start and end ids alone.
    ASSERT_TRUE(SearchFixtures::writeVocabulary(SearchFixtures::gzip(SearchFixtures::vocabularyText(CLIPTokenizer::mergeCount - 1)), dir.path()));
    EXPECT_FALSE(fresh.loadFrom(file));
    // Readable now: the next call loads it.
    ASSERT_TRUE(SearchFixtures::writeVocabulary(SearchFixtures::gzip(SearchFixtures::vocabularyText() + "extra line\n"), dir.path()));
    EXPECT_TRUE(fresh.loadFrom(file));
    EXPECT_EQ(fresh.tokenize(QStringLiteral("the"))[1], 513);
}
