#include "input/OpenWithChooserDialog.h"

#include "input/OpenWith.h"
#include "input/RawEditorLauncher.h"
#include "platform/UserDefaults.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

std::optional<QString> OpenWithChooserDialog::chooseApplicationFile(QWidget* parent, const QString& title) {
    QString start = QStringLiteral("/usr/share/applications");
    if (const QStringList dirs = OpenWith::applicationDirs(); !dirs.isEmpty())
        for (const QString& d : dirs)
            if (QFileInfo(d).isDir()) {
                start = d;
                break;
            }
    const QString file = QFileDialog::getOpenFileName(parent, title, start,
                                                      QStringLiteral("응용 프로그램 (*.desktop);;모든 파일 (*)"));
    if (file.isEmpty()) return std::nullopt;
    return file;
}

OpenWithChooserDialog::OpenWithChooserDialog(UserDefaults& defaults, QWidget* parent)
    : QDialog(parent), defaults_(defaults) {
    setWindowTitle(QStringLiteral("RAW 편집기"));
    auto* col = new QVBoxLayout(this);
    col->addWidget(new QLabel(QStringLiteral("RAW 파일을 열 프로그램"), this));
    current_ = new QLabel(this);
    current_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(current_);
    auto* row = new QHBoxLayout;
    choose_ = new QPushButton(QStringLiteral("선택..."), this);
    clear_ = new QPushButton(QStringLiteral("지우기"), this);
    row->addWidget(choose_);
    row->addWidget(clear_);
    row->addStretch(1);
    col->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    col->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    pickFile = [this] { return chooseApplicationFile(this, QStringLiteral("RAW 편집기 선택")); };
    connect(choose_, &QPushButton::clicked, this, [this] {
        const auto file = pickFile ? pickFile() : std::nullopt;
        // Only something that can really be started is kept.
        if (file && OpenWith::applicationFromPath(*file)) RawEditorLauncher::setEditorPath(defaults_, *file);
        refresh();
    });
    connect(clear_, &QPushButton::clicked, this, [this] {
        RawEditorLauncher::setEditorPath(defaults_, std::nullopt);
        refresh();
    });
    refresh();
}

void OpenWithChooserDialog::refresh() {
    const auto path = RawEditorLauncher::editorPath(defaults_);
    if (!path) {
        current_->setText(QStringLiteral("설정되지 않음 (기본 앱으로 열기)"));
        clear_->setEnabled(false);
        return;
    }
    const auto app = OpenWith::applicationFromPath(*path);
    current_->setText(app ? app->name + QStringLiteral(" — ") + *path : *path);
    clear_->setEnabled(true);
}
