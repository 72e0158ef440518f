#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

// The byte-level BPE tokenizer of the text encoder: a search text becomes 77 token ids (start id,
// pieces, end id, zeros). The merge list "bpe_simple_vocab_16e6.txt.gz" is looked up beside the
// models and parsed once, on first use. Thread-safe.
class CLIPTokenizer {
public:
    static constexpr int contextLength = 77;
    static constexpr int mergeCount = 48894;
    static inline const QString vocabularyFileName = QStringLiteral("bpe_simple_vocab_16e6.txt.gz");
    using Tokens = std::array<std::int32_t, contextLength>;

    static CLIPTokenizer& shared();
    CLIPTokenizer();

    // Loads the vocabulary once; true when it holds all 48,894 merges. A file that fails is not
    // read again until it changes; nothing is logged.
    bool ensureLoaded();
    // Loads from a given file instead of the models folders (tests).
    bool loadFrom(const QString& path);
    bool isLoaded() const { return loaded_.load(); }

    // 77 ids; without a vocabulary every text gives the start id, the end id and 75 zeros.
    Tokens tokenize(const QString& text);

    // The decompressed bytes of a gzip file (header fields parsed, checksum verified); nothing
    // for data that is not gzip.
    static std::optional<QByteArray> gunzip(const QByteArray& data);
    // The six entities decoded (&amp; first), white-space runs made one space, ends trimmed.
    static QString basicClean(const QString& text);
    // One byte-encoded word merged into its pieces (the last ending in "</w>").
    QStringList bpe(const QString& word);


private:
    bool parse(const QByteArray& text);

    std::array<QString, 256> byteEncoder_;  // by byte value
    QStringList byteOrder_;                  // the table in vocabulary order
    QHash<QString, int> encoder_;
    QHash<QString, int> bpeRanks_;  // "left right" -> rank
    int startToken_ = 49406;
    int endToken_ = 49407;
    std::atomic<bool> loaded_{false};
    std::mutex loadLock_;
    QString failedFile_;  // path|size|mtime of the file that failed, not read again

    std::mutex cacheLock_;
    QHash<QString, QStringList> cache_;
};
