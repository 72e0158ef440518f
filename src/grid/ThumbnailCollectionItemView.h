#pragma once

#include "grid/GridCellRules.h"

#include <QCache>
#include <QHash>
#include <QColor>
#include <QPixmap>
#include <QSet>
#include <QStyledItemDelegate>
#include <QUuid>

#include <optional>

class GridThumbnailSource;
class PhotoGridModel;
struct PhotoItem;

// The grid's cell: paints one entry from the model (thumbnail, name, stars, badges and the
// selection border). It paints the best thumbnail the memory cache holds and asks the source for
// the exact one; it never decodes. Scaled pictures are kept in a small bounded cache.
class ThumbnailCollectionViewItem : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Context {
        double thumbnailSize = 120;
        bool showFileTypeBadge = true;
        bool lazyLook = false;          // the alternative look of the "useLazyVGrid" setting
        QSet<QUuid> pendingCut;         // cells drawn dimmed
        QColor textColor{Qt::white};    // the name line
        QColor baseColor{Qt::darkGray}; // controls' background (the parent row's tile)
        bool folderPreviews = false;    // folder cells show previews of their photos (lazy look)
        bool englishFolderTexts = false;  // the folder previews' lines in English
    };

    ThumbnailCollectionViewItem(PhotoGridModel& model, GridThumbnailSource* thumbs, QObject* parent = nullptr);

    void setContext(const Context& context);
    const Context& context() const { return ctx_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Paints row `row` into `cell` (the cell's rectangle in painter coordinates).
    void paintRow(QPainter& painter, const QRect& cell, int row) const;

    // Frames of the cell's parts for a cell of size W x H at thumbnail size s (cell coordinates).
    struct Parts {
        QRectF picture, name, stars, typeColumn, pickColumn, grade, scene;
        double starSide = 0;
    };
    // `lazyLook`: the alternative look (two name lines, star row sized from s).
    static Parts layoutParts(double W, double H, double s, bool lazyLook = false);

    // The cell under the pointer (alternative look); returns true when it changed.
    bool setHovered(const std::optional<QUuid>& id);

    // Forgets scaled pictures (the size changed or memory is short).
    void dropScaledPictures() { scaled_.clear(); }

private:
    const QPixmap* scaledPicture(const QString& source, const QSizeF& box, double dpr) const;
    void paintFolder(QPainter& p, const QRectF& cell, const PhotoItem& photo, const Parts& parts) const;
    void paintLazyFolder(QPainter& p, const QRectF& cell, const PhotoItem& photo, const Parts& parts,
                         bool highlighted) const;
    void paintFolderPreview(QPainter& p, const QRectF& pic, const QString& folder) const;
    // The alternative look's name lines of the file at `path` for a line `width` wide.
    const GridCellRules::NameLines& nameLines(const QString& path, double width) const;

    PhotoGridModel& model_;
    GridThumbnailSource* thumbs_;
    Context ctx_;
    std::optional<QUuid> hovered_;
    mutable QCache<QString, QPixmap> scaled_;
    mutable QHash<QString, GridCellRules::NameLines> nameLines_;
    mutable int nameWidth_ = -1;
};
