#include "matching/BreadcrumbPathView.h"

#include "matching/BreadcrumbPath.h"
#include "matching/MatchingLook.h"
#include "model/AppTheme.h"
#include "model/Icons.h"
#include "store/PhotoStore.h"
#include "store/TextCompare.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

BreadcrumbPathView::BreadcrumbPathView(PhotoStore& store, std::function<void(const QString&)> revealInFileManager,
                                       QWidget* parent)
    : QWidget(parent), store_(store), reveal_(std::move(revealInFileManager)) {
    setObjectName(QStringLiteral("breadcrumbPath"));
    home = QDir::homePath();
    userName = qEnvironmentVariable("USER");
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(2);
    connect(&store_, &PhotoStore::listChanged, this, [this] {
        if (store_.folderURL().value_or(QString()) != url_) rebuild();
    });
    rebuild();
}

void BreadcrumbPathView::rebuild() {
    while (QLayoutItem* item = row_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    url_ = store_.folderURL().value_or(QString());
    names_ = url_.isEmpty() ? QStringList() : BreadcrumbPath::components(url_, home);
    setToolTip(url_);
    const QFont regular = AppTheme::systemFont(AppTheme::fontSubhead(), QFont::Medium);
    const QFont last = AppTheme::systemFont(AppTheme::fontSubhead(), QFont::Bold);
    for (int i = 0; i < names_.size(); ++i) {
        if (i > 0) {
            auto* chevron = new QLabel(this);
            Icons::setPixmap(chevron, QStringLiteral("chevron.right"), Icons::themed(MatchingLook::withAlpha(MatchingLook::secondaryText(), 0.5)), 10);
            row_->addWidget(chevron);
        }
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("pathComponent%1").arg(i));
        // Plain text: a folder named "&x" shows as it is.
        button->setText(QString(names_[i]).replace(QLatin1Char('&'), QStringLiteral("&&")));
        button->setAutoRaise(true);
        const bool isLast = i == names_.size() - 1;
        button->setFont(isLast ? last : regular);
        // The folder names follow the light or dark appearance.
        AppTheme::followAppearance(button, [button, isLast] {
            const QColor c = isLast ? AppTheme::readable(QColor::fromRgbF(0.4f, 0.85f, 1.0f))
                                    : MatchingLook::secondaryText();
            button->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 0 1px; }")
                                      .arg(c.name(QColor::HexArgb)));
        });
        button->setToolTip(url_);
        connect(button, &QToolButton::clicked, this, [this, i] { openComponent(i); });
        row_->addWidget(button);
    }
}

void BreadcrumbPathView::openComponent(int index) {
    if (url_.isEmpty() || index < 0 || index >= names_.size()) return;
    const QString target = BreadcrumbPath::folderAt(url_, home, index);
    if (!BreadcrumbPath::isOpenable(target, userName)) return;
    store_.startupMode = StartupMode::viewer;
    store_.loadFolder(target, true);
}

void BreadcrumbPathView::copyPath() {
    if (url_.isEmpty()) return;
    QApplication::clipboard()->setText(url_);
    store_.showToastMessage(QStringLiteral("📋 경로 복사됨: ") + TextCompare::lastComponent(url_));
}

void BreadcrumbPathView::revealFolder() {
    if (!url_.isEmpty() && reveal_) reveal_(url_);
}

void BreadcrumbPathView::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("경로 복사"));
    Icons::setMenuSymbol(copy, QStringLiteral("doc.on.clipboard"));
    connect(copy, &QAction::triggered, this, &BreadcrumbPathView::copyPath);
    QAction* open = menu.addAction(QStringLiteral("파일 관리자에서 열기"));
    Icons::setMenuSymbol(open, QStringLiteral("folder"));
    connect(open, &QAction::triggered, this, &BreadcrumbPathView::revealFolder);
    menu.exec(e->globalPos());
}
