#include "metadata/SidebarMetadataEditor.h"

#include "metadata/KeywordText.h"
#include "metadata/ToolTheme.h"
#include "metadata/ElidedLabel.h"
#include "model/AppTheme.h"
#include "model/BusyIndicator.h"
#include "model/Icons.h"
#include "selection/XMPService.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using XMPService::IPTCMetadata;

namespace {

const QStringList& editorKeys() {
    static const QStringList keys{QStringLiteral("title"), QStringLiteral("description"), QStringLiteral("keywords"),
                                  QStringLiteral("creator"), QStringLiteral("copyright")};
    return keys;
}

QWidget* fieldGroup(const QString& label, QWidget* control, QWidget* parent) {
    auto* group = new QWidget(parent);
    auto* col = new QVBoxLayout(group);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(3);
    col->addWidget(ToolTheme::text(label, ToolTheme::font(10, QFont::Medium), ToolTheme::secondary(), group));
    control->setParent(group);
    col->addWidget(control);
    return group;
}

}  // namespace

SidebarMetadataEditor::SidebarMetadataEditor(const PhotoItem& photo, QWidget* parent) : QWidget(parent), photo_(photo) {
    setObjectName(QStringLiteral("sidebarMetadataEditor"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(scroll);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(10, 10, 10, 10);
    col->setSpacing(10);

    fileName_ = new ToolTheme::ElidedLabel(QString(), ToolTheme::font(11, QFont::DemiBold), content);
    fileName_->setObjectName(QStringLiteral("fileName"));
    fileName_->setForegroundRole(QPalette::PlaceholderText);  // the secondary grey, as ToolTheme::text
    col->addWidget(fileName_);

    const auto line = [&](const QString& key, const QString& placeholder) {
        auto* edit = new QLineEdit;
        edit->setPlaceholderText(placeholder);
        edit->setFont(ToolTheme::font(11));
        connect(edit, &QLineEdit::textEdited, this, [this, key] { noteEdit(key); });
        edit->setObjectName(QStringLiteral("field_") + key);
        inputs_.insert(key, edit);
        return edit;
    };
    col->addWidget(fieldGroup(QStringLiteral("제목"), line(QStringLiteral("title"), QStringLiteral("사진 제목")), content));
    auto* description = new QPlainTextEdit;
    description->setFont(ToolTheme::font(11));
    description->setMinimumHeight(50);
    description->setMaximumHeight(80);
    description->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: none; border-radius: 4px; padding: 2px; }")
                                   .arg(ToolTheme::css(QColor(128, 128, 128, 20))));
    connect(description, &QPlainTextEdit::textChanged, this, [this] {
        if (!settingText_) noteEdit(QStringLiteral("description"));
    });
    description->setObjectName(QStringLiteral("field_description"));
    inputs_.insert(QStringLiteral("description"), description);
    col->addWidget(fieldGroup(QStringLiteral("설명"), description, content));
    col->addWidget(fieldGroup(QStringLiteral("키워드 (쉼표 구분)"),
                              line(QStringLiteral("keywords"), QStringLiteral("결혼식, 야외, 인물")), content));
    col->addWidget(fieldGroup(QStringLiteral("작가"), line(QStringLiteral("creator"), QStringLiteral("작가 이름")), content));
    col->addWidget(
        fieldGroup(QStringLiteral("저작권"), line(QStringLiteral("copyright"), QStringLiteral("© 2026 작가 이름")), content));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    save_ = new QPushButton(Icons::icon(QStringLiteral("checkmark.circle.fill"), Qt::white, 12), QStringLiteral("저장"), content);
    save_->setFont(ToolTheme::font(11, QFont::DemiBold));
    save_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; padding: 3px 10px; }"
                                        "QPushButton:disabled { background: %2; }")
                             .arg(ToolTheme::css(AppTheme::underWhite(AppTheme::accent())), ToolTheme::css(QColor(128, 128, 128, 90))));
    connect(save_, &QPushButton::clicked, this, &SidebarMetadataEditor::save);
    // While a save runs the button shows only a small turning ring in its middle.
    savingIndicator_ = new BusyIndicator(ToolTheme::px(14 * 0.6), Qt::white, save_);
    savingIndicator_->hide();
    buttons->addWidget(save_);
    revert_ = new QPushButton(Icons::icon(QStringLiteral("arrow.uturn.backward"), Icons::themed(ToolTheme::secondary()), 12),
                              QStringLiteral("되돌리기"), content);
    revert_->setFont(ToolTheme::font(11));
    connect(revert_, &QPushButton::clicked, this, &SidebarMetadataEditor::revert);
    buttons->addWidget(revert_);
    buttons->addStretch(1);
    col->addLayout(buttons);

    savedMark_ = ToolTheme::text(QString(), ToolTheme::font(10), AppTheme::success(), content);
    savedMark_->setObjectName(QStringLiteral("savedMark"));
    savedMark_->hide();
    col->addWidget(savedMark_);
    error_ = ToolTheme::text(QString(), ToolTheme::font(10), AppTheme::error(), content);
    error_->setObjectName(QStringLiteral("saveError"));
    error_->hide();
    col->addWidget(error_);
    col->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    fileName_->setFullText(QFileInfo(photo_.displayURL()).fileName());
    refreshButtons();
}

QString SidebarMetadataEditor::value(const QString& key) const {
    QWidget* w = inputs_.value(key);
    if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text();
    if (auto* text = qobject_cast<QPlainTextEdit*>(w)) return text->toPlainText();
    return {};
}

void SidebarMetadataEditor::setValue(const QString& key, const QString& text) {
    settingText_ = true;
    QWidget* w = inputs_.value(key);
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        if (line->text() != text) line->setText(text);
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
        if (edit->toPlainText() != text) edit->setPlainText(text);
    }
    settingText_ = false;
}

void SidebarMetadataEditor::noteEdit(const QString& key) {
    edited_.insert(key);
}

void SidebarMetadataEditor::setPhoto(const PhotoItem& photo) {
    const bool other = photo.id != photo_.id;
    photo_ = photo;
    fileName_->setFullText(QFileInfo(photo_.displayURL()).fileName());
    if (other) loadFromFile();
}

void SidebarMetadataEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    loadFromFile();
}

void SidebarMetadataEditor::loadFromFile() {
    loaded_ = false;
    // Unsaved text of the photo shown before is dropped; the fields wait for this photo's file.
    edited_.clear();
    for (const QString& key : editorKeys()) setValue(key, QString());
    refreshButtons();
    const QUuid id = photo_.id;
    const QString url = photo_.jpgURL;
    const quint64 token = loads_.next();
    QPointer<SidebarMetadataEditor> self(this);
    ConcurrentQueue::global(Qos::userInitiated).async([self, id, url, token] {
        const IPTCMetadata m = XMPService::readIPTCMetadata(url).value_or(IPTCMetadata{});
        MainQueue::async([self, id, token, m] {
            // A load for a photo the editor no longer shows never fills its fields.
            if (!self || self->photo_.id != id || !self->loads_.isCurrent(token)) return;
            const QList<QPair<QString, QString>> values{{QStringLiteral("title"), m.title},
                                                        {QStringLiteral("description"), m.description},
                                                        {QStringLiteral("keywords"), KeywordText::join(m.keywords)},
                                                        {QStringLiteral("creator"), m.creator},
                                                        {QStringLiteral("copyright"), m.copyright}};
            // Text typed while the file was being read stays.
            for (const auto& [key, text] : values)
                if (!self->edited_.contains(key)) self->setValue(key, text);
            self->error_->hide();
            self->loaded_ = true;
            self->refreshButtons();
            emit self->loaded();
        });
    });
}

void SidebarMetadataEditor::revert() {
    loadFromFile();
}

void SidebarMetadataEditor::refreshButtons() {
    // Saving before the file's values are in would write empty fields over them.
    save_->setEnabled(loaded_ && !saving_);
    revert_->setEnabled(!saving_);
    save_->setText(saving_ ? QString() : QStringLiteral("저장"));
    save_->setIcon(saving_ ? QIcon() : Icons::icon(QStringLiteral("checkmark.circle.fill"), Qt::white, 12));
    save_->setAccessibleName(saving_ ? QStringLiteral("저장 중") : QStringLiteral("저장"));
    savingIndicator_->setVisible(saving_);
    if (saving_) savingIndicator_->move((save_->width() - savingIndicator_->width()) / 2,
                                         (save_->height() - savingIndicator_->height()) / 2);
}

void SidebarMetadataEditor::save() {
    if (saving_ || !loaded_) return;
    IPTCMetadata m;
    m.title = value(QStringLiteral("title")).trimmed();
    m.description = value(QStringLiteral("description")).trimmed();
    m.creator = value(QStringLiteral("creator")).trimmed();
    m.copyright = value(QStringLiteral("copyright")).trimmed();
    m.keywords = KeywordText::parse(value(QStringLiteral("keywords")));
    saving_ = true;
    error_->hide();
    // The button keeps its size while its label gives way to the ring.
    save_->setMinimumSize(save_->size());
    refreshButtons();
    const PhotoItem photo = photo_;
    QPointer<SidebarMetadataEditor> self(this);
    ConcurrentQueue::global(Qos::userInitiated).async([self, photo, m] {
        // Only the five fields of the form are replaced; usage terms, instructions and place are
        // read from the file at this moment and written back as they are.
        const QSet<QString> fields{QStringLiteral("title"), QStringLiteral("description"), QStringLiteral("keywords"),
                                   QStringLiteral("creator"), QStringLiteral("copyright")};
        const XMPService::BatchWriteResult result = XMPService::batchWriteIPTCDetailed({photo}, m, fields);
        const bool ok = result.count() == 1;
        MainQueue::async([self, ok] {
            if (!self) return;
            self->saving_ = false;
            if (ok) {
                self->savedAt_ = QDateTime::currentDateTime();
                self->savedMark_->setText(QStringLiteral("저장됨 ") + self->savedAt_->toString(QStringLiteral("HH:mm:ss")));
                self->savedMark_->show();
            } else {
                self->error_->setText(QStringLiteral("저장 실패"));
                self->error_->show();
            }
            self->refreshButtons();
            self->save_->setMinimumSize(0, 0);
            emit self->saveFinished(ok);
        });
    });
}
