#include "client-selection/ClientSessionListView.h"

#include "client-selection/ClientSelectService.h"
#include "client-selection/ClientViewsStyle.h"
#include "drive/GoogleDriveService.h"
#include "model/Icons.h"
#include "platform/AtomicFile.h"
#include "platform/WorkQueue.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

using namespace ClientViewsStyle;
namespace Rules = ClientSessionListRules;

namespace {

const QColor kPurple(191, 90, 242);
constexpr int kCardTextWidth = 470;

QColor primaryText() { return QGuiApplication::palette().color(QPalette::WindowText); }

QString elided(const QLabel* label, const QString& text, Qt::TextElideMode mode, int width) {
    return label->fontMetrics().elidedText(text, mode, width);
}

// The Drive web address of a folder; nothing for an id that is not one.
std::optional<QUrl> driveFolderAddress(const QString& folderId) {
    if (folderId.isEmpty() || !GoogleDriveService::isValidId(folderId)) return std::nullopt;
    const QUrl url(ClientSelectService::driveFolderWebURL(folderId));
    if (!url.isValid()) return std::nullopt;
    return url;
}

}  // namespace

ClientSessionListView::ClientSessionListView(ClientSelectService& service, QWidget* parent)
    : QDialog(parent), service_(service) {
    loadIcons();
    setObjectName(QStringLiteral("clientSessionListView"));
    setWindowTitle(QStringLiteral("내 클라이언트 세션"));
    setFixedSize(540, 620);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // ---- header ----
    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 18, 16, 12);
    headerColumn->setSpacing(4);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    auto* mark = new QLabel(header);
    mark->setPixmap(gradientSymbol(QStringLiteral("list.clipboard.fill"), kBlue, kPurple, 20));
    titleRow->addStretch();
    titleRow->addWidget(mark);
    titleRow->addWidget(label(QStringLiteral("내 클라이언트 세션"), 16, header, QFont::Bold));
    titleRow->addStretch();
    headerColumn->addLayout(titleRow);
    count_ = label(QString(), 11, header, QFont::Normal, secondaryText());
    count_->setObjectName(QStringLiteral("sessionCount"));
    count_->setAlignment(Qt::AlignCenter);
    headerColumn->addWidget(count_);
    column->addWidget(header);
    column->addWidget(divider(this));

    // ---- search bar ----
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("searchBar"));
    bar->setStyleSheet(QStringLiteral("QFrame#searchBar{background:%1;}")
                           .arg(rgba(withAlpha(QGuiApplication::palette().color(QPalette::Base), 0.40))));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 8, 16, 8);
    barRow->addWidget(symbol(QStringLiteral("magnifyingglass"), secondaryText(), 13, bar));
    search_ = new QLineEdit(bar);
    search_->setObjectName(QStringLiteral("sessionSearch"));
    search_->setPlaceholderText(QStringLiteral("세션명 / 고객명 검색"));
    search_->setFrame(false);
    search_->setStyleSheet(QStringLiteral("background:transparent;"));
    connect(search_, &QLineEdit::textChanged, this, [this] { layoutCards(); });
    barRow->addWidget(search_, 1);
    sortPicker_ = new QComboBox(bar);
    sortPicker_->setObjectName(QStringLiteral("sortMode"));
    sortPicker_->setFixedWidth(120);
    for (SortMode m : Rules::allSortModes()) sortPicker_->addItem(Rules::rawValue(m));
    connect(sortPicker_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0 && i < Rules::allSortModes().size()) setSortMode(Rules::allSortModes().at(i));
    });
    barRow->addWidget(sortPicker_);
    column->addWidget(bar);

    // ---- cards ----
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    listHost_ = new QWidget(scroll);
    list_ = new QVBoxLayout(listHost_);
    list_->setContentsMargins(16, 12, 16, 12);
    list_->setSpacing(10);

    emptyView_ = new QWidget(listHost_);
    emptyView_->setObjectName(QStringLiteral("emptyView"));
    auto* emptyColumn = new QVBoxLayout(emptyView_);
    emptyColumn->setContentsMargins(20, 80, 20, 20);
    emptyColumn->setSpacing(10);
    QLabel* tray = symbol(QStringLiteral("tray"), withAlpha(secondaryText(), 0.40), 40, emptyView_);
    emptyColumn->addWidget(tray, 0, Qt::AlignHCenter);
    QLabel* none = label(QStringLiteral("아직 업로드한 세션이 없습니다"), 13, emptyView_, QFont::Normal, secondaryText());
    none->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(none);
    QLabel* hint = label(QStringLiteral("Korvanel 에서 클라이언트 셀렉 업로드 후 이 목록에서 확인할 수 있습니다."), 11, emptyView_,
                         QFont::Normal, withAlpha(secondaryText(), 0.70));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    emptyColumn->addWidget(hint);
    list_->addWidget(emptyView_);
    list_->addStretch();
    scroll->setWidget(listHost_);
    column->addWidget(scroll, 1);

    // ---- footer ----
    column->addWidget(divider(this));
    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(16, 10, 16, 10);
    footer->addStretch();
    auto* close = new QPushButton(QStringLiteral("닫기"), this);
    close->setObjectName(QStringLiteral("close"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);  // Escape rejects too
    footer->addWidget(close);
    column->addLayout(footer);

    connect(&service_, &ClientUploadProgress::changed, this, [this] { historyChanged(); });
    rebuildCards();
}

void ClientSessionListView::showEvent(QShowEvent* event) {
    if (!appeared_) {
        appeared_ = true;
        // Opens on the stored history, newest first.
        service_.loadSessionHistory();
        historyChanged();
    }
    QDialog::showEvent(event);
}

void ClientSessionListView::setSortMode(SortMode mode) {
    if (sortMode_ == mode) return;
    sortMode_ = mode;
    const int i = int(Rules::allSortModes().indexOf(mode));
    if (sortPicker_->currentIndex() != i) sortPicker_->setCurrentIndex(i);
    layoutCards();
}

QList<ClientSession> ClientSessionListView::filteredSessions() const {
    return Rules::filteredSessions(service_.sessionHistory(), search_->text(), sortMode_);
}

void ClientSessionListView::historyChanged() {
    if (service_.sessionHistory() == shownHistory_) return;
    rebuildCards();
}

void ClientSessionListView::rebuildCards() {
    const QList<ClientSession>& history = service_.sessionHistory();
    const bool animate = appeared_ && !shownHistory_.isEmpty();
    QSet<QUuid> before;
    for (auto it = cards_.cbegin(); it != cards_.cend(); ++it) before.insert(it.key());
    QSet<QUuid> after;
    for (const ClientSession& s : history) after.insert(s.id);
    // Cards are made afresh: an entry may have changed in place (feedback counts, links). A removed
    // session's card fades out where it stood.
    for (auto it = cards_.begin(); it != cards_.end(); ++it) {
        QFrame* frame = it->frame.data();
        if (!frame) continue;
        if (!animate || after.contains(it.key()) || !frame->isVisible()) {
            delete frame;
            continue;
        }
        frame->setObjectName(QStringLiteral("leavingSessionCard"));
        frame->setEnabled(false);
        leaving_.append({frame, list_->indexOf(frame)});
        auto* effect = new QGraphicsOpacityEffect(frame);
        frame->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", frame);
        fade->setDuration(250);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        connect(fade, &QPropertyAnimation::finished, frame, &QObject::deleteLater);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    cards_.clear();
    for (const ClientSession& s : history) {
        if (cards_.contains(s.id)) continue;  // one card per id
        Card c;
        c.session = s;
        c.frame = sessionCard(s);
        c.copyButton = c.frame->findChild<QPushButton*>(QStringLiteral("copyLink"));
        cards_.insert(s.id, c);
        if (animate && !before.contains(s.id)) {
            // A session that arrives while the list is open fades in while it moves in from the top.
            auto* effect = new QGraphicsOpacityEffect(c.frame);
            effect->setOpacity(0.0);
            c.frame->setGraphicsEffect(effect);
            auto* arrive = new QParallelAnimationGroup(c.frame);
            auto* fade = new QPropertyAnimation(effect, "opacity", arrive);
            fade->setDuration(250);
            fade->setStartValue(0.0);
            fade->setEndValue(1.0);
            auto* unfold = new QPropertyAnimation(c.frame, "maximumHeight", arrive);
            unfold->setDuration(250);
            unfold->setStartValue(0);
            unfold->setEndValue(c.frame->sizeHint().height());
            arrive->addAnimation(fade);
            arrive->addAnimation(unfold);
            QPointer<QFrame> frame = c.frame;
            connect(arrive, &QAbstractAnimation::finished, this, [frame] {
                if (!frame) return;
                frame->setGraphicsEffect(nullptr);
                frame->setMaximumHeight(QWIDGETSIZE_MAX);
            });
            arrive->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
    shownHistory_ = history;
    count_->setText(QStringLiteral("총 ") + QString::number(history.size()) + QStringLiteral("개 세션"));
    layoutCards();
}

void ClientSessionListView::layoutCards() {
    const QList<ClientSession> shown = filteredSessions();
    // Take every card out, then put the shown ones back in order before the stretch.
    for (Card& c : cards_) {
        list_->removeWidget(c.frame);
        c.frame->hide();
    }
    int at = 1;  // after the empty view
    for (const ClientSession& s : shown) {
        const auto it = cards_.find(s.id);
        if (it == cards_.end() || !it->frame) continue;
        list_->insertWidget(at++, it->frame);
        it->frame->show();
    }
    leaving_.removeIf([](const QPair<QPointer<QFrame>, int>& l) { return !l.first; });
    for (const auto& [frame, index] : leaving_) {
        list_->removeWidget(frame);
        list_->insertWidget(std::clamp(index, 1, std::max(1, list_->count() - 1)), frame);
    }
    emptyView_->setVisible(shown.isEmpty());
}

QPushButton* ClientSessionListView::actionButton(const QString& icon, const QString& text, const QColor& color, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(Icons::icon(icon, Icons::themed(color), 12));
    b->setIconSize(QSize(12, 12));
    b->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:none;border-radius:5px;padding:3px 8px;font-size:11px;}"
                                    "QPushButton:hover{background:%3;}")
                         .arg(rgba(color), rgba(withAlpha(primaryText(), 0.05)), rgba(withAlpha(primaryText(), 0.12))));
    return b;
}

QFrame* ClientSessionListView::sessionCard(const ClientSession& s) {
    const bool feedback = s.feedbackSelectedCount.has_value();
    QFrame* frame = box(listHost_, withAlpha(QGuiApplication::palette().color(QPalette::Base), 0.40), 10,
                        feedback ? withAlpha(kGreen, 0.30) : withAlpha(Qt::white, 0.06));
    frame->setProperty("sessionID", s.id.toString(QUuid::WithoutBraces));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);

    // Title row.
    auto* title = new QHBoxLayout();
    title->setSpacing(6);
    title->addWidget(symbol(QStringLiteral("photo.stack.fill"), kBlue, 14, frame));
    QLabel* name = label(QString(), 13, frame, QFont::Bold);
    name->setObjectName(QStringLiteral("sessionName"));
    const QString nameText = s.sessionName.isEmpty() ? QStringLiteral("(이름 없음)") : s.sessionName;
    name->setText(elided(name, nameText, Qt::ElideRight, 280));
    name->setToolTip(nameText);
    title->addWidget(name);
    title->addStretch();
    if (feedback) {
        QLabel* badge = label(QStringLiteral("✨ 피드백 ") + QString::number(*s.feedbackSelectedCount) + QStringLiteral("장"), 10, frame,
                              QFont::DemiBold, kGreen);
        badge->setObjectName(QStringLiteral("feedbackBadge"));
        badge->setStyleSheet(QStringLiteral("QLabel{color:%1;background:%2;border-radius:4px;padding:1px 6px;}")
                                 .arg(rgba(kGreen), rgba(withAlpha(kGreen, 0.18))));
        title->addWidget(badge);
    }
    QLabel* age = label(Rules::relativeTime(s.createdAt, QDateTime::currentDateTimeUtc()), 10, frame, QFont::Normal, secondaryText());
    age->setObjectName(QStringLiteral("sessionAge"));
    title->addWidget(age);
    column->addLayout(title);

    // Facts row.
    auto* facts = new QHBoxLayout();
    facts->setSpacing(4);
    facts->addWidget(symbol(QStringLiteral("person.fill"), secondaryText(), 11, frame));
    QLabel* client = label(s.clientName.isEmpty() ? QStringLiteral("—") : s.clientName, 11, frame);
    client->setObjectName(QStringLiteral("clientName"));
    facts->addWidget(client);
    facts->addSpacing(10);
    facts->addWidget(symbol(QStringLiteral("photo"), secondaryText(), 11, frame));
    QLabel* count = monoLabel(QString::number(s.uploadedCount) + QStringLiteral("장"), 11, frame);
    count->setObjectName(QStringLiteral("uploadedCount"));
    facts->addWidget(count);
    if (s.selectionLimit > 0) {
        facts->addSpacing(10);
        facts->addWidget(symbol(QStringLiteral("hand.raised.fill"), kOrange, 11, frame));
        QLabel* limit = label(QStringLiteral("최대 ") + QString::number(s.selectionLimit) + QStringLiteral("장"), 11, frame,
                              QFont::Normal, kOrange);
        limit->setObjectName(QStringLiteral("selectionLimit"));
        facts->addWidget(limit);
    }
    facts->addStretch();
    column->addLayout(facts);

    // Link row: the viewer link, else the folder's share link.
    auto* linkRow = new QHBoxLayout();
    linkRow->setSpacing(4);
    linkRow->addWidget(symbol(QStringLiteral("link"), kBlue, 11, frame));
    const QString link = Rules::cardLink(s);
    QLabel* linkText = monoLabel(QString(), 10, frame, link.isEmpty() ? secondaryText() : kBlue);
    linkText->setObjectName(QStringLiteral("sessionLink"));
    if (link.isEmpty())
        linkText->setText(QStringLiteral("뷰어 주소가 설정되지 않았습니다"));
    else
        linkText->setText(elided(linkText, Rules::shortenDisplayURL(link, ClientSelectService::shortenerBaseURL()), Qt::ElideMiddle,
                                 kCardTextWidth));
    linkRow->addWidget(linkText, 1);
    column->addLayout(linkRow);

    // Actions.
    auto* actions = new QHBoxLayout();
    actions->setSpacing(6);
    const QUuid id = s.id;
    QPushButton* copy = actionButton(QStringLiteral("doc.on.doc"), QStringLiteral("링크 복사"), primaryText(), frame);
    copy->setObjectName(QStringLiteral("copyLink"));
    QPushButton* qr = actionButton(QStringLiteral("qrcode"), QStringLiteral("QR 저장"), primaryText(), frame);
    qr->setObjectName(QStringLiteral("saveQR"));
    QPushButton* open = actionButton(QStringLiteral("safari"), QStringLiteral("열기"), primaryText(), frame);
    open->setObjectName(QStringLiteral("openViewer"));
    QPushButton* drive = actionButton(QStringLiteral("folder"), QStringLiteral("Drive"), primaryText(), frame);
    drive->setObjectName(QStringLiteral("openDrive"));
    QPushButton* remove = actionButton(QStringLiteral("trash"), QString(), kRed, frame);
    remove->setObjectName(QStringLiteral("deleteSession"));
    remove->setToolTip(QStringLiteral("세션 삭제"));
    for (QPushButton* b : {copy, qr, open}) b->setEnabled(!link.isEmpty());
    // Each action works on the entry as the history holds it when pressed.
    const auto current = [this, id]() -> std::optional<ClientSession> {
        for (const ClientSession& e : service_.sessionHistory())
            if (e.id == id) return e;
        return std::nullopt;
    };
    connect(copy, &QPushButton::clicked, this, [this, current] { if (auto e = current()) copyLink(*e); });
    connect(qr, &QPushButton::clicked, this, [this, current] { if (auto e = current()) saveQRImage(*e); });
    connect(open, &QPushButton::clicked, this, [this, current] { if (auto e = current()) openViewer(*e); });
    connect(drive, &QPushButton::clicked, this, [this, current] { if (auto e = current()) openDriveFolder(*e); });
    connect(remove, &QPushButton::clicked, this, [this, current] { if (auto e = current()) deleteSession(*e); });
    actions->addWidget(copy);
    actions->addWidget(qr);
    actions->addWidget(open);
    actions->addWidget(drive);
    actions->addStretch();
    actions->addWidget(remove);
    column->addLayout(actions);

    frame->hide();
    if (copiedSessionID_ == id) {
        copy->setText(QStringLiteral("복사됨!"));
        copy->setIcon(Icons::icon(QStringLiteral("doc.on.doc"), Icons::themed(kGreen), 12));
    }
    return frame;
}

void ClientSessionListView::refreshCopyButton(const QUuid& id) {
    const auto it = cards_.constFind(id);
    if (it == cards_.constEnd() || !it->copyButton) return;
    QPushButton* b = it->copyButton;
    const bool copied = copiedSessionID_ == id;
    const QColor color = copied ? kGreen : primaryText();
    b->setText(copied ? QStringLiteral("복사됨!") : QStringLiteral("링크 복사"));
    b->setIcon(Icons::icon(QStringLiteral("doc.on.doc"), Icons::themed(color), 12));
    b->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:none;border-radius:5px;padding:3px 8px;font-size:11px;}"
                                    "QPushButton:hover{background:%3;}")
                         .arg(rgba(color), rgba(withAlpha(primaryText(), 0.05)), rgba(withAlpha(primaryText(), 0.12))));
}

void ClientSessionListView::copyLink(const ClientSession& session) {
    const QString link = Rules::cardLink(session);
    if (link.isEmpty()) return;
    if (const auto& copy = service_.hooks().copyToClipboard) copy(link);
    const std::optional<QUuid> previous = copiedSessionID_;
    copiedSessionID_ = session.id;
    if (previous) refreshCopyButton(*previous);
    refreshCopyButton(session.id);
    // Cleared 1.5 s later unless another card was copied meanwhile.
    const QUuid id = session.id;
    MainQueue::asyncAfter(copiedResetMs / 1000.0, this, [this, id] {
        if (copiedSessionID_ != id) return;
        copiedSessionID_.reset();
        refreshCopyButton(id);
    });
}

void ClientSessionListView::saveQRImage(const ClientSession& session) {
    const QString link = Rules::cardLink(session);
    if (link.isEmpty()) return;
    const QImage image = ClientSelectService::generateQRCode(link);
    if (image.isNull() || !service_.hooks().chooseSavePath) return;
    const QString proposed = ClientSelectService::safeFileComponent(QStringLiteral("Korvanel_QR_") + session.sessionName + QStringLiteral(".png"),
                                                                    QStringLiteral("Korvanel_QR.png"));
    const std::optional<QString> path = service_.hooks().chooseSavePath(proposed);
    if (!path) return;
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return;
    AtomicFile::write(*path, png);
}

void ClientSessionListView::openViewer(const ClientSession& session) {
    const QString link = Rules::cardLink(session);
    if (!ClientSelectService::isOpenableLink(link)) return;
    service_.openLink(QUrl(link));
}

void ClientSessionListView::openDriveFolder(const ClientSession& session) {
    if (ClientSelectService::isOpenableLink(session.shareLink)) {
        service_.openLink(QUrl(*session.shareLink));
        return;
    }
    if (const std::optional<QUrl> folder = driveFolderAddress(session.driveFolderID)) service_.openLink(*folder);
}

void ClientSessionListView::deleteSession(const ClientSession& session) {
    QMessageBox ask(QMessageBox::Warning, QStringLiteral("세션 삭제"), QStringLiteral("세션 삭제"), QMessageBox::NoButton, this);
    ask.setObjectName(QStringLiteral("deleteSessionAlert"));
    ask.setInformativeText(QStringLiteral("'") + session.sessionName + QStringLiteral("' 세션을 목록에서 제거합니다.\n") +
                           QStringLiteral("Google Drive 폴더는 유지됩니다."));
    QPushButton* remove = ask.addButton(QStringLiteral("삭제"), QMessageBox::AcceptRole);
    ask.addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    ask.setDefaultButton(remove);
    ask.exec();
    if (ask.clickedButton() != remove) return;
    // Only the history entry goes; the folder, its photos and manifest stay on Drive.
    service_.deleteSession(session.id);
}
