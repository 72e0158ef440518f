#include "export/DuplicateAlertView.h"

#include "export/ExportWidgets.h"
#include "model/AppTheme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace ExportWidgets;

DuplicateAlertView::DuplicateAlertView(const QStringList& duplicateFiles, std::function<void()> onOverwrite,
                                       std::function<void()> onRename, std::function<void()> onSkip,
                                       std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent), duplicateFiles_(duplicateFiles), onCancel_(std::move(onCancel)) {
    setWindowTitle(QStringLiteral("중복 파일 발견"));
    setFixedWidth(480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(symbol(QStringLiteral("exclamationmark.triangle.fill"), orange(), 18));
    header->addWidget(label(QStringLiteral("중복 파일 발견"), 14, QFont::Bold));
    header->addStretch(1);
    column->addLayout(header);

    QLabel* count = label(QStringLiteral("대상 폴더에 이미 존재하는 파일 %1개:").arg(duplicateFiles.size()), 12,
                          QFont::Normal, secondary(this));
    count->setObjectName(QStringLiteral("countLine"));
    column->addWidget(count);

    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("nameBox"));
    box->setStyleSheet(QStringLiteral("QFrame#nameBox { background: %1; border-radius: 6px; }").arg(rgba(orange(), 0.08)));
    auto* names = new QVBoxLayout(box);
    names->setContentsMargins(10, 8, 10, 8);
    names->setSpacing(3);
    const QFont mono = ExportWidgets::font(11, QFont::Normal, true);
    const int nameWidth = 480 - 40 - 20 - 20;
    for (int i = 0; i < std::min<int>(5, int(duplicateFiles.size())); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(symbol(QStringLiteral("doc.fill"), orange(), 10));
        auto* name = new QLabel(QFontMetrics(mono).elidedText(duplicateFiles.at(i), Qt::ElideMiddle, nameWidth));
        name->setObjectName(QStringLiteral("duplicateName"));
        name->setToolTip(duplicateFiles.at(i));
        name->setFont(mono);
        row->addWidget(name, 1);
        names->addLayout(row);
    }
    if (duplicateFiles.size() > 5) {
        QLabel* more = label(QStringLiteral("... 외 %1개").arg(duplicateFiles.size() - 5), 11, QFont::Normal, secondary(this));
        more->setObjectName(QStringLiteral("moreLine"));
        more->setContentsMargins(16, 0, 0, 0);
        names->addWidget(more);
    }
    column->addWidget(box);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* close = new QPushButton(QStringLiteral("닫기"));
    close->setFixedSize(80, 30);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &DuplicateAlertView::reject);
    buttons->addWidget(close);
    buttons->addStretch(1);
    auto* skip = new QPushButton(QStringLiteral("건너뛰기"));
    skip->setFixedSize(80, 30);
    skip->setAutoDefault(false);
    connect(skip, &QPushButton::clicked, this, [this, onSkip] { choose(onSkip); });
    buttons->addWidget(skip);
    auto* rename = new QPushButton(QStringLiteral("이름 변경하여 내보내기"));
    rename->setFixedHeight(30);
    rename->setAutoDefault(false);
    connect(rename, &QPushButton::clicked, this, [this, onRename] { choose(onRename); });
    buttons->addWidget(rename);
    auto* overwrite = new QPushButton(QStringLiteral("덮어쓰기"));
    overwrite->setFixedSize(80, 30);
    overwrite->setAutoDefault(false);
    overwrite->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; font-weight: 600; }")
                                 .arg(rgba(AppTheme::underWhite(orange()), 1.0)));
    connect(overwrite, &QPushButton::clicked, this, [this, onOverwrite] { choose(onOverwrite); });
    buttons->addWidget(overwrite);
    column->addLayout(buttons);
}

void DuplicateAlertView::choose(const std::function<void()>& action) {
    answered_ = true;
    accept();
    if (action)
        action();
}

void DuplicateAlertView::reject() {
    const bool first = !answered_;
    answered_ = true;
    QDialog::reject();
    if (first && onCancel_)
        onCancel_();
}
