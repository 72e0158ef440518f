#include "app/RangeFilterDialog.h"

#include "app/RangeFilter.h"
#include "app/ShellTexts.h"
#include "app/ShellTheme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

RangeFilterDialog::RangeFilterDialog(std::optional<qint64> min, std::optional<qint64> max, int photoCount,
                                     QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("파일 번호 범위 필터"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 18, 20, 16);
    col->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("파일 번호 범위 필터"), this);
    title->setFont(ShellTheme::font(14, QFont::Bold));
    col->addWidget(title);
    auto* info = new QLabel(QStringLiteral("파일명의 마지막 숫자를 기준으로 필터링합니다.\n예: DSC01234.ARW → 1234.\n비워두면 제한 없음."),
                            this);
    info->setFont(ShellTheme::font(12));
    col->addWidget(info);

    auto* accessory = new QWidget(this);
    accessory->setFixedWidth(240);
    auto* grid = new QVBoxLayout(accessory);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    auto* fields = new QHBoxLayout;
    fields->setSpacing(0);
    min_ = new QLineEdit(RangeFilter::fieldText(min), accessory);
    min_->setPlaceholderText(QStringLiteral("최소 (예: 1000)"));
    min_->setFixedWidth(100);
    auto* tilde = new QLabel(QStringLiteral("~"), accessory);
    tilde->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tilde->setFixedWidth(20);
    max_ = new QLineEdit(RangeFilter::fieldText(max), accessory);
    max_->setPlaceholderText(QStringLiteral("최대 (예: 1500)"));
    max_->setFixedWidth(100);
    fields->addWidget(min_);
    fields->addSpacing(10);
    fields->addWidget(tilde);
    fields->addSpacing(10);
    fields->addWidget(max_);
    grid->addLayout(fields);
    count_ = new QLabel(ShellTexts::rangeCountLine(photoCount), accessory);
    count_->setFont(ShellTheme::font(10));
    count_->setStyleSheet(QStringLiteral("color: %1;").arg(ShellTheme::textSecondary().name(QColor::HexArgb)));
    grid->addWidget(count_);
    col->addWidget(accessory);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("취소"), this);
    clear_ = new QPushButton(QStringLiteral("해제"), this);
    apply_ = new QPushButton(QStringLiteral("적용"), this);
    apply_->setDefault(true);
    apply_->setAutoDefault(true);
    clear_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    buttons->addWidget(clear_);
    buttons->addWidget(apply_);
    col->addLayout(buttons);
    connect(apply_, &QPushButton::clicked, this, [this] {
        choice_ = Choice::apply;
        accept();
    });
    connect(clear_, &QPushButton::clicked, this, [this] {
        choice_ = Choice::clear;
        accept();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        choice_ = Choice::cancel;
        reject();
    });
}

RangeFilterDialog::Result RangeFilterDialog::result() const {
    switch (choice_) {
    case Choice::apply:
        return {true, RangeFilter::parseBound(min_->text()), RangeFilter::parseBound(max_->text())};
    case Choice::clear:
        return {true, std::nullopt, std::nullopt};
    case Choice::cancel:
        break;
    }
    return {};
}
