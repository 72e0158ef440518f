// The session list sheet on a service of its own: what the cards show, search and order, and the
// card actions (copy, QR, open, Drive, delete) through the service's desktop hooks.
#include "client-selection/ClientSelectService.h"
#include "client-selection/ClientSessionListView.h"
#include "app/ShellTestSupport.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"

#include <gtest/gtest.h>
#include <QFrame>
#include <QGraphicsOpacityEffect>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTimeZone>

namespace {

ClientSession entry(const QString& name, const QString& client, qint64 agoSeconds) {
    ClientSession s;
    s.id = QUuid::createUuid();
    s.sessionName = name;
    s.clientName = client;
    s.driveFolderID = QStringLiteral("folder_") + QString::number(agoSeconds);
    s.viewerURL = QStringLiteral("https://viewer.example/?session=") + s.driveFolderID + QStringLiteral("&name=") + name;
    s.uploadedCount = 12;
    s.createdAt = QDateTime::currentDateTimeUtc().addSecs(-agoSeconds);
    return s;
}

struct Recorded {
    QStringList copied;
    QList<QUrl> opened;
    QStringList proposed;
    std::optional<QString> savePath;
};

class SessionList : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefaults::standard().removeObject(QString::fromLatin1(ClientSessionHistory::historyKey));
        ClientSelectService::Hooks hooks;
        hooks.copyToClipboard = [this](const QString& t) { rec.copied << t; };
        hooks.openURL = [this](const QUrl& u) { rec.opened << u; };
        hooks.chooseSavePath = [this](const QString& proposed) {
            rec.proposed << proposed;
            return rec.savePath;
        };
        service.setHooksForTesting(hooks);
    }
    void storeHistory(const QList<ClientSession>& sessions) {
        ClientSessionHistory::store(UserDefaults::standard(), sessions);
    }
    std::unique_ptr<ClientSessionListView> open() {
        auto view = std::make_unique<ClientSessionListView>(service);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }
    static QString text(QWidget* card, const char* name) {
        auto* l = card ? card->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
        return l ? l->text() : QStringLiteral("<none>");
    }
    static QPushButton* button(QWidget* card, const char* name) {
        return card ? card->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
    }
    static bool shown(QWidget* w) { return w && w->isVisible(); }
    // The card that shows the session's name, as the photographer finds it.
    static QWidget* card(const ClientSessionListView& view, const ClientSession& session) {
        const QString name = session.sessionName.isEmpty() ? QStringLiteral("(이름 없음)") : session.sessionName;
        for (QLabel* l : view.findChildren<QLabel*>(QStringLiteral("sessionName"))) {
            if (l->text() != name) continue;
            for (QWidget* w = l->parentWidget(); w && w != &view; w = w->parentWidget())
                if (w->findChild<QPushButton*>(QStringLiteral("copyLink"))) return w;
        }
        return nullptr;
    }
    static QLineEdit* searchField(const ClientSessionListView& view) {
        return view.findChild<QLineEdit*>(QStringLiteral("sessionSearch"));
    }

    ClientSelectService service;
    Recorded rec;
};

TEST_F(SessionList, EmptyHistoryShowsThePlaceholder) {
    auto view = open();
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("sessionCount"))->text(), QStringLiteral("총 0개 세션"));
    EXPECT_TRUE(shown(view->findChild<QWidget*>(QStringLiteral("emptyView"))));
    EXPECT_EQ(view->sortMode(), ClientSessionListView::SortMode::recent);
    EXPECT_TRUE(searchField(*view)->text().isEmpty());
}

TEST_F(SessionList, CardsFollowTheStoredHistorySearchAndOrder) {
    ClientSession older = entry(QStringLiteral("Jeju Wedding"), QStringLiteral("Kim"), 7200);
    older.selectionLimit = 30;
    older.feedbackSelectedCount = 0;
    ClientSession nameless = entry(QString(), QString(), 90);
    ClientSession middle = entry(QStringLiteral("Busan"), QStringLiteral("Lee Family"), 3 * 86400);
    // Stored out of date order: the list opens newest first.
    storeHistory({older, nameless, middle});
    auto view = open();

    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("sessionCount"))->text(), QStringLiteral("총 3개 세션"));
    QList<QUuid> order;
    for (const ClientSession& s : view->filteredSessions()) order << s.id;
    EXPECT_EQ(order, (QList<QUuid>{nameless.id, older.id, middle.id}));
    EXPECT_FALSE(shown(view->findChild<QWidget*>(QStringLiteral("emptyView"))));

    QWidget* a = card(*view, older);
    QWidget* b = card(*view, nameless);
    ASSERT_TRUE(shown(a) && shown(b));
    EXPECT_EQ(text(a, "sessionName"), QStringLiteral("Jeju Wedding"));
    EXPECT_EQ(text(a, "sessionAge"), QStringLiteral("2시간 전"));
    EXPECT_EQ(text(a, "uploadedCount"), QStringLiteral("12장"));
    EXPECT_EQ(text(a, "selectionLimit"), QStringLiteral("최대 30장"));
    EXPECT_EQ(text(a, "feedbackBadge"), QStringLiteral("✨ 피드백 0장"));
    EXPECT_EQ(text(b, "sessionName"), QStringLiteral("(이름 없음)"));
    EXPECT_EQ(text(b, "clientName"), QStringLiteral("—"));
    EXPECT_EQ(text(b, "sessionAge"), QStringLiteral("1분 전"));
    EXPECT_EQ(text(b, "selectionLimit"), QStringLiteral("<none>"));
    EXPECT_EQ(text(b, "feedbackBadge"), QStringLiteral("<none>"));
    // Long links show their host and length; the actions use the whole link.
    EXPECT_EQ(older.viewerURL.size(), 61);
    EXPECT_EQ(text(a, "sessionLink"), QStringLiteral("https://viewer.example/... (61자)"));

    // The search follows every keystroke; a search that finds nothing shows the placeholder while
    // the count still counts every session.
    QTest::keyClicks(searchField(*view), QStringLiteral(" FAMILY "));
    EXPECT_EQ(view->filteredSessions().size(), 1);
    EXPECT_TRUE(shown(card(*view, middle)));
    EXPECT_FALSE(shown(card(*view, older)));
    searchField(*view)->setText(QStringLiteral("zzz"));
    EXPECT_TRUE(shown(view->findChild<QWidget*>(QStringLiteral("emptyView"))));
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("sessionCount"))->text(), QStringLiteral("총 3개 세션"));
    searchField(*view)->clear();

    // The picker orders by name: the empty name first, then upper case before lower case.
    view->findChild<QComboBox*>(QStringLiteral("sortMode"))->setCurrentIndex(1);
    EXPECT_EQ(view->sortMode(), ClientSessionListView::SortMode::name);
    order.clear();
    for (const ClientSession& s : view->filteredSessions()) order << s.id;
    EXPECT_EQ(order, (QList<QUuid>{nameless.id, middle.id, older.id}));
}

TEST_F(SessionList, CopyConfirmationBelongsToTheLastCopiedCard) {
    ManualClock clock;
    ScopedClock scoped(clock);
    const double reset = ClientSessionListView::copiedResetMs / 1000.0;
    const ClientSession a = entry(QStringLiteral("A"), QStringLiteral("x"), 10);
    const ClientSession b = entry(QStringLiteral("B"), QStringLiteral("y"), 20);
    storeHistory({a, b});
    auto view = open();
    button(card(*view, a), "copyLink")->click();
    EXPECT_EQ(rec.copied, QStringList{a.viewerURL});
    EXPECT_EQ(button(card(*view, a), "copyLink")->text(), QStringLiteral("복사됨!"));
    clock.advanceForTesting(reset / 3);
    button(card(*view, b), "copyLink")->click();
    EXPECT_EQ(button(card(*view, a), "copyLink")->text(), QStringLiteral("링크 복사"));
    EXPECT_EQ(button(card(*view, b), "copyLink")->text(), QStringLiteral("복사됨!"));
    // A's timer runs out first and leaves B's confirmation alone; B's own clears it.
    clock.advanceForTesting(reset * 2 / 3 + 0.01);
    EXPECT_EQ(view->copiedSessionID(), b.id);
    EXPECT_EQ(button(card(*view, b), "copyLink")->text(), QStringLiteral("복사됨!"));
    clock.advanceForTesting(reset / 3 - 0.02);
    EXPECT_EQ(view->copiedSessionID(), b.id);
    clock.advanceForTesting(0.02);
    EXPECT_EQ(view->copiedSessionID(), std::optional<QUuid>());
    EXPECT_EQ(button(card(*view, b), "copyLink")->text(), QStringLiteral("링크 복사"));
}

TEST_F(SessionList, QRCodeIsSavedWhereChosenAndNothingOnCancel) {
    ClientSession s = entry(QStringLiteral("웨딩/본식"), QStringLiteral("x"), 10);
    storeHistory({s});
    auto view = open();
    QTemporaryDir dir;
    rec.savePath.reset();
    button(card(*view, s), "saveQR")->click();
    EXPECT_EQ(rec.proposed.size(), 1);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    // The proposed name is one safe file name.
    EXPECT_TRUE(rec.proposed[0].startsWith(QStringLiteral("Korvanel_QR_")));
    EXPECT_TRUE(rec.proposed[0].endsWith(QStringLiteral(".png")));
    EXPECT_FALSE(rec.proposed[0].contains(QLatin1Char('/')));

    rec.savePath = dir.filePath(QStringLiteral("qr.png"));
    button(card(*view, s), "saveQR")->click();
    const QImage png(*rec.savePath, "PNG");
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png, ClientSelectService::generateQRCode(s.viewerURL).convertToFormat(png.format()));
}

TEST_F(SessionList, OpenActionsReachOnlyHttpsAddresses) {
    ClientSession shared = entry(QStringLiteral("s"), QStringLiteral("c"), 10);
    shared.shareLink = QStringLiteral("https://drive.example/drive/folders/abc?usp=sharing");
    ClientSession folderOnly = entry(QStringLiteral("f"), QStringLiteral("c"), 20);
    ClientSession plainShare = entry(QStringLiteral("p"), QStringLiteral("c"), 30);
    plainShare.shareLink = QStringLiteral("http://drive.example/x");
    plainShare.viewerURL = QStringLiteral("javascript:alert(1)");
    ClientSession nothing = entry(QStringLiteral("n"), QStringLiteral("c"), 40);
    nothing.driveFolderID = QStringLiteral("x' or name contains '");
    nothing.viewerURL.clear();
    storeHistory({shared, folderOnly, plainShare, nothing});
    auto view = open();

    button(card(*view, shared), "openViewer")->click();
    button(card(*view, shared), "openDrive")->click();
    button(card(*view, folderOnly), "openDrive")->click();
    ASSERT_EQ(rec.opened.size(), 3);
    EXPECT_EQ(rec.opened[0], QUrl(shared.viewerURL));
    EXPECT_EQ(rec.opened[1], QUrl(*shared.shareLink));
    EXPECT_EQ(rec.opened[2], QUrl(ClientSelectService::driveFolderWebURL(folderOnly.driveFolderID)));
    EXPECT_TRUE(rec.opened[2].toString().endsWith(QStringLiteral("/drive/folders/folder_20")));

    // Not https: the viewer is not opened; the Drive button falls back to the folder address.
    rec.opened.clear();
    button(card(*view, plainShare), "openViewer")->click();
    button(card(*view, plainShare), "openDrive")->click();
    ASSERT_EQ(rec.opened.size(), 1);
    EXPECT_EQ(rec.opened[0].scheme(), QStringLiteral("https"));
    // No link and a folder id that is no id: nothing opens, and the card's link actions are off.
    rec.opened.clear();
    button(card(*view, nothing), "openDrive")->click();
    EXPECT_TRUE(rec.opened.isEmpty());
    EXPECT_FALSE(button(card(*view, nothing), "copyLink")->isEnabled());
    EXPECT_EQ(text(card(*view, nothing), "sessionLink"), QStringLiteral("뷰어 주소가 설정되지 않았습니다"));
}

TEST_F(SessionList, DeleteAsksAndRemovesOnlyTheEntry) {
    const ClientSession keep = entry(QStringLiteral("keep"), QStringLiteral("x"), 10);
    const ClientSession drop = entry(QStringLiteral("drop"), QStringLiteral("y"), 20);
    storeHistory({keep, drop});
    auto view = open();
    QStringList seen;
    ShellTest::clickInNextAlert(QStringLiteral("취소"), &seen);
    button(card(*view, drop), "deleteSession")->click();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0], QStringLiteral("세션 삭제|'drop' 세션을 목록에서 제거합니다.\nGoogle Drive 폴더는 유지됩니다."));
    EXPECT_EQ(ClientSessionHistory::load(UserDefaults::standard()).size(), 2);

    ShellTest::clickInNextAlert(QStringLiteral("삭제"));
    button(card(*view, drop), "deleteSession")->click();
    // The removed card fades out where it stood, no longer usable, then is gone.
    auto* leaving = view->findChild<QFrame*>(QStringLiteral("leavingSessionCard"));
    ASSERT_NE(leaving, nullptr);
    EXPECT_EQ(leaving, card(*view, drop));
    EXPECT_FALSE(leaving->isEnabled());
    EXPECT_NE(qobject_cast<QGraphicsOpacityEffect*>(leaving->graphicsEffect()), nullptr);
    QTRY_COMPARE(card(*view, drop), nullptr);
    EXPECT_TRUE(shown(card(*view, keep)));
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("sessionCount"))->text(), QStringLiteral("총 1개 세션"));
    const QList<ClientSession> stored = ClientSessionHistory::load(UserDefaults::standard());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].id, keep.id);
    // A fresh sheet opens without it.
    view.reset();
    auto again = open();
    EXPECT_EQ(card(*again, drop), nullptr);
    EXPECT_TRUE(shown(card(*again, keep)));
}

}  // namespace
