#include "settings/SettingsView.h"

#include "model/Icons.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/CacheSettingsTab.h"
#include "settings/ExportSettingsTab.h"
#include "settings/GeneralSettingsTab.h"
#include "settings/PerformanceOptimizeTab.h"
#include "settings/PreviewSettingsTab.h"
#include "settings/SettingsKeys.h"
#include "settings/ShortcutsSettingsTab.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

SettingsView::SettingsView(PhotoStore& store, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QStringLiteral("설정"));
    setFixedSize(550, 520);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    tabs_ = new QTabWidget(this);
    const auto addTab = [this](QWidget* tab, const char* symbol, const QString& title) {
        tabs_->addTab(tab, Icons::icon(QString::fromLatin1(symbol), Icons::role(QPalette::WindowText), 14), title);
    };
    addTab(new GeneralSettingsTab(tabs_), "gear", QStringLiteral("일반"));
    addTab(new PreviewSettingsTab(tabs_), "photo", QStringLiteral("미리보기"));
    addTab(new ExportSettingsTab(tabs_), "square.and.arrow.up", QStringLiteral("내보내기"));
    addTab(new CacheSettingsTab(tabs_), "internaldrive", QStringLiteral("캐시"));
    addTab(new PerformanceOptimizeTab(store, tabs_), "bolt.circle", QStringLiteral("성능 최적화"));
    addTab(new ShortcutsSettingsTab(tabs_), "keyboard", QStringLiteral("단축키"));
    col->addWidget(tabs_, 1);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    col->addWidget(line);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(20, 10, 20, 10);
    reset_ = new QPushButton(QStringLiteral("되돌리기"), this);
    reset_->setObjectName(QStringLiteral("resetTab"));
    reset_->setToolTip(QStringLiteral("현재 탭 설정을 기본값으로 초기화"));
    reset_->setAutoDefault(false);
    apply_ = new QPushButton(this);
    apply_->setObjectName(QStringLiteral("applySettings"));
    apply_->setAutoDefault(false);
    bar->addWidget(reset_);
    bar->addStretch(1);
    bar->addWidget(apply_);
    col->addLayout(bar);
    connect(reset_, &QPushButton::clicked, this, &SettingsView::resetTab);
    connect(apply_, &QPushButton::clicked, this, &SettingsView::applySettings);
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (!saved_) applySettings();
        });
    }
    // Any later write of a setting makes the window applicable again.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this] { setSaved(false); });
    setSaved(false);
}

void SettingsView::setSaved(bool saved) {
    saved_ = saved;
    apply_->setText(saved ? QStringLiteral("저장됨") : QStringLiteral("확인"));
    apply_->setEnabled(!saved);
}

void SettingsView::applySettings() {
    NotificationCenter::defaultCenter().post(QString::fromLatin1(SettingsKeys::settingsChanged));
    setSaved(true);
    // Closes this window by its own handle, whatever its title.
    QPointer<SettingsView> self(this);
    QTimer::singleShot(closeDelayMs, this, [self] {
        if (self) self->close();
    });
}

void SettingsView::resetTab() {
    NotificationCenter::defaultCenter().post(QString::fromLatin1(SettingsKeys::settingsResetTab));
    setSaved(false);
}
