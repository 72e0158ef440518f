#pragma once

#include "folder-browser/FolderBrowserDialogs.h"
#include "folder-browser/FolderBrowserModel.h"
#include "platform/WorkQueue.h"

#include <QImage>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class PhotoStore;
struct PhotoItem;
class FolderTreeView;
class QButtonGroup;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

// A folder's picture: its first JPEG, reduced, covering the frame; a grey placeholder with the
// photo symbol until then (or when there is none). Looked for again each time it is shown.
class AsyncFolderThumbnail : public QWidget {
    Q_OBJECT
public:
    explicit AsyncFolderThumbnail(const QString& folder, QWidget* parent = nullptr);
    const QString& folder() const { return folder_; }
    bool hasImage() const { return !image_.isNull(); }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void loadFirstImage();
    QString folder_;
    QImage image_;
};

// The left sidebar: a narrow strip of buttons when collapsed; expanded, the folder tree of the
// home folders and volumes with its multi-folder bar, and below a resizable panel with the
// focused photo's metadata, the favourite folders and the metadata editor.
class FolderBrowserView : public QWidget {
    Q_OBJECT
public:
    enum class SidebarTab { metadata, favorites, editor };
    static QString title(SidebarTab tab);  // "메타데이터", "즐겨찾기", "편집"

    // The metadata views of the focused photo, made by the metadata area.
    using PhotoViewFactory = std::function<QWidget*(const PhotoItem& photo, QWidget* parent)>;
    struct MetadataViews {
        PhotoViewFactory viewer;
        PhotoViewFactory editor;
        // Hands a panel made above another photo, or the focused photo's new values (a new rating
        // or label); false when the panel cannot take it, and it is then made again.
        std::function<bool(QWidget* panel, const PhotoItem& photo)> setPhoto;
    };
    // Filled by the metadata area when the application is put together.
    static MetadataViews& metadataViews();
    // The hooks the application gives every sidebar (the eject's stop of the open folder's work).
    static FolderBrowserModel::Hooks& sharedHooks();

    struct Options {
        FolderTree::RootEnvironment environment = FolderTree::RootEnvironment::live();
        FolderBrowserModel::Hooks hooks;
        VolumeMonitor* volumes = nullptr;  // nullptr: the system's monitor
        FolderBrowserDialogs::Prompts prompts;
        MetadataViews metadata;            // empty members: metadataViews()
    };

    FolderBrowserView(PhotoStore& store, std::function<bool()> isExpanded, std::function<void(bool)> setExpanded,
                      Options options, QWidget* parent = nullptr);
    ~FolderBrowserView() override;

    FolderBrowserModel& model() { return *model_; }
    FolderTreeView* tree() const { return tree_; }
    QWidget* lowerPanel() const { return lower_; }
    FolderBrowserDialogs::Prompts& prompts() { return options_.prompts; }
    SidebarTab sidebarTab() const { return tab_; }
    void setSidebarTab(SidebarTab tab);
    int favoritesHeight() const { return favoritesHeight_; }
    QWidget* multiSelectionBar() const { return multiBar_; }
    QWidget* collapsedStrip() const { return collapsed_; }
    QWidget* favoritesList() const { return favoritesBox_; }
    QWidget* resizeHandle() const { return handle_; }
    // Opens the favourite's display-name dialog (its row menu "이름 변경").
    void renameFolderWithDialog(const QString& url);

public slots:
    // Follows the window's expanded state.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildCollapsed();
    QWidget* buildExpanded();
    QWidget* buildMultiBar();
    QWidget* buildLowerPanel();
    void rebuildFavorites();
    void refreshMultiBar();
    void refreshPhotoTabs();
    void setFavoritesHeight(int height);

    PhotoStore& store_;
    std::function<bool()> isExpanded_;
    std::function<void(bool)> setExpanded_;
    Options options_;
    QPointer<FolderBrowserModel> model_;
    QStackedWidget* forms_ = nullptr;
    QWidget* collapsed_ = nullptr;
    QWidget* expanded_ = nullptr;
    FolderTreeView* tree_ = nullptr;
    QWidget* multiBar_ = nullptr;
    QLabel* multiCount_ = nullptr;
    QWidget* handle_ = nullptr;
    QWidget* lower_ = nullptr;
    QButtonGroup* tabs_ = nullptr;
    QStackedWidget* tabStack_ = nullptr;
    QWidget* metadataTab_ = nullptr;
    QWidget* editorTab_ = nullptr;
    QWidget* favoritesBox_ = nullptr;
    QVBoxLayout* favoritesRows_ = nullptr;
    SidebarTab tab_ = SidebarTab::metadata;
    int favoritesHeight_ = 550;
    std::optional<int> dragStartHeight_;
    QPoint dragStart_;
    // The photo each photo tab was built for (unset: never built).
    std::optional<std::optional<QUuid>> shownMetadata_;
    std::optional<std::optional<QUuid>> shownEditor_;
    WorkSlot photoTabsWork_;
    bool appeared_ = false;
};
