#include "settings/CacheSettingsTab.h"

#include "model/AppTheme.h"
#include "model/ExifService.h"
#include "model/Icons.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "settings/CacheSizes.h"
#include "settings/SettingsHooks.h"
#include "settings/SettingsKeys.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailCache.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

using namespace SettingsBinding;

QString CacheSettingsTab::defaultCachePath() { return AppPaths::cacheDir(); }

QString CacheSettingsTab::effectiveCachePath() {
    const QString custom = UserDefaults::standard().string(QStringLiteral("customCachePath")).value_or(QString());
    return custom.isEmpty() ? defaultCachePath() : custom;
}

CacheSettingsTab::CacheSettingsTab(QWidget* parent) : SettingsTab(true, parent) {
    const QString secondary = SettingsBinding::secondary;
    QVBoxLayout* page = scrollPage(this, 16);

    QVBoxLayout* status = nullptr;
    page->addWidget(group(QStringLiteral("캐시 현황"), &status, this, 8));
    QWidget* sbox = status->parentWidget();
    auto sizeRow = [&](const QString& label, const char* name, bool bold, const char* symbol, const QColor& tint) {
        auto* row = new QWidget(sbox);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* icon = new QLabel(row);
        icon->setObjectName(QString::fromLatin1(name) + QStringLiteral("Icon"));
        icon->setFixedWidth(20);
        Icons::setPixmap(icon, QString::fromLatin1(symbol), Icons::themed(tint), bold ? 14 : 12);
        h->addWidget(icon);
        auto* l = new QLabel(label, row);
        auto* value = new QLabel(QStringLiteral("계산 중..."), row);
        value->setObjectName(QString::fromLatin1(name));
        QFont mono = value->font();
        mono.setFamily(QStringLiteral("monospace"));
        mono.setBold(bold);
        value->setFont(mono);
        if (bold) {
            QFont f = l->font();
            f.setBold(true);
            l->setFont(f);
        }
        h->addWidget(l);
        h->addStretch(1);
        h->addWidget(value);
        status->addWidget(row);
        return value;
    };
    thumb_ = sizeRow(QStringLiteral("썸네일 캐시"), "thumbCacheSize", false, "photo.stack", QColor(0x0a, 0x84, 0xff));
    preview_ = sizeRow(QStringLiteral("미리보기 캐시"), "previewCacheSize", false, "eye", QColor(0x30, 0xd1, 0x58));
    log_ = sizeRow(QStringLiteral("로그"), "logCacheSize", false, "doc.text", QColor(0x8e, 0x8e, 0x93));
    status->addWidget(divider(sbox));
    total_ = sizeRow(QStringLiteral("총 캐시 용량"), "totalCacheSize", true, "internaldrive", palette().color(QPalette::Highlight));

    QVBoxLayout* limit = nullptr;
    page->addWidget(group(QStringLiteral("캐시 크기 제한"), &limit, this, 10));
    QWidget* lbox = limit->parentWidget();
    auto* limitRow = new QWidget(lbox);
    auto* lh = new QHBoxLayout(limitRow);
    lh->setContentsMargins(0, 0, 0, 0);
    auto* limitLabel = new QLabel(QStringLiteral("썸네일 캐시 최대"), limitRow);
    limitLabel->setFixedWidth(130);
    lh->addWidget(limitLabel);
    lh->addWidget(slider(QStringLiteral("thumbnailCacheMaxGB"), SettingsKeys::thumbnailCacheMaxGBDefault, 0, 20, 0.5, limitRow), 1);
    auto* limitValue = new QLabel(limitRow);
    limitValue->setObjectName(QStringLiteral("thumbnailCacheMaxValue"));
    limitValue->setFixedWidth(60);
    limitValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lh->addWidget(limitValue);
    limit->addWidget(limitRow);
    QLabel* limitNote = note(QString(), 11, SettingsBinding::secondary, lbox);
    limitNote->setObjectName(QStringLiteral("thumbnailCacheMaxNote"));
    limit->addWidget(limitNote);
    watch(lbox, {QStringLiteral("thumbnailCacheMaxGB")}, [limitValue, limitNote] {
        const double v = SettingsKeys::doubleValue(UserDefaults::standard(), QStringLiteral("thumbnailCacheMaxGB"),
                                                   SettingsKeys::thumbnailCacheMaxGBDefault);
        const bool automatic = v == 0;
        limitValue->setText(automatic ? QStringLiteral("자동") : QString::asprintf("%.1f GB", v));
        limitValue->setStyleSheet(automatic ? QStringLiteral("color: #34c759;") : QString());
        limitNote->setText(automatic ? QStringLiteral("✓ 이 컴퓨터의 메모리에 맞춘 크기로 자동 관리합니다 (권장)")
                                     : QStringLiteral("⚠️ 설정한 용량 초과 시 오래된 항목부터 삭제. 디스크 여유가 충분하면 '자동' 권장"));
        limitNote->setStyleSheet(automatic ? QStringLiteral("color: rgba(52,199,89,217);") : QString());
    });

    QVBoxLayout* where = nullptr;
    page->addWidget(group(QStringLiteral("캐시 저장 위치"), &where, this, 10));
    QWidget* wbox = where->parentWidget();
    auto* pathRow = new QWidget(wbox);
    pathRow->setObjectName(QStringLiteral("cachePathRow"));
    pathRow->setStyleSheet(QStringLiteral("#cachePathRow { background: rgba(128,128,128,26); border-radius: 4px; }"));
    auto* ph = new QHBoxLayout(pathRow);
    ph->setContentsMargins(6, 6, 6, 6);
    auto* folderSymbol = new QLabel(pathRow);
    folderSymbol->setObjectName(QStringLiteral("cachePathIcon"));
    Icons::setPixmap(folderSymbol, QStringLiteral("folder"), Icons::themed(AppTheme::textSecondary()), 12);
    ph->addWidget(folderSymbol);
    auto* pathLabel = new QLabel(pathRow);
    pathLabel->setObjectName(QStringLiteral("cachePath"));
    pathLabel->setStyleSheet(QStringLiteral("font-family: monospace;"));
    ph->addWidget(pathLabel, 1);
    where->addWidget(pathRow);
    auto* buttons = new QWidget(wbox);
    auto* bh = new QHBoxLayout(buttons);
    bh->setContentsMargins(0, 0, 0, 0);
    bh->setSpacing(8);
    auto* change = new QPushButton(QStringLiteral("위치 변경..."), buttons);
    change->setObjectName(QStringLiteral("changeCacheLocation"));
    auto* reset = new QPushButton(QStringLiteral("기본 위치로"), buttons);
    reset->setObjectName(QStringLiteral("defaultCacheLocation"));
    auto* open = new QPushButton(QStringLiteral("파일 관리자에서 열기"), buttons);
    open->setObjectName(QStringLiteral("openCacheLocation"));
    bh->addWidget(change);
    bh->addWidget(reset);
    bh->addWidget(open);
    bh->addStretch(1);
    where->addWidget(buttons);
    where->addWidget(note(QStringLiteral("변경 시 기존 캐시는 이동되지 않습니다"), 11, secondary, wbox));
    connect(change, &QPushButton::clicked, this, &CacheSettingsTab::chooseLocation);
    connect(reset, &QPushButton::clicked, this, [] { UserDefaults::standard().setString(QStringLiteral("customCachePath"), QString()); });
    connect(open, &QPushButton::clicked, this, &CacheSettingsTab::openLocation);
    watch(wbox, {QStringLiteral("customCachePath")}, [pathLabel, reset] {
        const QString path = effectiveCachePath();
        pathLabel->setToolTip(path);
        pathLabel->setText(pathLabel->fontMetrics().elidedText(path, Qt::ElideMiddle, 420));
        reset->setVisible(!UserDefaults::standard().string(QStringLiteral("customCachePath")).value_or(QString()).isEmpty());
    });

    QVBoxLayout* clear = nullptr;
    page->addWidget(group(QStringLiteral("캐시 삭제"), &clear, this, 10));
    QWidget* cbox = clear->parentWidget();
    auto* clearRow = new QWidget(cbox);
    auto* ch = new QHBoxLayout(clearRow);
    ch->setContentsMargins(0, 0, 0, 0);
    ch->setSpacing(10);
    const std::pair<QString, ClearType> kinds[] = {{QStringLiteral("썸네일"), ClearType::thumb},
                                                   {QStringLiteral("미리보기"), ClearType::preview},
                                                   {QStringLiteral("전체 삭제"), ClearType::all}};
    ch->addStretch(1);
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(kinds[i].first, clearRow);
        b->setObjectName(QStringLiteral("clear%1").arg(i));
        const bool all = kinds[i].second == ClearType::all;
        if (all) b->setStyleSheet(QStringLiteral("color: #ff3b30;"));
        b->setIcon(all ? Icons::icon(QStringLiteral("trash.fill"), QColor(0xff, 0x3b, 0x30), 14)
                       : Icons::icon(QStringLiteral("trash"), Icons::role(QPalette::ButtonText), 14));
        const ClearType type = kinds[i].second;
        connect(b, &QPushButton::clicked, this, [this, type] { clearCache(type); });
        ch->addWidget(b);
        clearButtons_[i] = b;
    }
    ch->addStretch(1);
    clear->addWidget(clearRow);
    clearingRow_ = new QWidget(cbox);
    auto* progress = new QHBoxLayout(clearingRow_);
    progress->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QProgressBar(clearingRow_);
    bar->setRange(0, 0);
    bar->setMaximumWidth(80);
    progress->addStretch(1);
    progress->addWidget(bar);
    progress->addWidget(new QLabel(QStringLiteral("삭제 중..."), clearingRow_));
    progress->addStretch(1);
    clearingRow_->hide();
    clear->addWidget(clearingRow_);
    clear->addWidget(note(QStringLiteral("삭제 후 다음 로딩 시 캐시가 다시 생성됩니다"), 11, secondary, cbox), 0, Qt::AlignHCenter);
    page->addStretch(1);
}

void CacheSettingsTab::showEvent(QShowEvent* e) {
    SettingsTab::showEvent(e);
    refreshCacheSizes();
}

void CacheSettingsTab::refreshCacheSizes() {
    ++measuring_;
    const int generation = measuring_;
    const QString thumbs = CacheSizes::thumbnailsFolder();
    const QString previews = CacheSizes::previewsFolder();
    const QString logs = CacheSizes::logsFolder();
    QPointer<CacheSettingsTab> self(this);
    ConcurrentQueue::global(Qos::utility).async([self, generation, thumbs, previews, logs] {
        const qint64 t = CacheSizes::folderSize(thumbs);
        const qint64 p = CacheSizes::folderSize(previews);
        const qint64 l = CacheSizes::folderSize(logs);
        MainQueue::async([self, generation, t, p, l] {
            if (!self || generation != self->measuring_) return;
            self->thumb_->setText(CacheSizes::formatBytes(t));
            self->preview_->setText(CacheSizes::formatBytes(p));
            self->log_->setText(CacheSizes::formatBytes(l));
            self->total_->setText(CacheSizes::formatBytes(t + p + l));
            emit self->sizesRefreshed();
        });
    });
}

void CacheSettingsTab::clearCache(ClearType type) {
    if (clearing_) return;
    clearing_ = true;
    for (QPushButton* b : clearButtons_) b->setEnabled(false);
    clearingRow_->show();
    QPointer<CacheSettingsTab> self(this);
    ConcurrentQueue::global(Qos::utility).async([self, type] {
        if (type != ClearType::preview) {
            DiskThumbnailCache::shared().clearAll();
            ThumbnailCache::shared().removeAll();
        }
        if (type != ClearType::thumb) {
            // The cache empties and re-creates its folder on its own queue, in that order.
            PreviewImageCache& previews = PreviewImageCache::shared();
            previews.clearCache();
            previews.waitForDiskWork();
        }
        if (type == ClearType::all) ExifService::clearCache();
        MainQueue::async([self] {
            if (!self) return;
            self->clearing_ = false;
            for (QPushButton* b : self->clearButtons_) b->setEnabled(true);
            self->clearingRow_->hide();
            self->refreshCacheSizes();
        });
    });
}

void CacheSettingsTab::chooseLocation() {
    const std::optional<QString> folder =
        SettingsHooks::shared().pickFolder(this, QStringLiteral("캐시 파일을 저장할 폴더를 선택하세요"));
    if (!folder || folder->isEmpty()) return;
    const QString path = QDir::cleanPath(*folder + QStringLiteral("/Korvanel"));
    QString why;
    if (!AppPaths::usableCacheFolder(path, &why)) {
        SettingsHooks::shared().message(this, QStringLiteral("캐시 위치"),
                                        QStringLiteral("이 폴더는 캐시 위치로 쓸 수 없습니다: ") + why + QStringLiteral("\n") + path);
        return;
    }
    UserDefaults::standard().setString(QStringLiteral("customCachePath"), path);
}

void CacheSettingsTab::openLocation() {
    const QString path = effectiveCachePath();
    if (!QFileInfo(path).isDir()) return;
    if (SettingsHooks::shared().openFolder) SettingsHooks::shared().openFolder(path);
}

void CacheSettingsTab::resetToDefaults() {
    // This tab's own reset value; the performance tab's reset sets the automatic cap.
    UserDefaults::standard().setDouble(QStringLiteral("thumbnailCacheMaxGB"), 2.0);
    UserDefaults::standard().setString(QStringLiteral("customCachePath"), QString());
}
