#include "settings/GeneralSettingsTab.h"

#include "platform/UserDefaults.h"
#include "selection/SelectionBackupImportDialog.h"
#include "settings/SettingsHooks.h"
#include "settings/SettingsKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

using namespace SettingsBinding;

GeneralSettingsTab::GeneralSettingsTab(QWidget* parent) : SettingsTab(true, parent) {
    QVBoxLayout* page = scrollPage(this);
    page->addWidget(title(QStringLiteral("일반 설정"), this));
    page->addWidget(caption(QStringLiteral("앱의 기본 동작과 외관을 설정합니다."), this));
    QVBoxLayout* col = nullptr;
    page->addWidget(group(QString(), &col, this));
    QWidget* box = col->parentWidget();
    const QString secondary = SettingsBinding::secondary;
    auto visibleWhile = [](QWidget* w, const QString& key, bool fallback) {
        watch(w, {key}, [w, key, fallback] { w->setVisible(SettingsKeys::boolValue(UserDefaults::standard(), key, fallback)); });
    };

    col->addWidget(checkBox(QStringLiteral("시작 시 마지막 폴더 자동 열기"), QStringLiteral("autoOpenLastFolder"), true, box));
    col->addWidget(checkBox(QStringLiteral("파일 확장자 배지 표시 (JPG, R+J, RAW 등)"), QStringLiteral("showFileTypeBadge"), true, box));
    col->addWidget(checkBox(QStringLiteral("파일명에 확장자 표시 (IMG_9741.JPG)"), QStringLiteral("showFileExtension"), true, box));
    col->addWidget(divider(box));
    col->addWidget(checkBox(QStringLiteral("JPG+RAW 매칭을 파일번호 기반으로 (편집 접미사 무시)"), QStringLiteral("matchByFileNumber"), false, box));
    QLabel* matchNote = note(QStringLiteral("예: IMG_1234_LR.jpg ↔ IMG_1234.ARW 자동 매칭. 다음 폴더 로드부터 적용됩니다."), 10, secondary, box);
    visibleWhile(matchNote, QStringLiteral("matchByFileNumber"), false);
    col->addWidget(matchNote);
    col->addWidget(divider(box));
    QCheckBox* deleteOriginal =
        checkBox(QStringLiteral("Backspace 키로 원본 파일 삭제 (휴지통)"), QStringLiteral("deleteOriginalFile"), false, box);
    watch(deleteOriginal, {QStringLiteral("deleteOriginalFile")}, [deleteOriginal] {
        deleteOriginal->setStyleSheet(deleteOriginal->isChecked() ? QStringLiteral("color: #ff3b30;") : QString());
    });
    col->addWidget(deleteOriginal);
    QLabel* deleteNote = note(QStringLiteral("⚠️ 주의: Backspace 키를 누르면 원본 파일이 휴지통으로 이동됩니다. 실수로 삭제할 수 있으니 주의하세요."),
                              10, QStringLiteral("#ff3b30"), box);
    visibleWhile(deleteNote, QStringLiteral("deleteOriginalFile"), false);
    col->addWidget(deleteNote);
    // Unset, a photo goes to the Trash without a question: the box shows it so.
    col->addWidget(checkBox(QStringLiteral("삭제 시 확인 대화상자 건너뛰기 (빠른 워크플로우)"), QStringLiteral("skipDeleteConfirm"), true, box));
    QLabel* skipNote = note(QStringLiteral("확인 없이 바로 휴지통으로 이동합니다. Ctrl+Z 로 되돌릴 수 있습니다."), 10, secondary, box);
    visibleWhile(skipNote, QStringLiteral("skipDeleteConfirm"), true);
    col->addWidget(skipNote);
    col->addWidget(divider(box));
    col->addWidget(labeledRow(QStringLiteral("프로그램 시작 시 윈도우 크기"),
                              choice(QStringLiteral("windowStartSize"), QStringLiteral("default"),
                                     {{QStringLiteral("기본"), QStringLiteral("default")},
                                      {QStringLiteral("최대화"), QStringLiteral("maximized")},
                                      {QStringLiteral("마지막 크기"), QStringLiteral("lastSize")}},
                                     box),
                              box));
    col->addWidget(divider(box));
    col->addWidget(labeledRow(QStringLiteral("언어 설정"),
                              choice(QStringLiteral("appLanguage"), QStringLiteral("ko"),
                                     {{QStringLiteral("한국어"), QStringLiteral("ko")}, {QStringLiteral("English"), QStringLiteral("en")}}, box),
                              box));
    col->addWidget(divider(box));
    col->addWidget(labeledRow(QStringLiteral("다크 모드"),
                              choice(QStringLiteral("appearance"), QStringLiteral("system"),
                                     {{QStringLiteral("시스템"), QStringLiteral("system")},
                                      {QStringLiteral("항상 다크"), QStringLiteral("dark")},
                                      {QStringLiteral("항상 라이트"), QStringLiteral("light")}},
                                     box),
                              box));
    col->addWidget(divider(box));
    col->addWidget(labeledRow(QStringLiteral("UI 크기"),
                              choice(QStringLiteral("uiScale"), 1.0,
                                     {{QStringLiteral("자동"), 0.0},
                                      {QStringLiteral("85% (작게)"), 0.85},
                                      {QStringLiteral("100% (기본)"), 1.0},
                                      {QStringLiteral("115%"), 1.15},
                                      {QStringLiteral("130% (크게)"), 1.3},
                                      {QStringLiteral("150% (최대)"), 1.5}},
                                     box),
                              box));
    col->addWidget(note(QStringLiteral("변경 후 앱을 재시작해야 적용됩니다."), 11, secondary, box));
    col->addWidget(divider(box));
    col->addWidget(checkBox(QStringLiteral("알림 표시 (내보내기 완료, 분석 완료 등)"), QStringLiteral("showNotifications"), true, box));
    col->addWidget(divider(box));
    col->addWidget(checkBox(QStringLiteral("종료 시 별점/셀렉 자동 저장"), QStringLiteral("autoSaveOnExit"), true, box));
    col->addWidget(divider(box));
    QCheckBox* backup = checkBox(QStringLiteral("메모리카드 자동 백업"), QStringLiteral("autoBackupEnabled"), false, box);
    col->addWidget(backup);
    col->addWidget(note(QStringLiteral("메모리카드(SD/CF) 연결 시 자동으로 백업 폴더를 묻고 복사합니다"), 11, secondary, box));
    // Monitoring follows the stored value at once, whether the toggle or a reset wrote it.
    auto lastBackup = std::make_shared<bool>(SettingsKeys::boolValue(UserDefaults::standard(), QStringLiteral("autoBackupEnabled"), false));
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [lastBackup](const QString& key) {
        if (key != QLatin1String("autoBackupEnabled")) return;
        const bool on = UserDefaults::standard().boolValue(key);
        if (on == *lastBackup) return;
        *lastBackup = on;
        const SettingsHooks& hooks = SettingsHooks::shared();
        if (on && hooks.startMemoryCardMonitoring) hooks.startMemoryCardMonitoring();
        if (!on && hooks.stopMemoryCardMonitoring) hooks.stopMemoryCardMonitoring();
    });
    col->addWidget(divider(box));
    auto* heading = new QLabel(QStringLiteral("셀렉 백업 파일 불러오기"), box);
    QFont f = heading->font();
    f.setPointSize(12);
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    col->addWidget(heading);
    col->addWidget(note(QStringLiteral("폴더 안의 .korvanel_selection.json 파일을 선택해 별점/SP/컬러라벨을 복원합니다"), 11, secondary, box));
    auto* import = new QPushButton(QStringLiteral("셀렉 백업 가져오기..."), box);
    import->setObjectName(QStringLiteral("importSelectionBackup"));
    connect(import, &QPushButton::clicked, this, [this] { SelectionBackupImport::importSelectionBackup(this); });
    col->addWidget(import, 0, Qt::AlignLeft);
    page->addWidget(buildGoogleDriveGroup());
    page->addStretch(1);
}

QWidget* GeneralSettingsTab::buildGoogleDriveGroup() {
    QVBoxLayout* col = nullptr;
    QGroupBox* group = SettingsBinding::group(QStringLiteral("Google Drive"), &col, this);
    group->setObjectName(QStringLiteral("googleDriveGroup"));
    const QString secondary = SettingsBinding::secondary;
    QLabel* how = note(QStringLiteral("G셀렉, 클라이언트 셀렉, Drive에서 가져오기, 로그 업로드는 Google 로그인이 필요합니다. "
                                      "Google Cloud 콘솔(console.cloud.google.com)에서 프로젝트를 만들고 Google Drive API를 "
                                      "사용 설정한 뒤, ‘API 및 서비스 → 사용자 인증 정보’에서 유형이 ‘데스크톱 앱’인 "
                                      "OAuth 클라이언트 ID를 만들어 그 ID와 보안 비밀번호를 아래에 넣으세요."),
                       11, secondary, group);
    how->setObjectName(QStringLiteral("googleOAuthHelp"));
    col->addWidget(how);
    QLineEdit* id = lineEdit(QStringLiteral("googleOAuthClientID"),
                             QStringLiteral("123456789012-abc….apps.googleusercontent.com"), group);
    id->setMinimumWidth(320);
    col->addWidget(labeledRow(QStringLiteral("클라이언트 ID"), id, group));

    // The secret is never shown or written to the settings file: the field only takes a new one.
    QLineEdit* secret = textField(group);
    secret->setObjectName(QStringLiteral("googleOAuthClientSecret"));
    secret->setEchoMode(QLineEdit::Password);
    secret->setMinimumWidth(220);
    auto* forget = new QPushButton(QStringLiteral("삭제"), group);
    forget->setObjectName(QStringLiteral("forgetGoogleClientSecret"));
    auto* secretRow = new QWidget(group);
    auto* h = new QHBoxLayout(secretRow);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(secret, 1);
    h->addWidget(forget);
    col->addWidget(labeledRow(QStringLiteral("클라이언트 보안 비밀번호"), secretRow, group));
    QLabel* state = note(QString(), 10, secondary, group);
    state->setObjectName(QStringLiteral("googleOAuthSecretState"));
    col->addWidget(state);

    const auto refresh = [secret, forget, state] {
        const SettingsHooks& hooks = SettingsHooks::shared();
        const bool stored = hooks.hasGoogleClientSecret && hooks.hasGoogleClientSecret();
        secret->setPlaceholderText(stored ? QStringLiteral("저장됨 — 바꾸려면 새로 입력") : QStringLiteral("데스크톱 앱 클라이언트의 보안 비밀번호"));
        forget->setEnabled(stored);
        state->setText(QStringLiteral("보안 비밀번호는 시스템 키체인에만 저장되며 설정 파일에는 남지 않습니다."));
    };
    refresh();
    // The secret last refused: leaving the field with it unchanged does not ask again, Return does.
    auto refused = std::make_shared<QString>();
    const auto store = [this, secret, state, refresh, refused](const QString& value) {
        const SettingsHooks& hooks = SettingsHooks::shared();
        QString why;
        const bool ok = hooks.saveGoogleClientSecret && hooks.saveGoogleClientSecret(value, &why);
        refresh();
        if (!ok) {
            // What was typed stays, for a second try once the keychain is put right.
            *refused = value;
            state->setText(QStringLiteral("보안 비밀번호를 시스템 키체인에 저장하지 못했습니다") +
                           (why.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + why));
            hooks.message(this, QStringLiteral("Google Drive"), state->text());
            return;
        }
        refused->clear();
        secret->clear();
    };
    connect(secret, &QLineEdit::editingFinished, this, [secret, store, refused] {
        const QString value = secret->text().trimmed();
        if (value.isEmpty() || (value == *refused && !secret->hasFocus())) return;
        store(value);
    });
    connect(forget, &QPushButton::clicked, this, [store] { store(QString()); });
    return group;
}

void GeneralSettingsTab::resetToDefaults() {
    UserDefaults& d = UserDefaults::standard();
    d.setBool(QStringLiteral("autoOpenLastFolder"), true);
    d.setBool(QStringLiteral("showFileTypeBadge"), true);
    d.setBool(QStringLiteral("showFileExtension"), true);
    d.setBool(QStringLiteral("deleteOriginalFile"), false);
    d.setString(QStringLiteral("windowStartSize"), QStringLiteral("default"));
    d.setString(QStringLiteral("appLanguage"), QStringLiteral("ko"));
    d.setString(QStringLiteral("appearance"), QStringLiteral("system"));
    d.setBool(QStringLiteral("showNotifications"), true);
    d.setBool(QStringLiteral("autoSaveOnExit"), true);
    d.setBool(QStringLiteral("autoBackupEnabled"), false);
}
