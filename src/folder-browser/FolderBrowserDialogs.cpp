#include "folder-browser/FolderBrowserDialogs.h"

#include "model/AppTheme.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace FolderBrowserDialogs {

namespace {

// An alert with a message, an informative line, a text field and buttons, the first the default.
class TextAlert : public QDialog {
public:
    TextAlert(const QString& message, const QString& informative, QWidget* parent) : QDialog(parent) {
        setWindowTitle(message);
        setModal(true);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(20, 18, 20, 16);
        col->setSpacing(10);
        auto* title = new QLabel(message, this);
        title->setFont(AppTheme::systemFont(14, QFont::Bold));
        col->addWidget(title);
        auto* info = new QLabel(informative, this);
        info->setFont(AppTheme::systemFont(12));
        info->setWordWrap(true);
        col->addWidget(info);
        field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("alertField"));
        field->setFixedSize(300, 24);
        col->addWidget(field);
        buttons = new QHBoxLayout;
        buttons->addStretch(1);
        col->addLayout(buttons);
    }
    QPushButton* addButton(const QString& text, int code) {
        auto* b = new QPushButton(text, this);
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, code] { done(code); });
        return b;
    }
    QLineEdit* field = nullptr;

private:
    QHBoxLayout* buttons = nullptr;
};

}  // namespace

std::optional<QString> askNewFolderName(QWidget* parent) {
    TextAlert alert(QStringLiteral("새 폴더 만들기"), QStringLiteral("폴더 이름을 입력하세요"), parent);
    alert.field->setPlaceholderText(QStringLiteral("새 폴더"));
    QPushButton* create = alert.addButton(QStringLiteral("만들기"), 1);
    alert.addButton(QStringLiteral("취소"), 0);
    create->setDefault(true);
    alert.field->setFocus();
    if (alert.exec() != 1) return std::nullopt;
    return alert.field->text();
}

NicknameAnswer askNickname(const QString& current, const QString& placeholder, QWidget* parent) {
    TextAlert alert(QStringLiteral("즐겨찾기 표시 이름 변경"),
                    QStringLiteral("표시할 이름을 입력하세요 (실제 폴더 이름은 변경되지 않습니다)"), parent);
    alert.field->setText(current);
    alert.field->setPlaceholderText(placeholder);
    QPushButton* change = alert.addButton(QStringLiteral("변경"), 1);
    alert.addButton(QStringLiteral("취소"), 0);
    alert.addButton(QStringLiteral("원래 이름으로"), 2);
    change->setDefault(true);
    alert.field->setFocus();
    alert.field->selectAll();
    switch (alert.exec()) {
    case 1: return {NicknameChoice::change, alert.field->text()};
    case 2: return {NicknameChoice::restore, {}};
    default: return {NicknameChoice::cancel, {}};
    }
}

bool confirmEject(const QString& name, QWidget* parent) {
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("디스크 추출"));
    box.setText(QStringLiteral("디스크 추출"));
    box.setInformativeText(QStringLiteral("'") + name + QStringLiteral("' 볼륨을 추출하시겠습니까?"));
    QPushButton* eject = box.addButton(QStringLiteral("추출"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == eject;
}

void showEjectResult(const QString& message, QWidget* parent) {
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("디스크 추출 결과"));
    box.setText(QStringLiteral("디스크 추출 결과"));
    box.setInformativeText(message);
    box.addButton(QStringLiteral("확인"), QMessageBox::AcceptRole);
    box.exec();
}

}  // namespace FolderBrowserDialogs
