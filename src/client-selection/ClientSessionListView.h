#pragma once

#include "client-selection/ClientSessionListRules.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QUuid>

#include <optional>

class ClientSelectService;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

// "내 클라이언트 세션": past client sessions from the service's history, one card each, with a
// search over session and client names, three orders, and per card: copy the viewer link, save
// its QR code, open it, open the Drive folder, and remove the entry (the Drive folder stays).
class ClientSessionListView : public QDialog {
    Q_OBJECT
public:
    using SortMode = ClientSessionListRules::SortMode;

    explicit ClientSessionListView(ClientSelectService& service, QWidget* parent = nullptr);

    SortMode sortMode() const { return sortMode_; }
    void setSortMode(SortMode mode);
    std::optional<QUuid> copiedSessionID() const { return copiedSessionID_; }
    // The cards shown, in order.
    QList<ClientSession> filteredSessions() const;

    void copyLink(const ClientSession& session);
    void saveQRImage(const ClientSession& session);
    void openViewer(const ClientSession& session);
    void openDriveFolder(const ClientSession& session);
    void deleteSession(const ClientSession& session);

    static inline constexpr int copiedResetMs = 1500;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Card {
        QPointer<QFrame> frame;
        QPointer<QPushButton> copyButton;
        ClientSession session;
    };
    void historyChanged();
    void rebuildCards();
    void layoutCards();
    void refreshCopyButton(const QUuid& id);
    QFrame* sessionCard(const ClientSession& session);
    QPushButton* actionButton(const QString& icon, const QString& label, const QColor& color, QWidget* parent);

    ClientSelectService& service_;
    SortMode sortMode_ = SortMode::recent;
    std::optional<QUuid> copiedSessionID_;
    QList<ClientSession> shownHistory_;
    QHash<QUuid, Card> cards_;
    // Cards of removed sessions while they fade out, with the place they held.
    QList<QPair<QPointer<QFrame>, int>> leaving_;
    bool appeared_ = false;

    QLabel* count_ = nullptr;
    QLineEdit* search_ = nullptr;
    QComboBox* sortPicker_ = nullptr;
    QWidget* listHost_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QWidget* emptyView_ = nullptr;
};
