#pragma once

// The application as it ships, for the tests of marks: no last session to reopen, and waits for
// the folder's restore and saves to settle.
#include "ShellTestSupport.h"
#include "app/ActionWiring.h"
#include "app/AppComposition.h"
#include "app/AppWindow.h"
#include "app/MainWindow.h"
#include "folders/SandboxBookmarkService.h"
#include "input/KeyCaptureView.h"
#include "platform/UserDefaults.h"
#include "support/Fixtures.h"

#include <QFileInfo>

#include <memory>

namespace MarksTest {

inline QString baseName(const QString& path) { return QFileInfo(path).completeBaseName(); }

// Each window starts without a last session to reopen (an earlier test's folder).
struct ForgetLastSession {
    ForgetLastSession() {
        UserDefaults::standard().removeObject(QString::fromLatin1(PhotoStore::lastFolderKey));
        SandboxBookmarkService::removeBookmark(QStringLiteral("lastFolder"));
    }
};

// The application as it ships, without a last session to reopen.
struct App : ForgetLastSession, AppWindow {
    App() {
        window->resize(1280, 800);
        show();
    }
    // Quitting: the window, then the composition (which saves what is pending).
    void quit() {
        window.reset();
        parts.reset();
    }

    PhotoStore& store() { return parts->store(); }
    bool open(const QString& folder, int photos) {
        if (!QTest::qWaitForWindowExposed(window.get()) || !window->handleDrop({QUrl::fromLocalFile(folder)})) return false;
        return QTest::qWaitFor([&] { return loaded(folder, photos); }, 20000) && settle();
    }
    // The list is the folder's own: an earlier folder of the same count does not pass for it.
    bool loaded(const QString& folder, int photos) {
        const QString at = QDir::cleanPath(folder);
        if (store().folderURL() != at || store().photoCount() != photos || store().isLoading()) return false;
        for (const PhotoItem& p : store().photos())
            if (!p.isFolder && !p.isParentFolder && QFileInfo(p.jpgURL).absolutePath() != at) return false;
        return true;
    }
    // No restore pass runs and no save waits or runs.
    bool settle() { return QTest::qWaitFor([&] { return parts->marksSettled(); }, 20000); }

    const PhotoItem* photo(const QString& base) {
        for (const PhotoItem& p : store().photos())
            if (!p.isFolder && baseName(p.jpgURL) == base) return &p;
        return nullptr;
    }
    void press(const QString& base, int key) {
        store().selectPhoto(photo(base)->id, false, false);
        keys->setFocus();
        QTest::keyClick(keys, Qt::Key(key));
    }
};

// The folder's member of one per-folder settings key, as a new run of the application finds it on
// disk.
inline QVariantMap storedMember(const char* key, const QString& folder) {
    return UserDefaults(UserDefaults::standard().filePath())
        .dictionary(QString::fromLatin1(key))
        .value_or(QVariantMap())
        .value(folder)
        .toMap();
}

inline QString makeShoot(const QString& folder, int photos) {
    Fixtures::FolderSpec spec;
    spec.jpgOnly = photos;
    spec.jpeg.size = QSize(48, 32);
    Fixtures::makeFolder(folder, spec);
    return folder;
}

}  // namespace MarksTest
