#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The sidebar's questions: the new-folder name, a favourite's display name, the eject
// confirmation and its result. Each is a modal dialog; the sidebar reaches them through Prompts
// so that a caller can answer in its place.
namespace FolderBrowserDialogs {

enum class NicknameChoice { change, cancel, restore };
struct NicknameAnswer {
    NicknameChoice choice = NicknameChoice::cancel;
    QString text;
};

// "새 폴더 만들기": the typed text, nothing when cancelled.
std::optional<QString> askNewFolderName(QWidget* parent);
// "즐겨찾기 표시 이름 변경" opened with `current` in the field and `placeholder` as hint.
NicknameAnswer askNickname(const QString& current, const QString& placeholder, QWidget* parent);
// "디스크 추출": true for "추출".
bool confirmEject(const QString& name, QWidget* parent);
// "디스크 추출 결과" with one "확인" button.
void showEjectResult(const QString& message, QWidget* parent);

struct Prompts {
    std::function<std::optional<QString>(QWidget*)> newFolderName = &askNewFolderName;
    std::function<NicknameAnswer(const QString&, const QString&, QWidget*)> nickname = &askNickname;
    std::function<bool(const QString&, QWidget*)> ejectConfirm = &confirmEject;
    std::function<void(const QString&, QWidget*)> ejectResult = &showEjectResult;
};

}  // namespace FolderBrowserDialogs
