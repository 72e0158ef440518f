#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Outcome of importing a selection exchange file or a client viewer document.
struct KorvanelImportResult {
    struct Match {
        QString name;
        int rating = 0;
        bool spacePick = false;
        friend bool operator==(const Match&, const Match&) = default;
    };
    struct CommentDetail {
        QString filename;
        QStringList comments;
        friend bool operator==(const CommentDetail&, const CommentDetail&) = default;
    };

    QList<Match> matched;
    QStringList unmatched;
    int totalInFile = 0;
    int commentsCount = 0;
    QList<CommentDetail> commentDetails;
    QString sourceFolderName;
    QStringList oversizeDrawings;  // photos whose pen drawing was too large to take (kept as they were)

    int spacePickCount() const {
        int n = 0;
        for (const Match& m : matched) n += m.spacePick ? 1 : 0;
        return n;
    }
};
