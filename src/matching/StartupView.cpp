#include "matching/StartupView.h"

#include "store/StoreSettings.h"
#include "matching/FileSyncPopupView.h"
#include "matching/MatchCopyService.h"
#include "matching/MatchingLook.h"
#include "matching/RawMatchResultView.h"
#include "model/AppTheme.h"
#include "model/Icons.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"

#include <QDir>
#include <QFileInfo>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QVBoxLayout>

StartupView::StartupView(PhotoStore& store, StartupHooks hooks, QWidget* parent)
    : QWidget(parent), store_(store), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("startupView"));
    setAutoFillBackground(true);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addStretch(1);

    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    nameRow->addStretch(1);
    auto* mark = new QLabel(this);
    mark->setObjectName(QStringLiteral("startupMark"));
    Icons::setGradientPixmap(mark, QStringLiteral("checkmark.circle.fill"), Icons::themed(MatchingLook::color("green")),
                             Icons::themed(MatchingLook::color("mint")), 32);
    nameRow->addWidget(mark);
    QLabel* name = MatchingLook::label(QStringLiteral("Korvanel"), 24, this, QFont::Bold);
    nameRow->addWidget(name);
    nameRow->addStretch(1);
    header->addLayout(nameRow);
    QLabel* tagline = MatchingLook::label(QStringLiteral("초고속 사진 선별 도구"), AppTheme::fontSubhead(), this,
                                          QFont::Normal, MatchingLook::secondaryText());
    tagline->setAlignment(Qt::AlignCenter);
    header->addWidget(tagline);
    QLabel* version = MatchingLook::label(versionText(), AppTheme::fontCaption(), this, QFont::Medium,
                                          MatchingLook::secondaryText(), true);
    version->setObjectName(QStringLiteral("startupVersion"));
    version->setAlignment(Qt::AlignCenter);
    header->addWidget(version);
    col->addLayout(header);
    col->addSpacing(40);

    GradientCard::Look big;
    big.symbol = QStringLiteral("arrow.triangle.2.circlepath.doc.on.clipboard");
    big.title = QStringLiteral("JPG · RAW 파일 연동하기");
    big.subtitle = QStringLiteral("코르바넬 셀렉 가져오기 · JPG,RAW 매칭 복사");
    big.from = MatchingLook::color("cyan");
    big.to = MatchingLook::color("blue");
    big.size = QSize(380, 60);
    big.radius = 14;
    big.symbolSize = 22;
    big.titleSize = 15;
    big.subtitleSize = 11;
    big.spacing = 12;
    big.diagonal = false;
    big.shadow = MatchingLook::withAlpha(MatchingLook::color("blue"), 0.3);
    auto* sync = new GradientCard(big, this);
    sync->setObjectName(QStringLiteral("fileSyncCard"));
    connect(sync, &QAbstractButton::clicked, this, &StartupView::openFileSync);
    col->addWidget(sync, 0, Qt::AlignHCenter);
    col->addSpacing(28);

    auto small = [this](const char* symbol, const QString& title, const QString& subtitle, const char* from,
                        const char* to) {
        GradientCard::Look look;
        look.symbol = QString::fromLatin1(symbol);
        look.title = title;
        look.subtitle = subtitle;
        look.from = MatchingLook::color(from);
        look.to = MatchingLook::color(to);
        look.size = QSize(182, 56);
        look.shadow = MatchingLook::withAlpha(look.from, 0.25);
        return new GradientCard(look, this);
    };
    auto* cards = new QHBoxLayout;
    cards->setSpacing(16);
    cards->addStretch(1);
    auto* viewer = small("photo.on.rectangle.angled", QStringLiteral("뷰어"), QStringLiteral("사진 선별 · 분류 · 내보내기"),
                         "blue", "indigo");
    viewer->setObjectName(QStringLiteral("viewerCard"));
    connect(viewer, &QAbstractButton::clicked, this, &StartupView::openViewer);
    cards->addWidget(viewer);
    auto* tether = small("cable.connector", QStringLiteral("테더링"), QStringLiteral("카메라 연결 · 실시간 촬영"), "orange",
                         "red");
    tether->setObjectName(QStringLiteral("tetheringCard"));
    connect(tether, &QAbstractButton::clicked, this, &StartupView::openTethering);
    cards->addWidget(tether);
    cards->addStretch(1);
    col->addLayout(cards);
    col->addStretch(1);
}

QString StartupView::versionText() const {
    return QStringLiteral("v") + hooks_.version;
}

QString StartupView::lastFolderOrDesktop(PhotoStore& store) {
    // A folder that is there but cannot be read is still opened: the loading asks for its volume.
    // A file in its place is no folder to open.
    auto existingFolder = [](const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); };
    if (store.services().resolveBookmark) {
        if (const auto path = store.services().resolveBookmark(QStringLiteral("lastFolder")); path && existingFolder(*path))
            return *path;
    }
    if (const auto path = store.defaults().string(QString::fromLatin1(PhotoStore::lastFolderKey));
        path && existingFolder(*path))
        return *path;
    return desktopFolder();
}

QString StartupView::desktopFolder() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QFileInfo info(desktop);
    return !desktop.isEmpty() && info.isDir() && info.isReadable() ? desktop : QDir::homePath();
}

void StartupView::openViewer() {
    // The request comes first: the main layout takes it as it comes on screen.
    store_.shouldOpenFolderBrowser = true;
    store_.startupMode = StartupMode::viewer;
    // "시작 시 마지막 폴더 자동 열기" off: the last folder is not brought back, here either.
    store_.loadFolder(StoreSettings::autoOpensLastFolder(store_.defaults()) ? lastFolderOrDesktop(store_) : desktopFolder(), true);
}

void StartupView::openTethering() {
    store_.startupMode = StartupMode::tethering;
}

void StartupView::openFileSync() {
    if (popup_) return;
    popup_ = new FileSyncPopupView(this);
    popup_->setAttribute(Qt::WA_DeleteOnClose);
    connect(popup_, &FileSyncPopupView::importRequested, this, &StartupView::importKorvanelFile);
    connect(popup_, &FileSyncPopupView::matchCopyRequested, this, &StartupView::performRawMatch);
    popup_->open();
}

void StartupView::importKorvanelFile() {
    using MatchingLook::PanelKind;
    if (popup_) popup_->close();
    QPointer<StartupView> self(this);
    MatchingLook::askForPath(
        window(), QStringLiteral("korvanelFilePanel"), PanelKind::file, QStringLiteral(".korvanel 파일 선택"),
        QStringLiteral(".korvanel 파일을 선택하세요"), QStringLiteral("Korvanel (*.korvanel)"),
        [self](std::optional<QString> file) {
            if (!self || !file) return;
            MatchingLook::askForPath(
                self->window(), QStringLiteral("korvanelFolderPanel"), PanelKind::folder, QStringLiteral("RAW 폴더 선택"),
                QStringLiteral("셀렉을 적용할 RAW/JPG 파일이 있는 폴더를 선택하세요"), {},
                [self, file = *file](std::optional<QString> folder) {
                    if (!self || !folder) return;
                    PhotoStore& store = self->store_;
                    const StartupHooks hooks = self->hooks_;
                    store.shouldOpenFolderBrowser = true;
                    store.startupMode = StartupMode::viewer;
                    if (!hooks.loadFolder || !hooks.importSelection) return;
                    QPointer<PhotoStore> weak(&store);
                    // Applied once the folder's list (with its saved marks) is in, not at a guess.
                    hooks.loadFolder(*folder, [weak, hooks, file] {
                        hooks.importSelection(file, [weak](bool ok) {
                            if (!weak) return;
                            if (!ok) weak->lastImportResult = nullptr;
                            weak->invalidateFilterCache();
                            weak->showImportResult = true;
                        });
                    });
                });
        });
}

void StartupView::performRawMatch() {
    using MatchingLook::PanelKind;
    if (popup_) popup_->close();
    QPointer<StartupView> self(this);
    MatchingLook::askForPath(
        window(), QStringLiteral("jpgFolderPanel"), PanelKind::folder, QStringLiteral("JPG 폴더 선택"),
        QStringLiteral("JPG 파일이 있는 폴더를 선택하세요"), {}, [self](std::optional<QString> jpg) {
            if (!self || !jpg) return;
            MatchingLook::askForPath(
                self->window(), QStringLiteral("rawFolderPanel"), PanelKind::folder, QStringLiteral("RAW 폴더 선택"),
                QStringLiteral("매칭할 RAW 파일이 있는 폴더를 선택하세요"), {}, [self, jpg = *jpg](std::optional<QString> raw) {
                    if (!self || !raw) return;
                    MatchingLook::askForPath(
                        self->window(), QStringLiteral("destinationFolderPanel"), PanelKind::folder,
                        QStringLiteral("저장할 폴더 선택"), QStringLiteral("매칭된 파일을 복사할 폴더를 선택하세요"), {},
                        [self, jpg, raw = *raw](std::optional<QString> destination) {
                            if (self && destination) self->runMatchCopy(jpg, raw, *destination);
                        });
                });
        });
}

void StartupView::runMatchCopy(const QString& jpg, const QString& raw, const QString& destination) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    progress_ = new QProgressDialog(QStringLiteral("JPG, RAW 매칭 복사 중..."), QStringLiteral("취소"), 0, 0, window());
    progress_->setObjectName(QStringLiteral("matchCopyProgress"));
    progress_->setWindowModality(Qt::WindowModal);
    progress_->setMinimumDuration(300);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    connect(progress_, &QProgressDialog::canceled, this, [cancel] { cancel->store(true); });
    QPointer<StartupView> self(this);
    QPointer<QProgressDialog> bar = progress_;
    ConcurrentQueue::global(Qos::userInitiated).async([self, bar, cancel, jpg, raw, destination] {
        const RawMatchResult result = MatchCopyService::perform(
            jpg, raw, destination,
            [bar](int done, int total) {
                MainQueue::async([bar, done, total] {
                    if (!bar) return;
                    bar->setMaximum(total);
                    bar->setValue(done);
                    bar->setLabelText(QStringLiteral("JPG, RAW 매칭 복사 중... %1/%2").arg(done).arg(total));
                });
            },
            cancel.get());
        MainQueue::async([self, bar, result] {
            if (bar) bar->deleteLater();
            if (self) self->showResult(result);
        });
    });
}

void StartupView::showResult(const RawMatchResult& result) {
    rawMatchResult_ = result;
    if (resultSheet_) resultSheet_->close();
    resultSheet_ = new RawMatchResultView(rawMatchResult_, hooks_.openFolder, window());
    resultSheet_->setAttribute(Qt::WA_DeleteOnClose);
    resultSheet_->open();
}

void StartupView::hideEvent(QHideEvent* e) {
    // The screen's sheets and its last result live only while it is shown.
    QWidget::hideEvent(e);
    if (e->spontaneous()) return;
    if (popup_) popup_->close();
    if (resultSheet_) resultSheet_->close();
    rawMatchResult_ = RawMatchResult{};
}
