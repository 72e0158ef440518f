#include "client-selection/ClientSelectSetupView.h"

#include "drive/GSelectService.h"
#include "drive/KeychainService.h"
#include "model/AppTheme.h"
#include "model/FlowLayout.h"
#include "model/Icons.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

static void initClientUploadIcons() { Q_INIT_RESOURCE(client_upload_icons); }

namespace {

// Sizes are the design's points, drawn as pixels as on the screens it was made for.
QLabel* setupLabel(const QString& text, int pt, QWidget* parent, QFont::Weight weight = QFont::Normal, const QColor& color = {}) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(pt + 1);
    f.setWeight(weight);
    l->setFont(f);
    if (color.isValid()) l->setStyleSheet(QStringLiteral("color:%1;").arg(color.name(QColor::HexArgb)));
    return l;
}

QColor secondary() { return AppTheme::textSecondary(); }

QLabel* setupSymbol(const QString& name, const QColor& color, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    Icons::setPixmap(l, name, Icons::themed(color), size);
    l->setFixedSize(size, size);
    return l;
}

void setSymbol(QLabel* l, const QString& name, const QColor& color, int size) {
    Icons::setPixmap(l, name, Icons::themed(color), size);
}

QFrame* tintedBox(QWidget* parent, const QColor& tint) {
    auto* f = new QFrame(parent);
    f->setObjectName(QStringLiteral("tinted"));
    QColor c = tint;
    c.setAlphaF(0.06f);
    f->setStyleSheet(QStringLiteral("QFrame#tinted{background:%1;border-radius:8px;}").arg(c.name(QColor::HexArgb)));
    return f;
}

QGroupBox* group(QWidget* parent, QVBoxLayout*& content, int spacing) {
    auto* g = new QGroupBox(parent);
    content = new QVBoxLayout(g);
    content->setContentsMargins(10, 10, 10, 10);
    content->setSpacing(spacing);
    return g;
}

QLabel* rowLabel(const QString& text, QWidget* parent, int pt = 12, QFont::Weight weight = QFont::Medium) {
    QLabel* l = setupLabel(text, pt, parent, weight);
    l->setFixedWidth(80);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QPushButton* segment(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setCheckable(true);
    b->setAutoDefault(false);
    b->setStyleSheet(QStringLiteral("QPushButton{padding:3px 12px;border:1px solid rgba(128,128,128,0.35);border-radius:5px;}"
                                    "QPushButton:checked{background:%1;color:white;}")
                         .arg(AppTheme::underWhite(AppTheme::accent()).name()));
    return b;
}

// A section of the form: a column under a header row of the section's symbol and title, with room
// at the row's end for a value.
struct FormSection {
    QWidget* widget = nullptr;
    QVBoxLayout* column = nullptr;
    QHBoxLayout* header = nullptr;
};

FormSection formSection(QWidget* parent, const QString& icon, const QColor& color, const QString& title) {
    FormSection s;
    s.widget = new QWidget(parent);
    s.column = new QVBoxLayout(s.widget);
    s.column->setContentsMargins(4, 4, 4, 4);
    s.column->setSpacing(10);
    s.header = new QHBoxLayout;
    s.header->setSpacing(8);
    s.header->addWidget(setupSymbol(icon, color, 12, s.widget));
    s.header->addWidget(setupLabel(title, 12, s.widget, QFont::DemiBold));
    s.header->addStretch();
    s.column->addLayout(s.header);
    return s;
}

QPushButton* iconButton(const QString& text, const QString& icon, QWidget* parent, const QColor& color = {}) {
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    b->setIcon(Icons::icon(icon, Icons::themed(color.isValid() ? color : parent->palette().color(QPalette::ButtonText)), 12));
    return b;
}

}  // namespace

// ---- the ring ------------------------------------------------------------------------------------

UploadProgressRing::UploadProgressRing(QWidget* parent) : QWidget(parent), animation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("uploadProgressRing"));
    setFixedSize(120, 120);
    animation_->setDuration(300);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        shown_ = v.toDouble();
        update();
    });
}

void UploadProgressRing::setProgress(int done, int total) {
    const double target = ClientSelectSetupView::uploadProgress(done, total);
    const bool same = done == done_ && total == total_;
    done_ = done;
    total_ = total;
    if (same) return;
    animation_->stop();
    if (!isVisible()) {
        shown_ = target;
    } else {
        animation_->setStartValue(shown_);
        animation_->setEndValue(target);
        animation_->start();
    }
    update();
}

QString UploadProgressRing::countText() const { return QStringLiteral("%1/%2").arg(done_).arg(total_); }

QString UploadProgressRing::percentText() const {
    return QString::asprintf("%.0f%%", ClientSelectSetupView::uploadProgress(done_, total_) * 100);
}

void UploadProgressRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
    QColor track = AppTheme::systemGray();
    track.setAlphaF(0.2f);
    p.setPen(QPen(track, 8));
    p.drawEllipse(r);
    p.setPen(QPen(AppTheme::systemPurple(), 8, Qt::SolidLine, Qt::RoundCap));
    // From the top, clockwise (Qt angles run counter-clockwise in 1/16 degrees).
    p.drawArc(r, 90 * 16, -int(std::lround(std::clamp(shown_, 0.0, 1.0) * 360 * 16)));
    QFont count = font();
    count.setPixelSize(21);
    count.setBold(true);
    count.setFamily(QStringLiteral("monospace"));
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(count);
    p.drawText(QRectF(0, 0, width(), height() / 2.0 + 6), Qt::AlignHCenter | Qt::AlignBottom, countText());
    QFont small = font();
    small.setPixelSize(13);
    p.setFont(small);
    p.setPen(secondary());
    p.drawText(QRectF(0, height() / 2.0 + 8, width(), 20), Qt::AlignHCenter | Qt::AlignTop, percentText());
}

// ---- rules ---------------------------------------------------------------------------------------

QString ClientSelectSetupView::defaultSessionName(const std::optional<QString>& folderURL, const QDate& today) {
    QString base = QStringLiteral("Korvanel");
    if (folderURL && !folderURL->isEmpty()) {
        const QString name = QFileInfo(QDir::cleanPath(*folderURL)).fileName();
        if (!name.isEmpty()) base = name;
    }
    return base + QLatin1Char('_') + today.toString(QStringLiteral("yyyyMMdd"));
}

std::optional<int> ClientSelectSetupView::parseLimitEntry(const QString& text) {
    qsizetype from = 0, to = text.size();
    const auto blank = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r'); };
    while (from < to && blank(text[from])) ++from;
    while (to > from && blank(text[to - 1])) --to;
    const QString t = text.mid(from, to - from);
    if (t.isEmpty()) return std::nullopt;
    qsizetype i = 0;
    if (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-')) i = 1;
    if (i == t.size()) return std::nullopt;
    for (qsizetype k = i; k < t.size(); ++k)
        if (t[k] < QLatin1Char('0') || t[k] > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    if (!ok || v < 0) return std::nullopt;
    // A limit beyond what anyone can pick is as good as the largest.
    return int(std::min<qlonglong>(v, std::numeric_limits<int>::max()));
}

QString ClientSelectSetupView::limitText(int limit) {
    return limit == 0 ? QStringLiteral("무제한") : QString::number(limit) + QStringLiteral("장");
}

double ClientSelectSetupView::uploadProgress(int done, int total) { return total < 1 ? 0.0 : double(done) / total; }

QString ClientSelectSetupView::progressTitle(const QString& uploadSpeed) {
    return uploadSpeed.contains(QLatin1String("ZIP")) ? QStringLiteral("원본 ZIP 처리 중...") : QStringLiteral("업로드 중...");
}

// ---- the sheet -----------------------------------------------------------------------------------

ClientSelectSetupView::ClientSelectSetupView(ClientSelectService& service, PhotoStore& store, QWidget* parent)
    : QDialog(parent), service_(service), store_(store) {
    initClientUploadIcons();
    setObjectName(QStringLiteral("clientSelectSetupView"));
    setWindowTitle(QStringLiteral("클라이언트 셀렉"));
    setFixedWidth(520);

    // Appear actions: a fresh default name, the limit the service knows, the stored presets, and
    // the scope on "selected only" when two or more thumbnails are selected.
    sessionNameText_ = defaultSessionName(store_.folderURL(), QDate::currentDate());
    selectionLimit_ = service_.selectionLimit();
    customPresets_ = service_.loadCustomSelectionPresets();
    if (selectedCount() >= 2) uploadOnlySelected_ = true;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(28, 24, 28, 16);
    headerColumn->setSpacing(8);
    auto* marks = new QHBoxLayout;
    marks->setSpacing(8);
    marks->addStretch();
    marks->addWidget(setupSymbol(QStringLiteral("person.crop.rectangle.stack.fill"), AppTheme::systemPurple(), 28, header));
    marks->addWidget(setupSymbol(QStringLiteral("icloud.and.arrow.up.fill"), AppTheme::systemBlue(), 24, header));
    marks->addStretch();
    headerColumn->addLayout(marks);
    QLabel* title = setupLabel(QStringLiteral("클라이언트 셀렉"), 18, header, QFont::Bold);
    title->setAlignment(Qt::AlignCenter);
    headerColumn->addWidget(title);
    QLabel* lead = setupLabel(QStringLiteral("사진을 리사이즈하여 Google Drive에 업로드합니다\n"
                                        "클라이언트는 웹 브라우저에서 셀렉 + 코멘트를 남길 수 있습니다"),
                         12, header, QFont::Normal, secondary());
    lead->setAlignment(Qt::AlignCenter);
    headerColumn->addWidget(lead);
    column->addWidget(header);
    auto line = [this] {
        auto* l = new QFrame(this);
        l->setFrameShape(QFrame::HLine);
        l->setStyleSheet(QStringLiteral("color:rgba(128,128,128,0.3);"));
        return l;
    };
    column->addWidget(line());

    faces_ = new QStackedWidget(this);
    auto scroll = [this](QWidget* content) {
        auto* area = new QScrollArea(this);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidget(content);
        return area;
    };
    faces_->addWidget(scroll(buildForm()));
    faces_->addWidget(buildProgress());
    faces_->addWidget(scroll(buildComplete()));
    column->addWidget(faces_, 1);
    column->addWidget(line());

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(28, 16, 28, 16);
    auto* close = new QPushButton(QStringLiteral("닫기"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(close);
    footer->addStretch();
    cancelButton_ = new QPushButton(QStringLiteral("업로드 취소"), this);
    cancelButton_->setObjectName(QStringLiteral("cancelUploadButton"));
    cancelButton_->setAutoDefault(false);
    cancelButton_->setStyleSheet(QStringLiteral("color:%1;").arg(QColor(255, 69, 58).name()));
    connect(cancelButton_, &QPushButton::clicked, this, [this] { service_.cancelUpload(); });
    footer->addWidget(cancelButton_);
    startButton_ = new QPushButton(QStringLiteral("업로드 시작"), this);
    startButton_->setObjectName(QStringLiteral("startUploadButton"));
    startButton_->setDefault(true);
    startButton_->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border-radius:6px;padding:5px 16px;font-weight:600;}"
                                               "QPushButton:disabled{background:rgba(128,128,128,0.35);color:rgba(255,255,255,0.6);}")
                                    .arg(AppTheme::underWhite(AppTheme::systemPurple()).name()));
    connect(startButton_, &QPushButton::clicked, this, &ClientSelectSetupView::startUpload);
    footer->addWidget(startButton_);
    column->addLayout(footer);

    connect(&service_, &ClientUploadProgress::changed, this, &ClientSelectSetupView::refresh);
    connect(&GSelectService::shared(), &GSelectService::changed, this, &ClientSelectSetupView::refresh);
    for (auto signal : {&PhotoStore::listChanged, &PhotoStore::selectionChanged, &PhotoStore::filtersChanged})
        connect(&store_, signal, this, &ClientSelectSetupView::refresh);
    refreshLogin();
    rebuildChips();
    refresh();
    // An error published before the sheet opened is shown once it is up.
    MainQueue::async(this, [this] { showErrorIfAny(); });
}

ClientSelectSetupView::Face ClientSelectSetupView::face() const {
    if (service_.isUploading()) return Face::progress;
    if (service_.viewerLink() || service_.isComplete()) return Face::complete;
    return Face::form;
}

int ClientSelectSetupView::photoCount() const {
    int n = 0;
    for (const PhotoItem& p : store_.filteredPhotos()) n += !p.isFolder && !p.isParentFolder;
    return n;
}

int ClientSelectSetupView::selectedCount() const {
    const QSet<QUuid>& selected = store_.selectedPhotoIDs();
    int n = 0;
    for (const PhotoItem& p : store_.filteredPhotos()) n += !p.isFolder && !p.isParentFolder && selected.contains(p.id);
    return n;
}

QList<PhotoItem> ClientSelectSetupView::photosToUpload() const {
    const QSet<QUuid>& selected = store_.selectedPhotoIDs();
    const bool onlySelected = uploadOnlySelected_ && selectedCount() >= 2;
    QList<PhotoItem> out;
    for (const PhotoItem& p : store_.filteredPhotos())
        if (!p.isFolder && !p.isParentFolder && (!onlySelected || selected.contains(p.id))) out << p;
    return out;
}

// ---- form ----------------------------------------------------------------------------------------

QWidget* ClientSelectSetupView::buildForm() {
    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("setupForm"));
    auto* col = new QVBoxLayout(form);
    col->setContentsMargins(28, 16, 28, 16);
    col->setSpacing(16);

    // Google status row.
    loginRow_ = tintedBox(form, AppTheme::systemGreen());
    auto* loginLayout = new QHBoxLayout(loginRow_);
    loginLayout->setContentsMargins(12, 12, 12, 12);
    loginMark_ = new QLabel(loginRow_);
    loginMark_->setFixedSize(16, 16);
    loginText_ = setupLabel(QString(), 13, loginRow_);
    loginText_->setObjectName(QStringLiteral("loginState"));
    loginButton_ = new QPushButton(QStringLiteral("Google 로그인"), loginRow_);
    loginButton_->setObjectName(QStringLiteral("googleLoginButton"));
    loginButton_->setAutoDefault(false);
    connect(loginButton_, &QPushButton::clicked, this, [] { GSelectService::shared().loginToGoogle(); });
    loginLayout->addWidget(loginMark_);
    loginLayout->addWidget(loginText_);
    loginLayout->addStretch();
    loginLayout->addWidget(loginButton_);
    col->addWidget(loginRow_);

    // Session.
    QVBoxLayout* session = nullptr;
    col->addWidget(group(form, session, 12));
    auto fieldRow = [&](const QString& caption, QLineEdit*& field, const char* name, const QString& placeholder) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(rowLabel(caption, form));
        field = new QLineEdit(form);
        field->setObjectName(QString::fromLatin1(name));
        field->setPlaceholderText(placeholder);
        row->addWidget(field, 1);
        session->addLayout(row);
        return row;
    };
    fieldRow(QStringLiteral("세션 이름"), sessionField_, "sessionName", QStringLiteral("예: 민수♥지영 웨딩 셀렉"));
    sessionField_->setText(sessionNameText_);
    fieldRow(QStringLiteral("클라이언트"), clientField_, "clientName", QStringLiteral("예: 김민수, 이지영"));
    QHBoxLayout* prefixRow = fieldRow(QStringLiteral("파일 이름"), prefixField_, "filePrefix", QStringLiteral("예: Wedding"));
    QLabel* suffix = setupLabel(QStringLiteral("_0001.jpg"), 10, form, QFont::Normal, secondary());
    suffix->setFixedWidth(65);
    prefixRow->addWidget(suffix);
    prefixPreviewRow_ = new QWidget(form);
    auto* previewLayout = new QHBoxLayout(prefixPreviewRow_);
    previewLayout->setContentsMargins(92, 0, 0, 0);
    prefixPreview_ = setupLabel(QString(), 10, prefixPreviewRow_, QFont::Normal, AppTheme::systemPurple());
    prefixPreview_->setObjectName(QStringLiteral("prefixPreview"));
    QFont mono = prefixPreview_->font();
    mono.setFamily(QStringLiteral("monospace"));
    prefixPreview_->setFont(mono);
    previewLayout->addWidget(prefixPreview_);
    previewLayout->addStretch();
    session->addWidget(prefixPreviewRow_);
    connect(prefixField_, &QLineEdit::textChanged, this, &ClientSelectSetupView::refresh);

    // Access.
    QVBoxLayout* access = nullptr;
    col->addWidget(group(form, access, 10));
    auto* accessRow = new QHBoxLayout;
    accessRow->setSpacing(12);
    accessRow->addWidget(rowLabel(QStringLiteral("접근 권한"), form));
    auto* accessGroup = new QButtonGroup(form);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    for (auto mode : {ClientSelectService::AccessMode::publicLink, ClientSelectService::AccessMode::emailRestricted}) {
        QPushButton* b = segment(rawValue(mode), form);
        b->setObjectName(mode == ClientSelectService::AccessMode::publicLink ? QStringLiteral("accessPublic")
                                                                             : QStringLiteral("accessEmail"));
        b->setChecked(mode == accessMode_);
        accessGroup->addButton(b);
        connect(b, &QPushButton::clicked, this, [this, mode] {
            accessMode_ = mode;
            refresh();
        });
        accessButtons_ << b;
        segments->addWidget(b, 1);
    }
    accessRow->addLayout(segments, 1);
    access->addLayout(accessRow);
    emailRow_ = new QWidget(form);
    auto* emailLayout = new QHBoxLayout(emailRow_);
    emailLayout->setContentsMargins(0, 0, 0, 0);
    emailLayout->setSpacing(12);
    emailLayout->addWidget(rowLabel(QStringLiteral("Gmail"), emailRow_));
    emailField_ = new QLineEdit(emailRow_);
    emailField_->setObjectName(QStringLiteral("clientEmail"));
    emailField_->setPlaceholderText(QStringLiteral("client@gmail.com"));
    emailLayout->addWidget(emailField_, 1);
    access->addWidget(emailRow_);

    // Upload scope and selection limit.
    QVBoxLayout* scope = nullptr;
    col->addWidget(group(form, scope, 10));
    scope->addWidget(buildScopeSection(form));
    QVBoxLayout* limit = nullptr;
    col->addWidget(group(form, limit, 10));
    limit->addWidget(buildLimitSection(form));

    // Originals.
    QVBoxLayout* originals = nullptr;
    col->addWidget(group(form, originals, 8));
    originalCheck_ = new QCheckBox(QStringLiteral("원본 파일 업로드 (클라이언트 다운로드용)"), form);
    originalCheck_->setObjectName(QStringLiteral("uploadOriginal"));
    originalCheck_->setIcon(Icons::icon(QStringLiteral("arrow.down.doc.fill"), Icons::themed(AppTheme::systemBlue()), 14));
    // A new sheet starts without the originals: a hurried start never uploads a ZIP nobody asked for.
    originalCheck_->setChecked(false);
    connect(originalCheck_, &QCheckBox::toggled, this, &ClientSelectSetupView::refresh);
    originals->addWidget(originalCheck_);
    resolutionRow_ = new QWidget(form);
    auto* resolutionLayout = new QHBoxLayout(resolutionRow_);
    resolutionLayout->setContentsMargins(0, 0, 0, 0);
    resolutionLayout->setSpacing(12);
    resolutionLayout->addWidget(rowLabel(QStringLiteral("해상도"), resolutionRow_, 11, QFont::Normal));
    auto* resolutionGroup = new QButtonGroup(resolutionRow_);
    auto* resolutionSegments = new QHBoxLayout;
    resolutionSegments->setSpacing(0);
    originalResolution_ = 2000;
    for (int px : {1200, 2000, 2500}) {
        QPushButton* b = segment(QStringLiteral("%1px").arg(px), resolutionRow_);
        b->setObjectName(QStringLiteral("resolution%1").arg(px));
        b->setChecked(px == originalResolution_);
        resolutionGroup->addButton(b);
        connect(b, &QPushButton::clicked, this, [this, px] {
            originalResolution_ = px;
            refresh();
        });
        resolutionButtons_ << b;
        resolutionSegments->addWidget(b, 1);
    }
    resolutionLayout->addLayout(resolutionSegments, 1);
    originals->addWidget(resolutionRow_);

    // Summary.
    QFrame* summary = tintedBox(form, AppTheme::systemPurple());
    auto* summaryRow = new QHBoxLayout(summary);
    summaryRow->setContentsMargins(12, 12, 12, 12);
    summaryRow->setSpacing(8);
    summaryRow->addWidget(setupSymbol(QStringLiteral("photo.on.rectangle.angled"), AppTheme::systemPurple(), 14, summary));
    summaryCount_ = setupLabel(QString(), 14, summary, QFont::Bold);
    summaryCount_->setObjectName(QStringLiteral("summaryCount"));
    summaryRow->addWidget(summaryCount_);
    summaryText_ = setupLabel(QString(), 11, summary, QFont::Normal, secondary());
    summaryText_->setObjectName(QStringLiteral("summaryText"));
    summaryRow->addWidget(summaryText_);
    summaryRow->addStretch();
    col->addWidget(summary);
    col->addStretch();
    return form;
}

QWidget* ClientSelectSetupView::buildScopeSection(QWidget* parent) {
    const FormSection s =
        formSection(parent, QStringLiteral("photo.stack.fill"), AppTheme::systemBlue(), QStringLiteral("업로드 범위"));
    QWidget* section = s.widget;
    QVBoxLayout* col = s.column;
    auto choice = [&](QPushButton*& button, QLabel*& mark, QLabel*& heading, QLabel*& detail, const QString& name,
                      const QString& headingText) {
        button = new QPushButton(section);
        button->setObjectName(name);
        button->setFlat(true);
        button->setAutoDefault(false);
        button->setStyleSheet(QStringLiteral("QPushButton{border:none;text-align:left;}"));
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(10);
        mark = new QLabel(button);
        mark->setFixedSize(14, 14);
        row->addWidget(mark);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        heading = setupLabel(headingText, 12, button, QFont::DemiBold);
        detail = setupLabel(QString(), 10, button);
        texts->addWidget(heading);
        texts->addWidget(detail);
        row->addLayout(texts);
        row->addStretch();
        button->setFixedHeight(row->sizeHint().height());
        col->addWidget(button);
    };
    QLabel* allHeading = nullptr;
    choice(scopeAll_, scopeAllMark_, allHeading, scopeAllText_, QStringLiteral("scopeAll"), QStringLiteral("전체 사진"));
    choice(scopeSelected_, scopeSelectedMark_, scopeSelectedTitle_, scopeSelectedText_, QStringLiteral("scopeSelected"),
           QStringLiteral("선택한 썸네일만"));
    connect(scopeAll_, &QPushButton::clicked, this, [this] {
        uploadOnlySelected_ = false;
        refresh();
    });
    connect(scopeSelected_, &QPushButton::clicked, this, [this] {
        uploadOnlySelected_ = true;
        refresh();
    });
    return section;
}

QWidget* ClientSelectSetupView::buildLimitSection(QWidget* parent) {
    const FormSection s =
        formSection(parent, QStringLiteral("hand.raised.fill"), AppTheme::systemOrange(), QStringLiteral("고객 최대 선택 수"));
    QWidget* section = s.widget;
    QVBoxLayout* col = s.column;
    limitHeader_ = setupLabel(QString(), 12, section, QFont::Bold);
    limitHeader_->setObjectName(QStringLiteral("limitText"));
    s.header->addWidget(limitHeader_);
    chips_ = new QWidget(section);
    chipLayout_ = new FlowLayout(6, chips_);
    chipLayout_->setContentsMargins(0, 0, 0, 0);
    col->addWidget(chips_);
    auto* entry = new QHBoxLayout;
    entry->setSpacing(8);
    entry->addWidget(setupLabel(QStringLiteral("직접 입력"), 11, section, QFont::Normal, secondary()));
    limitField_ = new QLineEdit(section);
    limitField_->setObjectName(QStringLiteral("limitInput"));
    limitField_->setPlaceholderText(QStringLiteral("0 = 무제한"));
    limitField_->setFixedWidth(80);
    limitField_->setText(selectionLimit_ == 0 ? QString() : QString::number(selectionLimit_));
    connect(limitField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const auto v = parseLimitEntry(text)) {
            selectionLimit_ = *v;
            refresh();
        }
    });
    entry->addWidget(limitField_);
    entry->addWidget(setupLabel(QStringLiteral("장"), 11, section, QFont::Normal, secondary()));
    entry->addStretch();
    savePresetButton_ = new QPushButton(QStringLiteral("프리셋 저장"), section);
    savePresetButton_->setObjectName(QStringLiteral("savePresetButton"));
    savePresetButton_->setAutoDefault(false);
    savePresetButton_->setIcon(Icons::icon(QStringLiteral("plus.circle"), Icons::themed(palette().color(QPalette::ButtonText)), 11));
    connect(savePresetButton_, &QPushButton::clicked, this, &ClientSelectSetupView::saveCurrentPreset);
    entry->addWidget(savePresetButton_);
    col->addLayout(entry);
    return section;
}

void ClientSelectSetupView::rebuildChips() {
    if (!chipLayout_) return;
    while (QLayoutItem* item = chipLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    auto add = [this](int value, bool isCustom) {
        auto* chip = new QWidget(chips_);
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(3);
        auto* b = new QPushButton(limitText(value), chip);
        b->setObjectName(QStringLiteral("preset_%1").arg(value));
        b->setAutoDefault(false);
        b->setCheckable(true);
        b->setProperty("presetValue", value);
        connect(b, &QPushButton::clicked, this, [this, value] { setLimitFromChip(value); });
        row->addWidget(b);
        if (isCustom) {
            auto* remove = new QPushButton(chip);
            remove->setObjectName(QStringLiteral("removePreset_%1").arg(value));
            remove->setFlat(true);
            remove->setAutoDefault(false);
            QColor c = secondary();
            c.setAlphaF(0.6f);
            remove->setIcon(Icons::icon(QStringLiteral("xmark.circle.fill"), Icons::themed(c), 10));
            remove->setFixedSize(14, 14);
            remove->setStyleSheet(QStringLiteral("QPushButton{border:none;}"));
            connect(remove, &QPushButton::clicked, this, [this, value] { removePreset(value); });
            row->addWidget(remove);
        }
        chipLayout_->addWidget(chip);
    };
    for (int v : ClientSessionHistory::builtInPresets()) add(v, false);
    for (int v : customPresets_) add(v, true);
    // New chips count in the flow once they are shown (next turn).
    QTimer::singleShot(0, this, &ClientSelectSetupView::refresh);
}

void ClientSelectSetupView::setLimitFromChip(int value) {
    selectionLimit_ = value;
    limitField_->setText(value == 0 ? QString() : QString::number(value));
    refresh();
}

void ClientSelectSetupView::removePreset(int value) {
    customPresets_ = service_.removeCustomPreset(value);
    rebuildChips();
    refresh();
}

void ClientSelectSetupView::saveCurrentPreset() {
    service_.setSelectionLimit(selectionLimit_);
    customPresets_ = service_.saveCurrentAsCustomPreset();
    rebuildChips();
    refresh();
}

void ClientSelectSetupView::startUpload() {
    const QString typed = sessionField_->text();
    const QString name = typed.isEmpty() ? defaultSessionName(store_.folderURL(), QDate::currentDate()) : typed;
    const QList<PhotoItem> photos = photosToUpload();
    service_.filePrefix = prefixField_->text();
    service_.uploadOriginal = originalCheck_->isChecked();
    service_.originalResolution = originalResolution_;
    service_.setSelectionLimit(selectionLimit_);
    service_.startSession(name, clientField_->text(), emailField_->text(), photos, accessMode_);
}

// ---- progress ------------------------------------------------------------------------------------

QWidget* ClientSelectSetupView::buildProgress() {
    auto* face = new QWidget(this);
    face->setObjectName(QStringLiteral("uploadProgressView"));
    auto* col = new QVBoxLayout(face);
    col->setContentsMargins(28, 0, 28, 0);
    col->setSpacing(20);
    col->addStretch();
    ring_ = new UploadProgressRing(face);
    col->addWidget(ring_, 0, Qt::AlignHCenter);
    progressTitle_ = setupLabel(QString(), 14, face, QFont::Medium);
    progressTitle_->setObjectName(QStringLiteral("progressTitle"));
    progressTitle_->setAlignment(Qt::AlignCenter);
    col->addWidget(progressTitle_);
    progressBar_ = new QProgressBar(face);
    progressBar_->setRange(0, 1000);
    progressBar_->setTextVisible(false);
    progressBar_->setFixedWidth(300);
    progressBar_->setFixedHeight(6);
    col->addWidget(progressBar_, 0, Qt::AlignHCenter);
    speedLabel_ = setupLabel(QString(), 13, face, QFont::Medium, AppTheme::systemPurple());
    speedLabel_->setObjectName(QStringLiteral("speedLine"));
    speedLabel_->setAlignment(Qt::AlignCenter);
    col->addWidget(speedLabel_);
    col->addStretch();
    return face;
}

// ---- complete ------------------------------------------------------------------------------------

QWidget* ClientSelectSetupView::buildComplete() {
    auto* face = new QWidget(this);
    face->setObjectName(QStringLiteral("uploadCompleteView"));
    auto* col = new QVBoxLayout(face);
    col->setContentsMargins(28, 16, 28, 16);
    col->setSpacing(16);
    col->addWidget(setupSymbol(QStringLiteral("checkmark.circle.fill"), AppTheme::systemGreen(), 40, face), 0, Qt::AlignHCenter);
    doneTitle_ = setupLabel(QString(), 16, face, QFont::Bold);
    doneTitle_->setObjectName(QStringLiteral("doneTitle"));
    doneTitle_->setAlignment(Qt::AlignCenter);
    col->addWidget(doneTitle_);
    failedLine_ = setupLabel(QString(), 12, face, QFont::Medium, AppTheme::systemOrange());
    failedLine_->setObjectName(QStringLiteral("failedLine"));
    failedLine_->setAlignment(Qt::AlignCenter);
    col->addWidget(failedLine_);

    auto* box = new QFrame(face);
    box->setObjectName(QStringLiteral("linkBox"));
    box->setStyleSheet(QStringLiteral("QFrame#linkBox{background:rgba(128,128,128,0.06);border-radius:6px;}"));
    auto* boxCol = new QVBoxLayout(box);
    boxCol->setContentsMargins(8, 8, 8, 8);
    boxCol->setSpacing(4);
    linkCaption_ = setupLabel(QString(), 11, box, QFont::Normal, secondary());
    linkCaption_->setAlignment(Qt::AlignCenter);
    boxCol->addWidget(linkCaption_);
    linkLabel_ = setupLabel(QString(), 10, box, QFont::Normal, AppTheme::systemBlue());
    linkLabel_->setObjectName(QStringLiteral("viewerLinkText"));
    QFont mono = linkLabel_->font();
    mono.setFamily(QStringLiteral("monospace"));
    linkLabel_->setFont(mono);
    linkLabel_->setAlignment(Qt::AlignCenter);
    linkLabel_->setWordWrap(true);
    linkLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    boxCol->addWidget(linkLabel_);
    col->addWidget(box);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    copyButton_ = iconButton(QStringLiteral("링크 복사"), QStringLiteral("doc.on.doc"), face);
    copyButton_->setObjectName(QStringLiteral("copyLinkButton"));
    connect(copyButton_, &QPushButton::clicked, this, [this] {
        service_.copyLink();
        linkCopied_ = true;
        refresh();
        // Each press ends its own confirmation 1.5 s later.
        MainQueue::asyncAfter(1.5, this, [this] {
            linkCopied_ = false;
            refresh();
        });
    });
    buttons->addWidget(copyButton_);
    qrButton_ = iconButton(QStringLiteral("QR 저장"), QStringLiteral("square.and.arrow.down"), face);
    qrButton_->setObjectName(QStringLiteral("saveQRButton"));
    connect(qrButton_, &QPushButton::clicked, this, [this] { service_.saveQRCode(); });
    buttons->addWidget(qrButton_);
    openButton_ = iconButton(QStringLiteral("브라우저에서 열기"), QStringLiteral("safari"), face);
    openButton_->setObjectName(QStringLiteral("openViewerButton"));
    connect(openButton_, &QPushButton::clicked, this, [this] {
        if (ClientSelectService::isOpenableLink(service_.viewerLink())) service_.openLink(QUrl(*service_.viewerLink()));
    });
    buttons->addWidget(openButton_);
    buttons->addStretch();
    col->addLayout(buttons);

    driveButton_ = iconButton(QStringLiteral("Google Drive 폴더 열기"), QStringLiteral("folder"), face, AppTheme::systemBlue());
    driveButton_->setObjectName(QStringLiteral("openDriveButton"));
    driveButton_->setFlat(true);
    driveButton_->setStyleSheet(QStringLiteral("QPushButton{border:none;color:%1;}").arg(AppTheme::systemBlue().name()));
    connect(driveButton_, &QPushButton::clicked, this, [this] {
        if (ClientSelectService::isOpenableLink(service_.shareLink())) service_.openLink(QUrl(*service_.shareLink()));
    });
    col->addWidget(driveButton_, 0, Qt::AlignHCenter);

    auto* divider = new QFrame(face);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color:rgba(128,128,128,0.3);"));
    col->addWidget(divider);

    newSessionButton_ = new QPushButton(QStringLiteral("새 세션 시작 (다른 폴더 업로드)"), face);
    newSessionButton_->setObjectName(QStringLiteral("newSessionButton"));
    newSessionButton_->setAutoDefault(false);
    newSessionButton_->setIcon(Icons::icon(QStringLiteral("plus.circle.fill"), Qt::white, 12));
    newSessionButton_->setStyleSheet(
        QStringLiteral("QPushButton{color:white;font-weight:600;border:none;border-radius:8px;padding:8px 16px;"
                       "background:qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 %1,stop:1 %2);}")
            .arg(AppTheme::underWhite(AppTheme::systemPurple()).name(), AppTheme::underWhite(AppTheme::systemBlue()).name()));
    connect(newSessionButton_, &QPushButton::clicked, this, &ClientSelectSetupView::newSession);
    col->addWidget(newSessionButton_, 0, Qt::AlignHCenter);
    col->addStretch();
    return face;
}

void ClientSelectSetupView::newSession() {
    service_.resetForNewSession();
    sessionField_->setText(defaultSessionName(store_.folderURL(), QDate::currentDate()));
    clientField_->clear();
    emailField_->clear();
    prefixField_->clear();
}

// ---- state ---------------------------------------------------------------------------------------

void ClientSelectSetupView::refreshLogin() {
    auto token = KeychainService::readWithMigration(QString::fromLatin1(KeychainService::accessTokenItem),
                                                    QString::fromLatin1(KeychainService::legacyAccessTokenKey));
    GSelectService::shared().setLoggedIn(token && !token->isEmpty());
}

void ClientSelectSetupView::showErrorIfAny() {
    const std::optional<QString> message = service_.errorMessage();
    if (!message || alert_) return;
    alert_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("업로드 오류"), *message, QMessageBox::NoButton, this);
    alert_->setObjectName(QStringLiteral("uploadErrorAlert"));
    alert_->addButton(QStringLiteral("확인"), QMessageBox::AcceptRole);
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    // However it is dismissed, the message is cleared.
    connect(alert_, &QDialog::finished, this, [this] { service_.setErrorMessage(std::nullopt); });
    alert_->open();
}

void ClientSelectSetupView::refresh() {
    const Face f = face();
    faces_->setCurrentIndex(int(f));
    setFixedHeight(service_.viewerLink() || f == Face::complete ? 620 : 600);
    cancelButton_->setVisible(f == Face::progress);
    startButton_->setVisible(f == Face::form);
    const bool loggedIn = GSelectService::shared().isLoggedIn();
    const int count = photoCount();
    startButton_->setEnabled(loggedIn && count > 0);

    // Form.
    loginRow_->setStyleSheet(QStringLiteral("QFrame#tinted{background:%1;border-radius:8px;}")
                                 .arg((loggedIn ? QColor(48, 209, 88, 15) : QColor(255, 69, 58, 15)).name(QColor::HexArgb)));
    setSymbol(loginMark_, loggedIn ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle"),
              loggedIn ? AppTheme::systemGreen() : QColor(255, 69, 58), 16);
    loginText_->setText(loggedIn ? QStringLiteral("Google Drive 연결됨") : QStringLiteral("Google Drive 미연결"));
    loginButton_->setVisible(!loggedIn);
    const QString prefix = prefixField_->text();
    prefixPreviewRow_->setVisible(!prefix.isEmpty());
    prefixPreview_->setText(QStringLiteral("미리보기: ") + prefix + QStringLiteral("_0001.jpg"));
    emailRow_->setVisible(accessMode_ == ClientSelectService::AccessMode::emailRestricted);

    const int selected = selectedCount();
    const QColor accent = AppTheme::accent();
    setSymbol(scopeAllMark_, uploadOnlySelected_ ? QStringLiteral("circle") : QStringLiteral("largecircle.fill.circle"),
              uploadOnlySelected_ ? secondary() : accent, 14);
    setSymbol(scopeSelectedMark_, uploadOnlySelected_ ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle"),
              uploadOnlySelected_ ? accent : secondary(), 14);
    scopeAllText_->setText(QString::number(count) + QStringLiteral("장 전부 업로드 (기본)"));
    scopeAllText_->setStyleSheet(QStringLiteral("color:%1;").arg(secondary().name()));
    scopeSelected_->setEnabled(selected >= 2);
    scopeSelectedTitle_->setStyleSheet(selected >= 2 ? QString() : QStringLiteral("color:%1;").arg(secondary().name()));
    scopeSelectedText_->setText(selected >= 2 ? QString::number(selected) + QStringLiteral("장만 업로드")
                                              : QStringLiteral("썸네일 2장 이상 선택 후 다시 열어주세요"));
    scopeSelectedText_->setStyleSheet(
        QStringLiteral("color:%1;").arg(selected >= 2 ? accent.name() : AppTheme::systemOrange().name()));

    limitHeader_->setText(limitText(selectionLimit_));
    limitHeader_->setStyleSheet(QStringLiteral("color:%1;font-family:monospace;")
                                    .arg(selectionLimit_ != 0 ? accent.name() : secondary().name()));
    for (QPushButton* chip : chips_->findChildren<QPushButton*>()) {
        const QVariant v = chip->property("presetValue");
        if (!v.isValid()) continue;
        const bool marked = v.toInt() == selectionLimit_;
        chip->setChecked(marked);
        chip->setStyleSheet(marked ? QStringLiteral("QPushButton{font-weight:bold;color:white;background:%1;border:none;"
                                                    "border-radius:4px;padding:4px 10px;}")
                                         .arg(AppTheme::underWhite(accent).name())
                                   : QStringLiteral("QPushButton{background:rgba(128,128,128,0.15);border:none;"
                                                    "border-radius:4px;padding:4px 10px;}"));
    }
    // The chips wrap into rows; the group grows with them.
    const int chipWidth = chips_->width() > 200 ? chips_->width() : 420;
    chips_->setMinimumHeight(chipLayout_->heightForWidth(chipWidth));
    savePresetButton_->setEnabled(selectionLimit_ != 0 && !ClientSessionHistory::isBuiltInPreset(selectionLimit_) &&
                                  !customPresets_.contains(selectionLimit_));

    resolutionRow_->setVisible(originalCheck_->isChecked());
    summaryCount_->setText(QString::number(count) + QStringLiteral("장"));
    summaryText_->setText(QStringLiteral("셀렉용 1200px") +
                          (originalCheck_->isChecked()
                               ? QStringLiteral(" + 원본 ") + QString::number(originalResolution_) + QStringLiteral("px ZIP")
                               : QString()));

    // Progress.
    ring_->setProgress(service_.uploadDone(), service_.uploadTotal());
    progressTitle_->setText(progressTitle(service_.uploadSpeed()));
    progressBar_->setValue(int(std::lround(std::clamp(uploadProgress(service_.uploadDone(), service_.uploadTotal()), 0.0, 1.0) * 1000)));
    speedLabel_->setText(service_.uploadSpeed());
    speedLabel_->setVisible(!service_.uploadSpeed().isEmpty());

    // Complete.
    // Done only when every photo went up.
    doneTitle_->setText(service_.uploadFailed() == 0 ? QString::number(service_.uploadSucceeded()) + QStringLiteral("장 업로드 완료")
                        : service_.uploadSucceeded() == 0
                            ? QStringLiteral("업로드 실패")
                            : QStringLiteral("업로드 일부 실패 — %1장 업로드").arg(service_.uploadSucceeded()));
    failedLine_->setText(QString::number(service_.uploadFailed()) + QStringLiteral("장 업로드 실패"));
    failedLine_->setVisible(service_.uploadFailed() > 0);
    const std::optional<QString> viewer = service_.viewerLink();
    if (viewer) {
        linkCaption_->setText(QStringLiteral("뷰어 링크"));
        linkLabel_->setText(linkLabel_->fontMetrics().elidedText(*viewer, Qt::ElideMiddle, 2 * 420));
        linkLabel_->setToolTip(*viewer);
    } else {
        // No viewer page configured: the folder itself is what the client gets.
        linkCaption_->setText(QStringLiteral("뷰어 주소가 설정되지 않았습니다 · Google Drive 폴더 링크"));
        linkLabel_->setText(service_.shareLink().value_or(QString()));
        linkLabel_->setToolTip(service_.shareLink().value_or(QString()));
    }
    copyButton_->setText(linkCopied_ ? QStringLiteral("복사됨!") : QStringLiteral("링크 복사"));
    copyButton_->setIcon(Icons::icon(linkCopied_ ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
                                     Icons::themed(palette().color(QPalette::ButtonText)), 12));
    openButton_->setVisible(ClientSelectService::isOpenableLink(viewer));
    driveButton_->setVisible(ClientSelectService::isOpenableLink(service_.shareLink()));

    showErrorIfAny();
}
