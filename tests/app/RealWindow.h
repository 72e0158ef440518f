#pragma once

// Tests of the shipped binary on a private X server with a window manager, driven with real key
// and button events (XSession) and read back through its test driver (AppProcess) and the
// sidecars (exiftool).
#include "AppProcess.h"
#include "XSession.h"
#include "selection/ExifTool.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class RealWindow : public ::testing::Test {
protected:
    void SetUp() override {
        const QStringList missing = XSession::missingTools();
        REQUIRE_INSTALLED(missing.isEmpty(), missing.join(QStringLiteral(", ")).toStdString());
        REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
        x_ = std::make_unique<XSession>();
        ASSERT_TRUE(x_->ready()) << x_->log().toStdString();
        app_.environment() = x_->environment(app_.environment());
    }
    void TearDown() override { app_.kill(); }

    // The application started (again: the same settings and data) with `folder` open, listed by
    // name with `count` photos, one focused, its window active with the keyboard, and `also`
    // holding; then its layout held still, so that clicks land where the driver says.
    ::testing::AssertionResult start(const QString& folder, int count, const std::function<bool(const QJsonObject&)>& also = {}) {
        app_.rememberFolder(folder, AppProcess::sortedByName());
        if (!app_.start()) return ::testing::AssertionFailure() << "the application did not start";
        if (!app_.waitForFolder(folder, count, [](const QJsonObject& s) { return !s.value(QStringLiteral("focus")).toString().isEmpty(); }))
            return ::testing::AssertionFailure() << "the folder did not open: " << dump();
        // A window manager busy with its own start may leave the new window without the keyboard,
        // as one mapped before it ran; the photographer would click it.
        const QJsonObject opened = app_.state();
        if (!opened.value(QStringLiteral("active")).toBool() && !x_->activate(opened.value(QStringLiteral("window")).toString()))
            return ::testing::AssertionFailure() << "the window could not be activated: " << dump();
        if (!app_.waitForState([&](const QJsonObject& s) {
                return s.value(QStringLiteral("active")).toBool() && !s.value(QStringLiteral("keys")).toString().isEmpty() &&
                       (!also || also(s));
            }))
            return ::testing::AssertionFailure() << "the window has not got the keyboard: " << dump();
        // The panes take their places in the turns after the opening (the folder pane comes in):
        // the layout holds still over a few of the window's turns.
        QByteArray last;
        int same = 0;
        if (!app_.waitForState([&](const QJsonObject&) {
                const QByteArray now = app_.command("where widget listModeButton") + app_.command("where search");
                same = now == last ? same + 1 : 0;
                last = now;
                return same >= 3;
            }))
            return ::testing::AssertionFailure() << "the layout did not settle";
        return ::testing::AssertionSuccess();
    }

    QJsonObject state() { return app_.state(); }
    std::string dump() { return QJsonDocument(app_.state()).toJson().toStdString(); }
    bool waitFor(const std::function<bool(const QJsonObject&)>& done, int timeoutMs = 60000) {
        return app_.waitForState(done, timeoutMs);
    }
    bool waitForFocus(const QString& photo) {
        return waitFor([&](const QJsonObject& s) { return s.value(QStringLiteral("focus")).toString() == photo; });
    }
    QString focus() { return state().value(QStringLiteral("focus")).toString(); }

    // A left click with the mouse on something the driver knows, once it is on screen.
    ::testing::AssertionResult click(const QString& what) {
        std::optional<QPoint> at;
        if (!waitFor([&](const QJsonObject&) { return (at = app_.where(what)).has_value(); }))
            return ::testing::AssertionFailure() << what.toStdString() << " is not on screen";
        if (!x_->click(*at)) return ::testing::AssertionFailure() << "xdotool could not click " << what.toStdString();
        return ::testing::AssertionSuccess();
    }

    // The sidecars of `folder` by base name (exiftool), once the saves are done.
    QMap<QString, ExifTool::SidecarMarks> sidecars(const QString& folder) {
        EXPECT_TRUE(waitFor([](const QJsonObject& s) { return s.value(QStringLiteral("settled")).toBool(); }));
        return ExifTool::sidecarMarks(folder);
    }

    QTemporaryDir dir_;
    std::unique_ptr<XSession> x_;
    AppProcess app_;
};
