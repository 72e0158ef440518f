#pragma once

#include "drive/GSelectService.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;
class GSelectQRView;

// The G-Select control of toolbar row 1. Idle: one "G" button that asks for a session. Active: the
// session button (status dot or spinner, G, counter, failures) that ends the session, and while
// the folder has a share link a copy, a QR and a share button.
class GSelectButton : public QWidget {
    Q_OBJECT
public:
    explicit GSelectButton(GSelectService& service, QWidget* parent = nullptr);

    QToolButton* idleButton() const { return idle_; }
    QToolButton* sessionButton() const { return session_; }
    QToolButton* copyButton() const { return copy_; }
    QToolButton* qrButton() const { return qr_; }
    QToolButton* shareButton() const { return share_; }
    QMenu* shareMenu() const { return shareMenu_; }
    bool linkCopied() const { return linkCopied_; }
    // The session button's counter as shown ("2/3", "0/1 ⚠️1").
    QString counterText() const;
    // The session button's parts, left to right: the status mark (the symbol it shows in its
    // "symbol" property: "dot", or "spinner" while a photo uploads), "G", the cloud ("cloud.fill"),
    // the counter.
    QList<QLabel*> sessionParts() const { return {mark_, letter_, cloud_, counter_}; }

private:
    void refresh();
    void copyLink();

    GSelectService& service_;
    QToolButton* idle_ = nullptr;
    QToolButton* session_ = nullptr;
    QLabel* mark_ = nullptr;
    QLabel* letter_ = nullptr;
    QLabel* cloud_ = nullptr;
    QLabel* counter_ = nullptr;
    QToolButton* copy_ = nullptr;
    QToolButton* qr_ = nullptr;
    QToolButton* share_ = nullptr;
    QMenu* shareMenu_ = nullptr;
    QPointer<GSelectQRView> qrView_;
    bool linkCopied_ = false;
    int spinnerFrame_ = 0;
    class QTimer* spinner_ = nullptr;
};
