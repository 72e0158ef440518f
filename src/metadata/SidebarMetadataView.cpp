#include "metadata/SidebarMetadataView.h"

#include "metadata/ToolTheme.h"
#include "metadata/ElidedLabel.h"
#include "model/ExifService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

using ToolTheme::ElidedLabel;

SidebarMetadataView::SidebarMetadataView(const PhotoItem& photo, QWidget* parent) : QWidget(parent), photo_(photo) {
    setObjectName(QStringLiteral("sidebarMetadataView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    content_ = new QWidget(scroll);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(10, 10, 10, 10);
    column_->setSpacing(10);
    scroll->setWidget(content_);
    outer->addWidget(scroll);
    rebuild();
}

void SidebarMetadataView::setPhoto(const PhotoItem& photo) {
    const bool other = photo.id != photo_.id;
    // The file replaced on disk under the same entry (another program, a copy onto its name).
    const bool rewritten = photo.jpgFileSize != photo_.jpgFileSize || photo.rawFileSize != photo_.rawFileSize ||
                           photo.fileModDate != photo_.fileModDate || photo.rawURL != photo_.rawURL;
    photo_ = photo;
    rebuild();  // name, file, size, rating and label rows follow at once
    if (other || rewritten) loadAll();
}

void SidebarMetadataView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    loadAll();
}

void SidebarMetadataView::loadAll() {
    const QUuid id = photo_.id;
    const QString jpg = photo_.jpgURL;
    const std::optional<QString> raw = photo_.hasRAW() ? photo_.rawURL : std::nullopt;
    const quint64 token = loads_.next();
    QPointer<SidebarMetadataView> self(this);
    ConcurrentQueue::global(Qos::userInitiated).async([self, id, jpg, raw, token] {
        const std::optional<ExifData> exif = ExifService::extractExif(jpg);
        const std::optional<ExifData> rawExif = raw ? ExifService::extractExif(*raw) : std::nullopt;
        const std::optional<XMPService::IPTCMetadata> iptc = XMPService::readIPTCMetadata(jpg);
        MainQueue::async([self, id, token, exif, rawExif, iptc] {
            // Only the latest load of the photo on screen counts.
            if (!self || self->photo_.id != id || !self->loads_.isCurrent(token)) return;
            self->exif_ = exif;
            self->rawExif_ = rawExif;
            self->iptc_ = iptc;
            self->rebuild();
            emit self->loaded();
        });
    });
}

void SidebarMetadataView::rebuild() {
    items_ = SidebarMetadataRows::build(photo_, exif_, rawExif_, iptc_);
    while (QLayoutItem* item = column_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    using Kind = SidebarMetadataRows::Item::Kind;
    for (const SidebarMetadataRows::Item& item : items_) {
        switch (item.kind) {
        case Kind::header: {
            auto* header = new ElidedLabel(item.value, ToolTheme::font(12, QFont::DemiBold), content_);
            header->setObjectName(QStringLiteral("header"));
            column_->addWidget(header);
            break;
        }
        case Kind::divider: column_->addWidget(ToolTheme::hLine(content_)); break;
        case Kind::row: {
            auto* row = new QWidget(content_);
            row->setObjectName(QStringLiteral("row"));
            row->setProperty("label", item.label);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(6);
            QLabel* label = ToolTheme::text(item.label, ToolTheme::font(10, QFont::Medium), ToolTheme::secondary(), row);
            label->setFixedWidth(56);
            h->addWidget(label, 0, Qt::AlignTop);
            QLabel* value = nullptr;
            if (item.multiline) {
                value = ToolTheme::text(item.value, ToolTheme::mono(11), {}, row);
                value->setWordWrap(true);
            } else {
                value = new ElidedLabel(item.value, ToolTheme::mono(11), row);
            }
            value->setObjectName(QStringLiteral("value"));
            value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            h->addWidget(value, 1, Qt::AlignTop);
            column_->addWidget(row);
            break;
        }
        }
    }
    column_->addStretch(1);
}
