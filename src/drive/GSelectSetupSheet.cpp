#include "drive/GSelectSetupSheet.h"

#include "platform/UserDefaults.h"
#include "model/AppTheme.h"
#include "model/Icons.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel* label(const QString& text, int pt, QWidget* parent, QFont::Weight weight = QFont::Normal, bool secondary = false) {
    auto* l = new QLabel(text, parent);
    // Sizes are the design's points, drawn as pixels as on the screens it was made for.
    QFont f = l->font();
    f.setPixelSize(pt + 1);
    f.setWeight(weight);
    l->setFont(f);
    if (secondary) l->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
    return l;
}

QFrame* box(QWidget* parent, const char* background) {
    auto* f = new QFrame(parent);
    f->setStyleSheet(QStringLiteral("QFrame#box{background:%1;border-radius:8px;}").arg(QLatin1String(background)));
    f->setObjectName(QStringLiteral("box"));
    return f;
}

QPushButton* link(const QString& text, const char* settingKey, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("color:#0a84ff;font-size:10pt;border:none;"));
    const QString url = UserDefaults::standard().string(QString::fromLatin1(settingKey)).value_or(QString()).trimmed();
    b->setEnabled(!url.isEmpty());
    if (url.isEmpty()) b->setToolTip(QStringLiteral("설정되지 않았습니다"));
    QObject::connect(b, &QPushButton::clicked, b, [url] { QDesktopServices::openUrl(QUrl(url)); });
    return b;
}

}  // namespace

GSelectSetupSheet::GSelectSetupSheet(GSelectService& service, QWidget* parent) : QDialog(parent), service_(service) {
    setObjectName(QStringLiteral("gSelectSetupSheet"));
    setWindowTitle(QStringLiteral("G셀렉 시작"));
    // 420 wide; at least 560 tall, taller when the signed-out permissions box needs the room.
    setFixedWidth(420);
    setMinimumHeight(560);
    confirmLogout = [this] {
        QMessageBox ask(QMessageBox::Warning, QStringLiteral("Google Drive 연동을 해제하시겠습니까?"),
                        QStringLiteral("Google Drive 연동을 해제하시겠습니까?"), QMessageBox::NoButton, this);
        ask.setInformativeText(QStringLiteral("Google 서버에서 토큰이 즉시 취소되고 로컬 자격증명도 삭제됩니다. "
                                              "다시 사용하려면 재로그인이 필요합니다."));
        QAbstractButton* yes = ask.addButton(QStringLiteral("연동 해제"), QMessageBox::DestructiveRole);
        ask.addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
        ask.exec();
        return ask.clickedButton() == yes;
    };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(28, 28, 28, 20);
    headerColumn->setSpacing(8);
    const QString green = AppTheme::readable(QColor(0x30, 0xd1, 0x58)).name();
    auto* mark = new QHBoxLayout;
    mark->setSpacing(8);
    auto* letter = new QLabel(QStringLiteral("<span style='color:%1;font-weight:900;font-size:32px'>G</span>").arg(green), header);
    auto* cloud = new QLabel(header);
    cloud->setObjectName(QStringLiteral("headerSymbol"));
    Icons::setPixmap(cloud, QStringLiteral("icloud.and.arrow.up.fill"), Icons::themed(QColor(0x30, 0xd1, 0x58)), 28);
    mark->addStretch();
    mark->addWidget(letter);
    mark->addWidget(cloud);
    mark->addStretch();
    auto* title = label(QStringLiteral("G셀렉 시작"), 18, header, QFont::Bold);
    title->setAlignment(Qt::AlignCenter);
    auto* lead = label(QStringLiteral("G키를 눌러 사진을 선택하면 Google Drive에 즉시 업로드됩니다"), 12, header, QFont::Normal, true);
    lead->setAlignment(Qt::AlignCenter);
    lead->setWordWrap(true);
    headerColumn->addLayout(mark);
    headerColumn->addWidget(title);
    headerColumn->addWidget(lead);
    column->addWidget(header);
    auto* line1 = new QFrame(this);
    line1->setFrameShape(QFrame::HLine);
    column->addWidget(line1);

    auto* settings = new QWidget(this);
    auto* settingsColumn = new QVBoxLayout(settings);
    settingsColumn->setContentsMargins(28, 20, 28, 20);
    settingsColumn->setSpacing(16);

    QFrame* loginRow = box(settings, "rgba(128,128,128,0.08)");
    auto* loginLayout = new QHBoxLayout(loginRow);
    loginLayout->setContentsMargins(10, 10, 10, 10);
    loginMark_ = new QLabel(loginRow);
    loginMark_->setObjectName(QStringLiteral("loginMark"));
    loginText_ = label(QString(), 13, loginRow);
    loginText_->setObjectName(QStringLiteral("loginState"));
    loginButton_ = new QPushButton(QStringLiteral("Google 로그인"), loginRow);
    logoutButton_ = new QPushButton(QStringLiteral("로그아웃"), loginRow);
    loginLayout->addWidget(loginMark_);
    loginLayout->addWidget(loginText_);
    loginLayout->addStretch();
    loginLayout->addWidget(loginButton_);
    loginLayout->addWidget(logoutButton_);
    connect(loginButton_, &QPushButton::clicked, this, [this] { service_.loginToGoogle(); });
    connect(logoutButton_, &QPushButton::clicked, this, &GSelectSetupSheet::requestLogout);
    settingsColumn->addWidget(loginRow);

    QFrame* permissions = box(settings, "rgba(10,132,255,0.05)");
    permissions_ = permissions;
    permissions_->setObjectName(QStringLiteral("box"));
    auto* permColumn = new QVBoxLayout(permissions);
    permColumn->setContentsMargins(10, 10, 10, 10);
    permColumn->setSpacing(6);
    auto* permTitle = new QHBoxLayout;
    permTitle->setSpacing(6);
    auto* shield = new QLabel(permissions);
    Icons::setPixmap(shield, QStringLiteral("lock.shield.fill"), Icons::themed(QColor(0x0a, 0x84, 0xff)), 12);
    permTitle->addWidget(shield);
    permTitle->addWidget(label(QStringLiteral("Korvanel 이 요청하는 권한"), 11, permissions, QFont::DemiBold));
    permTitle->addStretch();
    permColumn->addLayout(permTitle);
    for (const QString& text : {QStringLiteral("• Korvanel 이 업로드한 파일에만 접근 (drive.file)"),
                                QStringLiteral("• 사용자의 다른 Google Drive 파일은 보지 않습니다"),
                                QStringLiteral("• 토큰은 시스템 키체인 에만 저장되며 외부로 전송되지 않습니다")})
        permColumn->addWidget(label(text, 10, permissions, QFont::Normal, true));
    auto* links = new QHBoxLayout;
    links->setSpacing(12);
    links->addWidget(link(QStringLiteral("개인정보 처리방침"), "privacyPolicyURL", permissions));
    links->addWidget(link(QStringLiteral("서비스 약관"), "termsOfServiceURL", permissions));
    links->addStretch();
    permColumn->addLayout(links);
    settingsColumn->addWidget(permissions);

    auto* nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(4);
    nameColumn->addWidget(label(QStringLiteral("업로드 폴더 이름"), 12, settings, QFont::Medium));
    folderField_ = new QLineEdit(settings);
    folderField_->setObjectName(QStringLiteral("folderName"));
    folderField_->setPlaceholderText(QStringLiteral("예: 20260322_행사_셀렉"));
    QFont fieldFont = folderField_->font();
    fieldFont.setPixelSize(14);
    folderField_->setFont(fieldFont);
    folderField_->setMinimumHeight(26);
    folderField_->setText(defaultFolderName());
    nameColumn->addWidget(folderField_);
    nameColumn->addWidget(label(QStringLiteral("Google Drive에 이 이름으로 폴더가 생성됩니다"), 10, settings, QFont::Normal, true));
    settingsColumn->addLayout(nameColumn);

    auto* typeColumn = new QVBoxLayout;
    typeColumn->setSpacing(4);
    typeColumn->addWidget(label(QStringLiteral("업로드 파일"), 12, settings, QFont::Medium));
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    auto* group = new QButtonGroup(this);
    for (GSelectUploadType t : {GSelectUploadType::both, GSelectUploadType::jpgOnly, GSelectUploadType::rawOnly}) {
        auto* b = new QPushButton(rawValue(t), settings);
        b->setCheckable(true);
        b->setChecked(t == uploadType_);
        b->setAutoDefault(false);
        b->setStyleSheet(QStringLiteral("QPushButton{padding:3px;}QPushButton:checked{background:palette(highlight);color:white;border:1px solid palette(highlight);border-radius:4px;}"));
        group->addButton(b);
        segments->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, t] { uploadType_ = t; });
    }
    typeColumn->addLayout(segments);
    settingsColumn->addLayout(typeColumn);

    QFrame* howTo = box(settings, "rgba(10,132,255,0.05)");
    auto* howColumn = new QVBoxLayout(howTo);
    howColumn->setContentsMargins(8, 8, 8, 8);
    howColumn->setSpacing(4);
    const struct {
        const char* symbol;
        QColor colour;
        QString text;
    } lines[] = {{"g.circle.fill", QColor(0x30, 0xd1, 0x58), QStringLiteral("G키 → 업로드")},
                 {"g.circle", QColor(0xff, 0x9f, 0x0a), QStringLiteral("다시 G키 → 삭제")},
                 {"link", QColor(0x0a, 0x84, 0xff), QStringLiteral("종료 시 공유 링크")}};
    auto* howLines = new QGridLayout;
    howLines->setHorizontalSpacing(8);
    howLines->setVerticalSpacing(4);
    for (int i = 0; i < 3; ++i) {
        auto* symbol = new QLabel(howTo);
        symbol->setFixedWidth(18);
        symbol->setAlignment(Qt::AlignCenter);
        Icons::setPixmap(symbol, QString::fromLatin1(lines[i].symbol), Icons::themed(lines[i].colour), 13);
        howLines->addWidget(symbol, i, 0);
        howLines->addWidget(label(lines[i].text, 11, howTo), i, 1);
    }
    auto* howRow = new QHBoxLayout;
    howRow->setSpacing(0);
    howRow->addStretch();
    howRow->addLayout(howLines);
    howRow->addStretch();
    howColumn->addLayout(howRow);
    settingsColumn->addWidget(howTo);
    column->addWidget(settings);

    auto* line2 = new QFrame(this);
    line2->setFrameShape(QFrame::HLine);
    column->addWidget(line2);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(28, 18, 28, 18);
    auto* cancel = new QPushButton(QStringLiteral("취소"), this);
    cancel->setAutoDefault(false);
    startButton_ = new QPushButton(QStringLiteral("G셀렉 시작"), this);
    startButton_->setObjectName(QStringLiteral("startButton"));
    startButton_->setDefault(true);
    startButton_->setStyleSheet(QStringLiteral("QPushButton:enabled{background:%1;color:white;border-radius:5px;padding:4px 12px;}")
                                    .arg(AppTheme::underWhite(QColor(0x30, 0xd1, 0x58)).name()));
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(startButton_);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(startButton_, &QPushButton::clicked, this, &GSelectSetupSheet::start);

    connect(&service_, &GSelectService::changed, this, &GSelectSetupSheet::refresh);
    refresh();
}

QString GSelectSetupSheet::defaultFolderName() {
    return QStringLiteral("Korvanel_") + QLocale().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd_HHmm"));
}

void GSelectSetupSheet::start() {
    if (!service_.isLoggedIn()) return;
    const QString typed = folderField_->text();
    service_.startSession(typed.isEmpty() ? defaultFolderName() : typed, uploadType_);
}

void GSelectSetupSheet::requestLogout() {
    if (confirmLogout && confirmLogout()) service_.logout();
}

void GSelectSetupSheet::refresh() {
    const bool in = service_.isLoggedIn();
    Icons::setPixmap(loginMark_, in ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle"),
                     Icons::themed(in ? QColor(0x30, 0xd1, 0x58) : QColor(0xff, 0x45, 0x3a)), 16);
    loginText_->setText(in ? QStringLiteral("Google Drive 연결됨") : QStringLiteral("Google Drive 미연결"));
    loginButton_->setVisible(!in);
    logoutButton_->setVisible(in);
    permissions_->setVisible(!in);
    startButton_->setEnabled(in);
    layout()->activate();
    const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : layout()->totalSizeHint().height();
    setFixedHeight(std::max(560, needed));
}
