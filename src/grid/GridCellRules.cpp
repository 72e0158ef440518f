#include "grid/GridCellRules.h"

#include "grid/GridActions.h"
#include "model/AppTheme.h"

#include <QFileInfo>

#include <algorithm>

namespace GridCellRules {

namespace {
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}
Badge badge(const QString& text, const QColor& color) { return Badge{text, withAlpha(color, 0.85)}; }
} // namespace

QList<Badge> typeBadges(const PhotoItem& photo, bool showFileTypeBadge) {
    QList<Badge> out;
    if (!showFileTypeBadge) return out;
    const FileTypeBadge type = photo.fileTypeBadge();
    out.append(badge(type.text, AppTheme::badgeColor(type.color)));
    if (photo.isCorrected) out.append(badge(QStringLiteral("보정"), AppTheme::systemTeal()));
    return out;
}

QList<Badge> pickBadges(const PhotoItem& photo) {
    QList<Badge> out;
    if (photo.isGSelected) out.append(badge(QStringLiteral("G"), AppTheme::systemGreen()));
    if (photo.isSpacePicked) out.append(badge(QStringLiteral("SP"), AppTheme::error()));
    if (!photo.comments.isEmpty())
        out.append(badge(QString::number(photo.comments.size()), AppTheme::systemOrange()));
    if (photo.isAIPick()) out.append(badge(QStringLiteral("PICK"), AppTheme::pickBadge()));
    if (photo.faceGroupID) out.append(badge(QString::number(*photo.faceGroupID + 1), AppTheme::systemOrange()));
    return out;
}

std::optional<Badge> gradeBadge(const PhotoItem& photo) {
    if (!photo.quality || !photo.quality->isAnalyzed) return std::nullopt;
    const int score = photo.quality->score();
    const QualityAnalysis::Grade grade = score >= 70   ? QualityAnalysis::Grade::good
                                         : score >= 40 ? QualityAnalysis::Grade::average
                                                       : QualityAnalysis::Grade::problem;
    return Badge{QualityAnalysis::label(grade), withAlpha(AppTheme::gradeColor(grade), 0.85)};
}

std::optional<Badge> sceneBadge(const PhotoItem& photo) {
    QString text;
    bool fromAI = false;
    if (photo.aiCategory) {
        text = *photo.aiCategory;
        fromAI = true;
    } else if (photo.sceneTag) {
        text = *photo.sceneTag;
    } else {
        return std::nullopt;
    }
    if (photo.aiScore) text += QLatin1Char(' ') + QString::number(*photo.aiScore);
    return Badge{text, fromAI ? QColor(128, 0, 128, 153) : QColor(0, 0, 0, 128)};
}

SelectionLook selectionLook(bool isSelected, bool isFocused, bool isSpacePicked) {
    const QColor clear(Qt::transparent);
    if (isSpacePicked) {
        const QColor bg = isFocused ? withAlpha(AppTheme::accent(), 0.12)
                          : isSelected ? withAlpha(AppTheme::accent(), 0.06)
                                       : clear;
        return {AppTheme::spPickBorder(), 3, bg};
    }
    if (isFocused) return {AppTheme::focusBorder(), 3, withAlpha(AppTheme::accent(), 0.12)};
    if (isSelected) return {withAlpha(AppTheme::selectionBorder(), 0.5), 3, withAlpha(AppTheme::accent(), 0.06)};
    return {clear, 0, clear};
}

QColor labelColor(ColorLabel label) { return AppTheme::colorOfLabel(label); }

bool hasClientMarks(const PhotoItem& photo) {
    return photo.clientSelected || !photo.clientComments.isEmpty() || photo.clientPenDrawingsJSON.has_value();
}

bool showsDevelopBadge(const PhotoItem& photo) {
    if (photo.isFolder || photo.isParentFolder) return false;
    const auto& ask = GridActions::shared().hasDevelopAdjustments;
    return ask && ask(photo.jpgURL);
}

QList<Mark> lazyPickMarks(const PhotoItem& photo, const std::optional<QUuid>& uploadingID) {
    QList<Mark> out;
    if (photo.isGSelected)
        out.append(Mark{MarkKind::gSelect, QStringLiteral("G"), withAlpha(AppTheme::systemGreen(), 0.85), false,
                        uploadingID == photo.id});
    if (photo.colorLabel != ColorLabel::none) out.append(Mark{MarkKind::labelDot, {}, labelColor(photo.colorLabel)});
    if (!photo.comments.isEmpty())
        out.append(Mark{MarkKind::comments, QString::number(photo.comments.size()), AppTheme::systemOrange()});
    if (photo.isAIPick()) out.append(Mark{MarkKind::aiPick, QStringLiteral("PICK"), withAlpha(AppTheme::pickBadge(), 0.85)});
    if (hasClientMarks(photo)) {
        const QString name = photo.clientName && !photo.clientName->isEmpty() ? *photo.clientName : QStringLiteral("고객");
        out.append(Mark{MarkKind::client, name, AppTheme::systemPurple(), photo.clientPenDrawingsJSON.has_value()});
    }
    if (photo.faceGroupID)
        out.append(Mark{MarkKind::faceGroup, QString::number(qint64(*photo.faceGroupID) + 1),
                        withAlpha(AppTheme::systemOrange(), 0.85)});
    return out;
}

SelectionLook lazyFolderLook(bool isSelected) {
    const QColor clear(Qt::transparent);
    if (!isSelected) return {clear, 0, clear};
    return {AppTheme::selectionBorder(), 3, withAlpha(AppTheme::accent(), 0.2)};
}

std::optional<Ring> lazyRing(const PhotoItem& photo, bool isSelected, bool isFocused) {
    if (photo.colorLabel == ColorLabel::none && photo.rating != 5) return std::nullopt;
    if (isFocused) return Ring{AppTheme::focusBorder(), 2.5};
    if (isSelected) return Ring{withAlpha(AppTheme::selectionBorder(), 0.9), 2};
    return std::nullopt;
}

std::optional<SceneChip> lazySceneChip(const PhotoItem& photo) {
    SceneChip chip;
    if (photo.aiCategory) {
        chip.label = *photo.aiCategory;
        chip.background = withAlpha(AppTheme::systemPurple(), 0.6);
    } else if (photo.sceneTag) {
        chip.label = *photo.sceneTag;
        chip.background = QColor(0, 0, 0, 128);
    } else {
        return std::nullopt;
    }
    if (photo.aiScore) {
        chip.score = *photo.aiScore;
        chip.scoreColor = *photo.aiScore >= 80   ? AppTheme::systemGreen()
                          : *photo.aiScore >= 50 ? AppTheme::systemYellow()
                                                 : QColor(255, 69, 58);
    }
    return chip;
}

SelectionLook lazyLook(const PhotoItem& photo, bool isSelected, bool isFocused, bool isHovered) {
    SelectionLook look{QColor(Qt::transparent), 0, QColor(Qt::transparent)};
    if (isFocused)
        look.background = withAlpha(AppTheme::accent(), 0.35);
    else if (isSelected)
        look.background = withAlpha(AppTheme::accent(), 0.22);
    else if (isHovered)
        look.background = AppTheme::hoverBg();
    if (photo.clientSelected) {
        // The client's pick outranks every other border; a label then shows only as its dot.
        look.clientGradient = true;
        return look;
    }
    QColor border = labelColor(photo.colorLabel);
    if (!border.isValid()) {
        if (photo.rating == 5)
            border = AppTheme::ratingFiveBorder();
        else if (isFocused)
            border = AppTheme::focusBorder();
        else if (isSelected)
            border = withAlpha(AppTheme::selectionBorder(), 0.7);
    }
    if (border.isValid()) {
        look.border = border;
        look.borderWidth = 3;
    }
    return look;
}

QString formatDuration(double seconds) {
    const qint64 n = qint64(seconds);
    if (n < 3600) return QString::asprintf("%lld:%02lld", n / 60, n % 60);
    return QString::asprintf("%lld:%02lld:%02lld", n / 3600, (n % 3600) / 60, n % 60);
}

QString displayName(const PhotoItem& photo, bool showFileExtension) {
    const QFileInfo info(photo.displayURL());
    if (photo.isFolder || photo.isParentFolder || showFileExtension) return info.fileName();
    return info.completeBaseName();
}

bool drawnFieldsDiffer(const PhotoItem& a, const PhotoItem& b) {
    auto scoreOf = [](const PhotoItem& p) -> int {
        return p.quality && p.quality->isAnalyzed ? p.quality->score() : -1;
    };
    return a.id != b.id || a.jpgURL != b.jpgURL || a.rawURL != b.rawURL || a.rating != b.rating ||
           a.colorLabel != b.colorLabel || a.isSpacePicked != b.isSpacePicked ||
           a.isGSelected != b.isGSelected || a.isCorrected != b.isCorrected ||
           a.isAIPick() != b.isAIPick() || scoreOf(a) != scoreOf(b) || a.sceneTag != b.sceneTag ||
           a.aiCategory != b.aiCategory || a.aiScore != b.aiScore ||
           a.comments.size() != b.comments.size() || a.faceGroupID != b.faceGroupID ||
           a.isFolder != b.isFolder || a.isParentFolder != b.isParentFolder ||
           a.clientSelected != b.clientSelected || a.clientName != b.clientName ||
           a.clientComments.size() != b.clientComments.size() ||
           a.clientPenDrawingsJSON.has_value() != b.clientPenDrawingsJSON.has_value() ||
           a.videoDuration != b.videoDuration;
}

NameLines twoLineName(const QString& name, double width, const std::function<double(int from, int to)>& span,
                      double ellipsisWidth) {
    const int n = int(name.size());
    if (n == 0 || span(0, n) <= width) return NameLines{name, QString()};
    // The largest k in [0, maxK] with fits(k); fits is monotone (true, then false).
    auto largest = [](int maxK, const std::function<bool(int)>& fits) {
        int lo = 0, hi = maxK;
        while (lo < hi) {
            const int mid = (lo + hi + 1) / 2;
            if (fits(mid))
                lo = mid;
            else
                hi = mid - 1;
        }
        return lo;
    };
    // The longest head that fits one line (at least one character, so something always shows).
    int head = largest(n - 1, [&](int k) { return span(0, k) <= width; });
    if (head > 1 && name.at(head - 1).isHighSurrogate()) --head;
    head = std::max(head, 1);
    if (span(head, n) <= width) return NameLines{name.left(head), name.mid(head)};
    int tail = largest(n - head, [&](int k) { return ellipsisWidth + span(n - k, n) <= width; });
    if (tail > 0 && name.at(n - tail).isLowSurrogate()) --tail;
    return NameLines{name.left(head), QString(QChar(0x2026)) + name.right(tail)};
}

MarkSizes MarkSizes::forSize(double S) {
    MarkSizes m;
    m.gLetter = std::max(0.07 * S, 8.0);
    m.gIcon = std::max(0.06 * S, 7.0);
    m.commentIcon = std::max(0.07 * S, 8.0);
    m.clientText = std::max(0.06 * S, 7.0);
    m.penIcon = std::max(0.055 * S, 7.0);
    m.faceGroup = std::max(0.06 * S, 7.0);
    m.sceneLabel = std::max(0.06 * S, 7.0);
    m.aiScore = std::max(0.05 * S, 6.0);
    m.labelDot = std::max(0.07 * S, 10.0);
    m.developIcon = std::max(0.07 * S, 8.0);
    m.playIcon = std::max(0.2 * S, 20.0);
    m.durationLabel = std::max(0.065 * S, 8.0);
    m.star = std::max(0.06 * S, 8.0);
    m.starRow = std::max(std::max(0.06 * S, 7.0) + 4, 20.0);
    return m;
}

EmptyState emptyState(bool folderOpen) {
    if (!folderOpen) return EmptyState{QStringLiteral("folder"), QStringLiteral("폴더를 선택하세요")};
    return EmptyState{QStringLiteral("photo.on.rectangle.angled"), QStringLiteral("표시할 이미지가 없습니다")};
}

} // namespace GridCellRules
