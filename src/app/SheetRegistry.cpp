#include "app/SheetRegistry.h"

#include "app/ShellTheme.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

SheetRegistry::SheetRegistry(QWidget* host, QObject* parent) : QObject(parent), host_(host) {}

void SheetRegistry::add(Entry entry) {
    for (Entry& e : entries_) {
        if (e.key == entry.key) {
            e = std::move(entry);
            return;
        }
    }
    entries_.append(std::move(entry));
}

void SheetRegistry::setFactory(const QString& key, Factory make) {
    for (Entry& e : entries_)
        if (e.key == key)
            e.make = std::move(make);
}

bool SheetRegistry::containsForTesting(const QString& key) const {
    for (const Entry& e : entries_)
        if (e.key == key)
            return true;
    return false;
}

QStringList SheetRegistry::keysForTesting() const {
    QStringList out;
    for (const Entry& e : entries_)
        out << e.key;
    return out;
}

void SheetRegistry::sync() {
    if (syncing_)
        return;
    syncing_ = true;
    if (current_) {
        // A flag dropped from outside closes its sheet.
        for (const Entry& e : entries_) {
            if (e.key == currentKey_ && e.isRaised && !e.isRaised()) {
                current_->done(QDialog::Rejected);
                break;
            }
        }
    }
    if (!current_) {
        for (int i = 0; i < entries_.size(); ++i) {
            if (entries_[i].isRaised && entries_[i].isRaised()) {
                open(i);
                break;
            }
        }
    }
    syncing_ = false;
}

void SheetRegistry::open(int index) {
    const Entry& e = entries_[index];
    QDialog* dialog = e.make ? e.make(host_) : nullptr;
    if (!dialog)
        dialog = makePlaceholder(e.title, host_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    current_ = dialog;
    currentKey_ = e.key;
    const QString key = e.key;
    connect(dialog, &QDialog::finished, this, [this, key](int) {
        for (const Entry& entry : entries_) {
            if (entry.key == key && entry.isRaised && entry.isRaised() && entry.lower)
                entry.lower();
        }
        if (currentKey_ == key) {
            current_ = nullptr;
            currentKey_.clear();
        }
        emit closed(key);
        // The next raised flag opens once this one is gone.
        QTimer::singleShot(0, this, &SheetRegistry::sync);
    });
    dialog->open();
    emit opened(key);
}

QDialog* SheetRegistry::makePlaceholder(const QString& title, QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(360);
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(10);
    auto* heading = new QLabel(title, dialog);
    heading->setFont(ShellTheme::font(15, QFont::Bold));
    col->addWidget(heading);
    auto* body = new QLabel(QStringLiteral("준비 중"), dialog);
    body->setObjectName(QStringLiteral("placeholderText"));
    body->setFont(ShellTheme::font(13));
    body->setStyleSheet(QStringLiteral("color: %1;").arg(ShellTheme::textSecondary().name(QColor::HexArgb)));
    col->addWidget(body);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("닫기"), dialog);
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(close);
    col->addLayout(row);
    return dialog;
}

QDialog* SheetRegistry::showPlaceholder(const QString& title, QWidget* parent) {
    QDialog* dialog = makePlaceholder(title, parent ? parent->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    return dialog;
}
