#pragma once

// A store on a folder of its own for the tests of file operations: the folder reloads they ask for
// are recorded, the folder tree's refreshes counted, and files are written by path.
#include "platform/NotificationCenter.h"
#include "selection/SelectionFixture.h"
#include "support/Fixtures.h"
#include "support/RecordingFolderLoading.h"

#include <gtest/gtest.h>

class FileOpsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        fx.services.folderLoading = &loading;
        fx.make().folderURL = fx.folderPath();
        token = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("FolderTreeNeedsRefresh"), Delivery::Direct, [this](const Notification&) { ++treeRefreshes; });
    }
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(token); }

    PhotoStore& store() { return *fx.store; }
    QString shoot(const QString& name) const { return fx.folderPath() + QLatin1Char('/') + name; }
    QString file(const QString& path, const QByteArray& bytes) {
        EXPECT_TRUE(Fixtures::writeText(path, bytes));
        return path;
    }

    SelectionFixture fx;
    RecordingFolderLoading loading;
    QStringList forgotten;  // folders whose preview the operation had forgotten
    int treeRefreshes = 0;
    ObserverToken token = 0;
};
