#include "settings/AboutView.h"

#include "model/AppLogger.h"
#include "model/AppTheme.h"
#include "model/Icons.h"
#include "platform/UserDefaults.h"
#include "settings/LogHandover.h"
#include "settings/SettingsBinding.h"
#include "settings/SettingsHooks.h"

#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/WorkQueue.h"

using namespace SettingsBinding;

namespace {
// The accent as a text on the window of the appearance the window opens in.
QString accent() { return AppTheme::readable(AppTheme::accent()).name(); }

QWidget* changelogSection(const QString& title, const QStringList& items, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto* t = new QLabel(title, w);
    t->setStyleSheet(QStringLiteral("font-weight: bold; color: %1;").arg(accent()));
    col->addWidget(t);
    for (const QString& item : items) col->addWidget(note(QStringLiteral("•  ") + item, 11, QString(), w));
    return w;
}
}  // namespace

AboutView::AboutView(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutWindow"));
    setWindowTitle(QStringLiteral("Korvanel 정보"));
    setFixedSize(420, 580);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(16, 16, 16, 16);
    titleRow->addWidget(title(QStringLiteral("Korvanel 정보"), this));
    titleRow->addStretch(1);
    auto* close = new QPushButton(this);
    close->setObjectName(QStringLiteral("closeAbout"));
    close->setFlat(true);
    close->setToolTip(QStringLiteral("닫기"));
    close->setIcon(Icons::icon(QStringLiteral("xmark.circle.fill"), Icons::themed(AppTheme::textSecondary()), 16));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(close);
    col->addLayout(titleRow);
    col->addWidget(divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    auto* body = new QVBoxLayout(page);
    body->setContentsMargins(16, 16, 16, 16);
    body->setSpacing(16);
    auto* symbol = new QLabel(page);
    symbol->setObjectName(QStringLiteral("aboutSymbol"));
    Icons::setPixmap(symbol, QStringLiteral("photo.on.rectangle.angled"), Icons::role(QPalette::Highlight), 36);
    body->addWidget(symbol);
    auto* name = new QLabel(QStringLiteral("Korvanel"), page);
    name->setStyleSheet(QStringLiteral("font-size: 18pt; font-weight: bold;"));
    body->addWidget(name);
    const QString version = QCoreApplication::applicationVersion().isEmpty() ? QStringLiteral("8.0") : QCoreApplication::applicationVersion();
    // Builds are not numbered here: each version is its build 1.
    auto* versionLine = note(QStringLiteral("v") + version + QStringLiteral(" (Build 1)"), 12, SettingsBinding::secondary, page);
    versionLine->setObjectName(QStringLiteral("versionLine"));
    body->addWidget(versionLine);
    body->addWidget(divider(page));
    body->addWidget(changelogSection(QStringLiteral("v8.0 새로운 기능"),
                                     {QStringLiteral("비디오 플레이어 — MP4/MOV 재생, 썸네일 미리보기"), QStringLiteral("LUT 관리 — .cube 파일 로딩 + 실시간 프리뷰"),
                                      QStringLiteral("컬러 라벨 전면 개편 — 빨강/노랑/초록/파랑/보라 (6~9키)"), QStringLiteral("AI 모델 업데이트 (NIMA + AdaFace R18)"),
                                      QStringLiteral("삭제 UX 개선 — 확인 건너뛰기 옵션 + 다음 사진 자동 이동"),
                                      QStringLiteral("썸네일/필름스트립 보더 체계 재정비 (별점/라벨/SP)"), QStringLiteral("외부 파일 관리자 드롭 지원 (필름스트립/그리드)"),
                                      QStringLiteral("마우스 뒤로/앞으로 버튼 → 폴더 히스토리 이동"),
                                      QStringLiteral("PhotoStore 대규모 모듈화 (Selection/Folder/Rating/...)"),
                                      QStringLiteral("크래시/데이터레이스/메모리누수 수정 (v7.6~v7.7)"), QStringLiteral("보안 강화 — OAuth PKCE, 비밀 값 분리")},
                                     page));
    body->addWidget(changelogSection(QStringLiteral("v7.x"),
                                     {QStringLiteral("AdaFace 얼굴 인식 (R18)"), QStringLiteral("JPG+RAW 매칭 + 내보내기 UI 개편"),
                                      QStringLiteral("수평/수직 보정 + 썸네일 최적화"), QStringLiteral("FolderWatcher 리로드/CPU 과부하 수정"),
                                      QStringLiteral("SmartCull + 인물 메뉴 + HDD/SD 최적화")},
                                     page));
    body->addWidget(changelogSection(QStringLiteral("v6.0"),
                                     {QStringLiteral("NIMA AI 미적 품질 점수"), QStringLiteral("표정 감지 + 얼굴 비교 패널"),
                                      QStringLiteral("컬링 강도 조절 (엄격/보통/느슨)"), QStringLiteral("XMP 사이드카 (Lightroom/Bridge 호환)"),
                                      QStringLiteral("Upright 가이드 + 듀얼 스크린 뷰어"), QStringLiteral("EXIF Rating 자동 적용")},
                                     page));
    body->addWidget(changelogSection(QStringLiteral("v5.0 이전"),
                                     {QStringLiteral("전체화면 컬링 모드 (Ctrl+F) + 필름스트립"), QStringLiteral("메모리카드 자동 백업"),
                                      QStringLiteral("Before/After 보정 비교"), QStringLiteral("빠른 JPEG 디코더 + GPU 가속"),
                                      QStringLiteral("장면 분류 + 얼굴 그룹핑"), QStringLiteral("Google Drive 업로드 + G-Select 웹 뷰어")},
                                     page));
    body->addWidget(divider(page));

    auto* diag = new QLabel(QStringLiteral("진단"), page);
    diag->setStyleSheet(QStringLiteral("font-weight: bold; color: %1;").arg(accent()));
    body->addWidget(diag);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    upload_ = new QPushButton(QStringLiteral("Google Drive 전송"), page);
    upload_->setObjectName(QStringLiteral("uploadLog"));
    auto* mail = new QPushButton(QStringLiteral("이메일 전송"), page);
    mail->setObjectName(QStringLiteral("mailLog"));
    auto* save = new QPushButton(QStringLiteral("파일 저장"), page);
    save->setObjectName(QStringLiteral("saveLog"));
    upload_->setIcon(Icons::icon(QStringLiteral("paperplane.fill"), Icons::role(QPalette::ButtonText), 14));
    mail->setIcon(Icons::icon(QStringLiteral("envelope.fill"), Icons::role(QPalette::ButtonText), 14));
    save->setIcon(Icons::icon(QStringLiteral("square.and.arrow.down"), Icons::role(QPalette::ButtonText), 14));
    for (QPushButton* b : {upload_, mail, save}) buttons->addWidget(b);
    // Nobody to mail the log to in a build without a support address.
    mail->setVisible(!LogHandover::supportAddress().isEmpty());
    buttons->addStretch(1);
    body->addLayout(buttons);
    connect(upload_, &QPushButton::clicked, this, &AboutView::sendLog);
    connect(mail, &QPushButton::clicked, this, &AboutView::sendLogByEmail);
    connect(save, &QPushButton::clicked, this, &AboutView::saveLogToFile);
    result_ = note(QString(), 10, QString(), page);
    result_->setObjectName(QStringLiteral("logResult"));
    result_->hide();
    body->addWidget(result_);
    body->addWidget(note(QStringLiteral("오늘의 앱 로그 전체(폴더 경로, 파일 이름, 폴더 로딩 시간, 썸네일 속도, 메모리/CPU 사용량 포함)를 "
                                        "그대로 보냅니다."),
                         10, SettingsBinding::secondary, page));
    body->addWidget(divider(page));

    const QString site = UserDefaults::standard().string(QString::fromLatin1(websiteKey)).value_or(QString()).trimmed();
    const QUrl base(site.endsWith(QLatin1Char('/')) || site.isEmpty() ? site : site + QLatin1Char('/'));
    auto* linkRow = new QWidget(page);
    linkRow->setObjectName(QStringLiteral("aboutLinks"));
    auto* links = new QHBoxLayout(linkRow);
    links->setContentsMargins(0, 0, 0, 0);
    links->setSpacing(14);
    const bool siteOK = base.isValid() && base.scheme() == QLatin1String("https") && !base.host().isEmpty();
    // Links lead somewhere only when the build has a web site.
    linkRow->setVisible(siteOK);
    for (const auto& [text, page_] : {std::pair{QStringLiteral("개인정보 처리방침"), QStringLiteral("privacy.html")},
                                      std::pair{QStringLiteral("서비스 약관"), QStringLiteral("terms.html")},
                                      std::pair{QStringLiteral("홈페이지"), QString()}}) {
        auto* link = new QLabel(linkRow);
        link->setTextFormat(Qt::RichText);
        if (siteOK) link->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(base.resolved(QUrl(page_)).toString(QUrl::FullyEncoded).toHtmlEscaped(), text));
        link->setOpenExternalLinks(true);
        links->addWidget(link);
    }
    links->addStretch(1);
    body->addWidget(linkRow);
    body->addWidget(note(QStringLiteral("© ") + QString::number(QDate::currentDate().year()) + QStringLiteral(" Korvanel"), 10,
                         SettingsBinding::secondary, page));
    body->addStretch(1);
    scroll->setWidget(page);
    col->addWidget(scroll, 1);
}


void AboutView::showResult(bool ok, const QString& text) {
    success_ = ok;
    result_->setText(text);
    result_->setStyleSheet(ok ? QStringLiteral("color: #34c759;") : QStringLiteral("color: #ff3b30;"));
    result_->setVisible(!text.isEmpty());
    emit resultChanged();
}

void AboutView::sendLog() {
    if (sending_) return;
    sending_ = true;
    upload_->setEnabled(false);
    upload_->setText(QStringLiteral("전송 중..."));
    upload_->setIcon(Icons::icon(QStringLiteral("arrow.up.circle"), Icons::role(QPalette::ButtonText), 14));
    showResult(false, QString());
    QPointer<AboutView> self(this);
    AppLogger::sendLogToGoogleDrive([self](bool ok, QString message) {
        MainQueue::async([self, ok, message] {
            if (!self) return;
            self->sending_ = false;
            self->upload_->setEnabled(true);
            self->upload_->setText(QStringLiteral("Google Drive 전송"));
            self->upload_->setIcon(Icons::icon(QStringLiteral("paperplane.fill"), Icons::role(QPalette::ButtonText), 14));
            self->showResult(ok, message);
        });
    });
}

void AboutView::sendLogByEmail() {
    QPointer<AboutView> self(this);
    LogHandover::sendByEmail(this, [self](LogHandover::Outcome o) {
        if (self) self->showResult(o.ok, o.message);
    }, mailProgram);
}

void AboutView::saveLogToFile() {
    if (!QFileInfo::exists(AppLogger::currentLogFile())) {
        showResult(false, QStringLiteral("로그 파일이 없습니다"));
        return;
    }
    const std::optional<QString> target = SettingsHooks::shared().pickSaveFile(this, QStringLiteral("로그 파일 저장"), LogHandover::fileName());
    if (!target) return;
    const LogHandover::Outcome o = LogHandover::saveTo(*target);
    showResult(o.ok, o.message);
}

