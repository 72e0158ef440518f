#include "client-selection/ProxySetupSheet.h"

#include "client-selection/ClientSelectService.h"
#include "client-selection/ClientSessionListRules.h"
#include "client-selection/ClientViewsStyle.h"
#include "client-selection/ManifestProxyWorker.h"
#include "model/BusyIndicator.h"
#include "model/Icons.h"
#include "platform/NetworkErrorText.h"
#include "platform/UserDefaults.h"
#include "model/AppTheme.h"

#include <QClipboard>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

using namespace ClientViewsStyle;

namespace {

const char* kProxyKey = "cs_appsScriptProxyURL";
const QColor kYellow(255, 214, 10);

using ClientSessionListRules::trimSpacesAndTabs;

QString storedProxy() {
    return UserDefaults::standard().string(QString::fromLatin1(kProxyKey)).value_or(QString());
}

QPushButton* symbolButton(const QString& text, const QString& symbolName, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    if (!symbolName.isEmpty()) b->setIcon(Icons::icon(symbolName, Icons::themed(QGuiApplication::palette().color(QPalette::ButtonText)), 12));
    QFont f = b->font();
    f.setPixelSize(12);
    b->setFont(f);
    return b;
}

}  // namespace

QString ClientProxySetupView::signUpPageURL() {
    return QStringLiteral("https://dash.cloudflare.com/sign-up/workers-and-pages");
}

QString ClientProxySetupView::exampleAddress() {
    return QStringLiteral("https://korvanel-proxy.xxx.workers.dev");
}

QString ClientProxySetupView::workerCode() {
    return ManifestProxyWorker::workerCode();
}

bool ClientProxySetupView::usingCustom() {
    return !trimSpacesAndTabs(storedProxy()).isEmpty();
}

ClientProxySetupView::ClientProxySetupView(ClientSelectService& service, QWidget* parent)
    : QDialog(parent), service_(service), network_(new QNetworkAccessManager(this)) {
    loadIcons();
    setObjectName(QStringLiteral("clientProxySetupView"));
    // Titled as the menu item that opens it.
    setWindowTitle(QStringLiteral("Apps Script 프록시 설정"));
    setFixedSize(560, 620);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // ---- header ----
    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 20, 16, 14);
    headerColumn->setSpacing(6);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(10);
    auto* mark = new QLabel(header);
    mark->setPixmap(gradientSymbol(QStringLiteral("network.badge.shield.half.filled"), kOrange, kRed, 24));
    titleRow->addStretch();
    titleRow->addWidget(mark);
    titleRow->addWidget(label(QStringLiteral("Cloudflare Worker 프록시"), 18, header, QFont::Bold));
    titleRow->addStretch();
    headerColumn->addLayout(titleRow);
    QLabel* subtitle = label(QStringLiteral("매니페스트 로딩 속도 향상 + 공유 URL 짧게"), 11, header, QFont::Normal, secondaryText());
    subtitle->setAlignment(Qt::AlignCenter);
    headerColumn->addWidget(subtitle);
    column->addWidget(header);
    column->addWidget(divider(this));

    // ---- scrolling body ----
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* body = new QWidget(scroll);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(16, 16, 16, 16);
    bodyColumn->setSpacing(14);

    // Status card.
    QFrame* card = box(body, withAlpha(kGreen, 0.08), 8, withAlpha(kGreen, 0.30));
    statusCard_ = card;
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(12, 12, 12, 12);
    cardColumn->setSpacing(8);
    auto* cardRow = new QHBoxLayout();
    cardRow->setSpacing(8);
    statusMark_ = new QLabel(card);
    statusTitle_ = label(QString(), 13, card, QFont::Bold);
    statusTitle_->setObjectName(QStringLiteral("proxyStatusTitle"));
    badge_ = monoLabel(QString(), 10, card);
    badge_->setObjectName(QStringLiteral("proxyBadge"));
    cardRow->addWidget(statusMark_);
    cardRow->addWidget(statusTitle_);
    cardRow->addStretch();
    cardRow->addWidget(badge_);
    cardColumn->addLayout(cardRow);
    statusText_ = label(QString(), 11, card, QFont::Normal, secondaryText());
    statusText_->setWordWrap(true);
    cardColumn->addWidget(statusText_);
    currentProxy_ = monoLabel(QString(), 10, card, secondaryText());
    currentProxy_->setObjectName(QStringLiteral("currentProxy"));
    currentProxy_->setMinimumWidth(1);
    cardColumn->addWidget(currentProxy_);
    bodyColumn->addWidget(card);

    // Advanced toggle.
    advancedToggle_ = new QPushButton(body);
    advancedToggle_->setObjectName(QStringLiteral("advancedToggle"));
    advancedToggle_->setFlat(true);
    advancedToggle_->setCursor(Qt::PointingHandCursor);
    advancedToggle_->setText(QStringLiteral("고급 — 내 Cloudflare Worker 사용하기"));
    advancedToggle_->setStyleSheet(QStringLiteral("QPushButton{color:%1;font-size:12px;font-weight:500;text-align:left;border:none;}")
                                       .arg(rgba(secondaryText())));
    bodyColumn->addWidget(advancedToggle_);

    // Advanced section.
    advanced_ = new QWidget(body);
    advanced_->setObjectName(QStringLiteral("advancedSection"));
    auto* advancedColumn = new QVBoxLayout(advanced_);
    advancedColumn->setContentsMargins(0, 0, 0, 0);
    advancedColumn->setSpacing(14);

    QFrame* intro = box(advanced_, withAlpha(kOrange, 0.06), 8);
    auto* introColumn = new QVBoxLayout(intro);
    introColumn->setContentsMargins(10, 10, 10, 10);
    introColumn->setSpacing(4);
    auto* introRow = new QHBoxLayout();
    introRow->addWidget(symbol(QStringLiteral("gearshape.2.fill"), kOrange, 13, intro));
    introRow->addWidget(label(QStringLiteral("직접 Worker 를 운영하고 싶다면"), 12, intro, QFont::Bold));
    introRow->addStretch();
    introColumn->addLayout(introRow);
    QLabel* introText = label(QStringLiteral("자체 도메인/리미트를 원하는 고급 사용자 전용. 아래 3단계로 본인 Cloudflare 계정에 Worker 배포 후 URL 입력. "
                                             "비워두면 기본 프록시 자동 사용."),
                              11, intro, QFont::Normal, secondaryText());
    introText->setWordWrap(true);
    introColumn->addWidget(introText);
    advancedColumn->addWidget(intro);

    // Step 1.
    auto* step1 = new QWidget(advanced_);
    auto* step1Column = new QVBoxLayout(step1);
    step1Column->setContentsMargins(0, 0, 0, 0);
    step1Column->setSpacing(6);
    QLabel* s1 = label(QStringLiteral("아래 버튼으로 Cloudflare Workers 대시보드 열기 → 로그인 또는 가입(무료)"), 11, step1);
    s1->setWordWrap(true);
    step1Column->addWidget(s1);
    auto* s1Row = new QHBoxLayout();
    s1Row->setSpacing(8);
    QPushButton* dashboard = symbolButton(QStringLiteral("대시보드 열기"), QStringLiteral("safari"), step1);
    dashboard->setObjectName(QStringLiteral("openDashboard"));
    dashboard->setDefault(false);
    dashboard->setAutoDefault(false);
    dashboard->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border-radius:5px;padding:3px 10px;}").arg(rgba(AppTheme::underWhite(kBlue))));
    connect(dashboard, &QPushButton::clicked, this, [this] { service_.openLink(QUrl(signUpPageURL())); });
    s1Row->addWidget(dashboard);
    s1Row->addStretch();
    step1Column->addLayout(s1Row);
    QLabel* s1Hint = label(QStringLiteral("대시보드에서: 'Workers & Pages' → 'Create' → 'Worker' → 이름 (예: korvanel-proxy) → 'Deploy'"), 10,
                           step1, QFont::Normal, secondaryText());
    s1Hint->setWordWrap(true);
    step1Column->addWidget(s1Hint);
    advancedColumn->addWidget(stepView(1, QStringLiteral("Cloudflare 계정 + Worker 생성"), step1));

    // Step 2.
    auto* step2 = new QWidget(advanced_);
    auto* step2Column = new QVBoxLayout(step2);
    step2Column->setContentsMargins(0, 0, 0, 0);
    step2Column->setSpacing(6);
    QLabel* s2 = label(QStringLiteral("Worker 화면에서 'Edit code' → 기본 코드 전부 지우고 아래 코드 붙여넣기 → 'Deploy'"), 11, step2);
    s2->setWordWrap(true);
    step2Column->addWidget(s2);
    auto* s2Row = new QHBoxLayout();
    s2Row->setSpacing(6);
    QPushButton* copyCode = symbolButton(QStringLiteral("코드 복사"), QStringLiteral("doc.on.doc"), step2);
    copyCode->setObjectName(QStringLiteral("copyCode"));
    copyCode->setAutoDefault(false);
    connect(copyCode, &QPushButton::clicked, this, [] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(workerCode());
    });
    showCodeButton_ = new QPushButton(QStringLiteral("코드 보기"), step2);
    showCodeButton_->setObjectName(QStringLiteral("showCode"));
    showCodeButton_->setFlat(true);
    showCodeButton_->setAutoDefault(false);
    showCodeButton_->setCursor(Qt::PointingHandCursor);
    showCodeButton_->setStyleSheet(QStringLiteral("QPushButton{color:%1;font-size:12px;border:none;}").arg(rgba(kBlue)));
    connect(showCodeButton_, &QPushButton::clicked, this, [this] {
        showCode_ = !showCode_;
        code_->setVisible(showCode_);
        showCodeButton_->setText(showCode_ ? QStringLiteral("코드 숨기기") : QStringLiteral("코드 보기"));
    });
    s2Row->addWidget(copyCode);
    s2Row->addWidget(showCodeButton_);
    s2Row->addStretch();
    step2Column->addLayout(s2Row);
    code_ = monoLabel(workerCode(), 10, step2, Qt::white);
    code_->setObjectName(QStringLiteral("workerCode"));
    code_->setTextFormat(Qt::PlainText);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    code_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    code_->setStyleSheet(QStringLiteral("QLabel{color:white;background:rgba(0,0,0,0.4);border-radius:6px;padding:8px;}"));
    code_->setVisible(false);
    step2Column->addWidget(code_);
    advancedColumn->addWidget(stepView(2, QStringLiteral("코드 붙여넣기 & 배포"), step2));

    // Step 3.
    auto* step3 = new QWidget(advanced_);
    auto* step3Column = new QVBoxLayout(step3);
    step3Column->setContentsMargins(0, 0, 0, 0);
    step3Column->setSpacing(6);
    QLabel* s3 = label(QStringLiteral("배포 후 표시되는 URL (예: ") + exampleAddress() + QStringLiteral(") 복사 → 아래에 붙여넣기"), 11, step3);
    s3->setWordWrap(true);
    step3Column->addWidget(s3);
    auto* fieldRow = new QHBoxLayout();
    fieldRow->addWidget(symbol(QStringLiteral("link"), kBlue, 12, step3));
    proxyURL_ = new QLineEdit(step3);
    proxyURL_->setObjectName(QStringLiteral("proxyURL"));
    proxyURL_->setPlaceholderText(exampleAddress());
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    proxyURL_->setFont(mono);
    connect(proxyURL_, &QLineEdit::textChanged, this, [this] { refreshTestControls(); });
    fieldRow->addWidget(proxyURL_, 1);
    step3Column->addLayout(fieldRow);
    auto* testRow = new QHBoxLayout();
    testRow->setSpacing(8);
    testButton_ = symbolButton(QString(), QString(), step3);
    testButton_->setObjectName(QStringLiteral("testConnection"));
    testButton_->setAutoDefault(false);
    connect(testButton_, &QPushButton::clicked, this, &ClientProxySetupView::testConnection);
    // While a test runs the button's symbol gives way to a small turning ring.
    testBusy_ = new BusyIndicator(8, QGuiApplication::palette().color(QPalette::ButtonText), testButton_);
    testBusy_->setObjectName(QStringLiteral("testBusy"));
    testBusy_->hide();
    testButton_->installEventFilter(this);
    resultMark_ = new QLabel(step3);
    resultMark_->setObjectName(QStringLiteral("testResultMark"));
    resultMark_->setFixedSize(12, 12);
    resultMark_->hide();
    resultLabel_ = label(QString(), 11, step3);
    resultLabel_->setObjectName(QStringLiteral("testResult"));
    resultLabel_->setWordWrap(true);
    testRow->addWidget(testButton_);
    auto* resultRow = new QHBoxLayout();
    resultRow->setSpacing(4);
    resultRow->addWidget(resultMark_);
    resultRow->addWidget(resultLabel_, 1);
    testRow->addLayout(resultRow, 1);
    step3Column->addLayout(testRow);
    advancedColumn->addWidget(stepView(3, QStringLiteral("Worker URL 복사 & 붙여넣기"), step3));

    // Tips.
    QFrame* tips = box(advanced_, withAlpha(kYellow, 0.08), 8);
    auto* tipsColumn = new QVBoxLayout(tips);
    tipsColumn->setContentsMargins(10, 10, 10, 10);
    tipsColumn->setSpacing(4);
    auto* tipsRow = new QHBoxLayout();
    tipsRow->addWidget(symbol(QStringLiteral("lightbulb.fill"), kYellow, 12, tips));
    tipsRow->addWidget(label(QStringLiteral("무료 한도 & 유지보수"), 11, tips, QFont::DemiBold, kYellow));
    tipsRow->addStretch();
    tipsColumn->addLayout(tipsRow);
    tipsColumn->addWidget(label(QStringLiteral("• 무료 플랜: 하루 100,000회 요청 (소규모 스튜디오엔 넉넉)"), 10, tips, QFont::Normal, secondaryText()));
    tipsColumn->addWidget(label(QStringLiteral("• 코드 업데이트 하려면 같은 Worker 에 코드 다시 저장하면 됨"), 10, tips, QFont::Normal, secondaryText()));
    advancedColumn->addWidget(tips);

    advanced_->setVisible(false);
    bodyColumn->addWidget(advanced_);
    bodyColumn->addStretch();
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    connect(advancedToggle_, &QPushButton::clicked, this, [this] {
        showAdvanced_ = !showAdvanced_;
        advanced_->setVisible(showAdvanced_);
        advancedToggle_->setIcon(Icons::icon(showAdvanced_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                             Icons::themed(secondaryText()), 10));
    });
    advancedToggle_->setIcon(Icons::icon(QStringLiteral("chevron.right"), Icons::themed(secondaryText()), 10));

    // ---- footer ----
    column->addWidget(divider(this));
    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(16, 12, 16, 12);
    auto* restore = new QPushButton(QStringLiteral("기본 프록시로 복원"), this);
    restore->setObjectName(QStringLiteral("restoreDefault"));
    restore->setAutoDefault(false);
    restore->setToolTip(QStringLiteral("커스텀 Worker URL 을 지우고 Korvanel 기본 프록시 사용"));
    // A coloured label on a button face, which the style draws from a shade darker than the button
    // colour to a shade lighter: readable on both ends, with room to spare.
    const QColor face = restore->palette().color(QPalette::Button);
    restore->setStyleSheet(QStringLiteral("QPushButton{color:%1;}")
                               .arg(rgba(AppTheme::readableOn(AppTheme::readableOn(kOrange, face.lighter(150)), face.darker(110)))));
    connect(restore, &QPushButton::clicked, this, &ClientProxySetupView::restoreDefault);
    auto* cancel = new QPushButton(QStringLiteral("취소"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* saveButton = new QPushButton(QStringLiteral("저장"), this);
    saveButton->setObjectName(QStringLiteral("save"));
    saveButton->setDefault(true);
    connect(saveButton, &QPushButton::clicked, this, &ClientProxySetupView::save);
    footer->addWidget(restore);
    footer->addStretch();
    footer->addWidget(cancel);
    footer->addWidget(saveButton);
    column->addLayout(footer);

    refreshStatus();
    refreshTestControls();
}

ClientProxySetupView::~ClientProxySetupView() {
    // A test still under way has no visible effect once the sheet is gone.
    for (const QPointer<QNetworkReply>& reply : replies_) {
        if (!reply) continue;
        reply->disconnect(this);
        reply->abort();
    }
}

QWidget* ClientProxySetupView::stepView(int num, const QString& title, QWidget* content) {
    QFrame* step = box(advanced_, withAlpha(QGuiApplication::palette().color(QPalette::Base), 0.40), 8);
    step->setObjectName(QStringLiteral("clientBox"));
    auto* row = new QHBoxLayout(step);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    auto* circle = new QLabel(QString::number(num), step);
    circle->setFixedSize(26, 26);
    circle->setAlignment(Qt::AlignCenter);
    circle->setStyleSheet(QStringLiteral("QLabel{color:white;font-weight:bold;font-size:13px;border-radius:13px;"
                                         "background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 %1,stop:1 %2);}")
                              .arg(rgba(AppTheme::underWhite(kOrange)), rgba(AppTheme::underWhite(kRed))));
    row->addWidget(circle, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setSpacing(6);
    column->addWidget(label(title, 12, step, QFont::Bold));
    content->setParent(step);
    column->addWidget(content);
    row->addLayout(column, 1);
    return step;
}

void ClientProxySetupView::showEvent(QShowEvent* event) {
    if (!appeared_) {
        appeared_ = true;
        // The stored address as it is, untrimmed.
        proxyURL_->setText(storedProxy());
    }
    QDialog::showEvent(event);
}

void ClientProxySetupView::refreshStatus() {
    const bool custom = usingCustom();
    const QString effective = ClientSelectService::effectiveProxyURL();
    // Without a built-in proxy nothing is in effect until an address is saved: say so instead of
    // claiming one.
    const bool inEffect = !effective.isEmpty();
    const QColor tone = inEffect ? kGreen : kOrange;
    statusCard_->setStyleSheet(QStringLiteral("QFrame#clientBox{background:%1;border-radius:8px;border:1px solid %2;}")
                                   .arg(rgba(withAlpha(tone, 0.08)), rgba(withAlpha(tone, 0.30))));
    Icons::setPixmap(statusMark_, inEffect ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("exclamationmark.triangle.fill"), Icons::themed(tone), 16);
    statusTitle_->setText(inEffect ? QStringLiteral("기본 프록시 자동 적용 중") : QStringLiteral("프록시가 설정되지 않았습니다"));
    statusText_->setText(inEffect ? QStringLiteral("Korvanel 이 제공하는 Cloudflare Worker 가 자동 연결되어 있어 별도 설정 없이 모든 세션이 바로 "
                                                   "작동합니다. 무료 tier (10만 req/day) 로 수백 세션까지 무리 없이 처리.")
                                  : QStringLiteral("기본 프록시 주소가 설정되어 있지 않습니다. 아래 고급 설정에서 내 Cloudflare Worker 주소를 "
                                                   "저장하면 이후 만드는 뷰어 링크에 포함됩니다."));
    const QColor badgeColor = custom ? kOrange : kGreen;
    badge_->setText(custom ? QStringLiteral("CUSTOM") : QStringLiteral("DEFAULT"));
    badge_->setStyleSheet(QStringLiteral("QLabel{color:%1;background:%2;border-radius:4px;padding:2px 6px;font-weight:500;}")
                              .arg(rgba(AppTheme::readable(badgeColor)), rgba(withAlpha(badgeColor, 0.15))));
    const QString line = QStringLiteral("현재 프록시: ") + (inEffect ? effective : QStringLiteral("설정되지 않음"));
    currentProxy_->setToolTip(line);
    currentProxy_->setText(currentProxy_->fontMetrics().elidedText(line, Qt::ElideMiddle, 520 - 24));
}

void ClientProxySetupView::refreshTestControls() {
    const QString text = proxyURL_->text();
    testButton_->setEnabled(!text.isEmpty() && !text.contains(QStringLiteral("xxx")));
    const bool testing = testResult_.state == TestState::testing;
    if (testing) {
        testButton_->setText(QStringLiteral("테스트 중..."));
        // A clear symbol of the ring's size keeps its place in the label row.
        QPixmap room(testBusy_->size() * testButton_->devicePixelRatioF());
        room.setDevicePixelRatio(testButton_->devicePixelRatioF());
        room.fill(Qt::transparent);
        testButton_->setIcon(QIcon(room));
        testButton_->setIconSize(testBusy_->size());
    } else {
        testButton_->setText(QStringLiteral("연결 테스트"));
        testButton_->setIcon(Icons::icon(QStringLiteral("bolt.fill"), Icons::themed(QGuiApplication::palette().color(QPalette::ButtonText)), 12));
        testButton_->setIconSize(QSize(12, 12));
    }
    testBusy_->setVisible(testing);
    placeTestBusy();
    switch (testResult_.state) {
    case TestState::success:
    case TestState::failure: {
        const bool ok = testResult_.state == TestState::success;
        const QColor color = AppTheme::readable(ok ? kGreen : kRed);
        Icons::setPixmap(resultMark_, ok ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill"), Icons::themed(color), 12);
        resultMark_->show();
        resultLabel_->setText(testResult_.message);
        resultLabel_->setStyleSheet(QStringLiteral("color:%1;").arg(rgba(color)));
        break;
    }
    case TestState::idle:
    case TestState::testing:
        resultMark_->hide();
        resultMark_->clear();
        resultLabel_->clear();
        break;
    }
}

void ClientProxySetupView::placeTestBusy() {
    if (!testBusy_->isVisibleTo(testButton_)) return;
    // Where the button draws its symbol: the symbol and text centred as one row in the contents.
    QStyleOptionButton option;
    option.initFrom(testButton_);
    const QRect contents = testButton_->style()->subElementRect(QStyle::SE_PushButtonContents, &option, testButton_);
    const int row = testBusy_->width() + 4 + testButton_->fontMetrics().horizontalAdvance(testButton_->text());
    const int x = contents.x() + std::max(0, (contents.width() - row) / 2);
    testBusy_->move(x, (testButton_->height() - testBusy_->height()) / 2);
}

bool ClientProxySetupView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == testButton_ && event->type() == QEvent::Resize) placeTestBusy();
    return QDialog::eventFilter(watched, event);
}

void ClientProxySetupView::setTestResult(const TestResult& result) {
    testResult_ = result;
    refreshTestControls();
}

void ClientProxySetupView::testConnection() {
    const QString address = trimSpacesAndTabs(proxyURL_->text());
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid()) {
        setTestResult({TestState::failure, QStringLiteral("URL 형식이 올바르지 않습니다")});
        return;
    }
    setTestResult({TestState::testing, {}});
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs_);
    QNetworkReply* reply = network_->get(request);
    replies_.append(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        replies_.removeAll(reply);
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) {
            const int code = status.toInt();
            if (code >= 200 && code <= 299)
                setTestResult({TestState::success, QStringLiteral("연결 성공 (HTTP ") + QString::number(code) + QLatin1Char(')')});
            else
                setTestResult({TestState::failure, QStringLiteral("HTTP ") + QString::number(code)});
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            setTestResult({TestState::failure, NetworkErrorText::of(reply->error())});
            return;
        }
        setTestResult({TestState::failure, QStringLiteral("응답 없음")});
    });
}

void ClientProxySetupView::save() {
    const QString address = trimSpacesAndTabs(proxyURL_->text());
    // Viewer links carry only an https proxy; another address would be stored and never used.
    if (!address.isEmpty()) {
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
            setTestResult({TestState::failure, QStringLiteral("https 주소만 사용할 수 있습니다")});
            return;
        }
    }
    UserDefaults::standard().setString(QString::fromLatin1(kProxyKey), address);
    accept();
}

void ClientProxySetupView::restoreDefault() {
    proxyURL_->setText(QString());
    UserDefaults::standard().setString(QString::fromLatin1(kProxyKey), QString());
    setTestResult({TestState::idle, {}});
    refreshStatus();
}
