#pragma once

// Tiny encoder models and a synthetic tokenizer vocabulary, written where the application looks
// for models ($XDG_DATA_HOME/Korvanel/models).
#include "analysis/OnnxModel.h"
#include "platform/AppPaths.h"
#include "search/CLIPTokenizer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <zlib.h>

namespace SearchFixtures {

inline QString modelsDir() { return AppPaths::dataDir() + QStringLiteral("/models"); }

// "NAME" or "NAME=SOURCE" of make_search_models.py.
inline bool writeModels(const QStringList& specs, const QString& dir = modelsDir()) {
    QDir().mkpath(dir);
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(KORVANEL_SEARCH_TESTS "/make_search_models.py"), dir} + specs);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// gzip bytes of `text`, with a file name in the header when asked.
inline QByteArray gzip(const QByteArray& text, bool withName = true) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    gz_header header{};
    char name[] = "bpe_simple_vocab_16e6.txt";
    if (withName) {
        header.name = reinterpret_cast<Bytef*>(name);
        deflateSetHeader(&z, &header);
    }
    QByteArray out(int(deflateBound(&z, uLong(text.size()))) + 64, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// A merge list laid out like the published one: a header line, then `merges` merges. The first
// two merge "h e</w>" into "he</w>" (id 512) and "t he</w>" into "the</w>" (id 513); the rest
// can never apply.
inline QByteArray vocabularyText(int merges = CLIPTokenizer::mergeCount) {
    QByteArray text = "#version: 0.2\nh e</w>\nt he</w>\n";
    for (int i = 2; i < merges; ++i) text += "x" + QByteArray::number(i) + " y" + QByteArray::number(i) + "\n";
    return text;
}

inline bool writeVocabulary(const QByteArray& gz, const QString& dir = modelsDir()) {
    QDir().mkpath(dir);
    QFile f(dir + QLatin1Char('/') + CLIPTokenizer::vocabularyFileName);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(gz) == gz.size();
}

}  // namespace SearchFixtures
