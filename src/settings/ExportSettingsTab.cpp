#include "settings/ExportSettingsTab.h"

#include "platform/UserDefaults.h"
#include "settings/SettingsHooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace SettingsBinding;

QString ExportSettingsTab::displayPath(const QString& stored, const QString& home) {
    if (stored.isEmpty()) return QStringLiteral("선택 안 됨");
    if (stored == home) return QStringLiteral("~");
    if (stored.startsWith(home + QLatin1Char('/'))) return QStringLiteral("~") + stored.mid(home.size());
    return stored;
}

ExportSettingsTab::ExportSettingsTab(QWidget* parent) : SettingsTab(true, parent) {
    QVBoxLayout* page = scrollPage(this);
    page->addWidget(title(QStringLiteral("내보내기 설정"), this));
    page->addWidget(caption(QStringLiteral("사진/영상 내보내기의 기본 동작을 설정합니다."), this));
    QVBoxLayout* col = nullptr;
    page->addWidget(group(QString(), &col, this));
    QWidget* box = col->parentWidget();

    auto* row = new QWidget(box);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new QLabel(QStringLiteral("기본 내보내기 폴더"), row));
    h->addStretch(1);
    path_ = note(QString(), 12, SettingsBinding::secondary, row);
    path_->setWordWrap(false);
    path_->setObjectName(QStringLiteral("exportPath"));
    h->addWidget(path_);
    auto* choose = new QPushButton(QStringLiteral("폴더 선택"), row);
    choose->setObjectName(QStringLiteral("chooseExportFolder"));
    connect(choose, &QPushButton::clicked, this, &ExportSettingsTab::selectExportFolder);
    h->addWidget(choose);
    col->addWidget(row);
    watch(path_, {QStringLiteral("defaultExportPath")}, [this] {
        const QString full = displayPath(UserDefaults::standard().string(QStringLiteral("defaultExportPath")).value_or(QString()),
                                         QDir::homePath());
        path_->setToolTip(full);
        path_->setText(path_->fontMetrics().elidedText(full, Qt::ElideMiddle, 220));
    });
    col->addWidget(divider(box));
    // Opens the exported files in the external photo editor chosen for RAW files.
    col->addWidget(checkBox(QStringLiteral("외부 편집기 자동 실행"), QStringLiteral("autoLaunchLightroom"), false, box));
    col->addWidget(divider(box));
    col->addWidget(checkBox(QStringLiteral("XMP 사이드카 생성"), QStringLiteral("createXMPSidecar"), true, box));
    col->addWidget(divider(box));
    col->addWidget(checkBox(QStringLiteral("내보내기 후 파일 관리자 열기"), QStringLiteral("openFinderAfterExport"), true, box));
    col->addWidget(divider(box));
    col->addWidget(labeledRow(QStringLiteral("내보내기 시 하위 폴더 구조"),
                              choice(QStringLiteral("exportFolderStructure"), QStringLiteral("rawOnly"),
                                     {{QStringLiteral("RAW만"), QStringLiteral("rawOnly")},
                                      {QStringLiteral("RAW+JPG 분리"), QStringLiteral("separated")},
                                      {QStringLiteral("통합"), QStringLiteral("combined")}},
                                     box),
                              box));
    page->addStretch(1);
}

void ExportSettingsTab::selectExportFolder() {
    const std::optional<QString> folder = SettingsHooks::shared().pickFolder(this, QStringLiteral("기본 내보내기 폴더를 선택하세요"));
    if (folder && !folder->isEmpty()) UserDefaults::standard().setString(QStringLiteral("defaultExportPath"), *folder);
}

void ExportSettingsTab::resetToDefaults() {
    UserDefaults& d = UserDefaults::standard();
    d.setString(QStringLiteral("defaultExportPath"), QString());
    d.setBool(QStringLiteral("autoLaunchLightroom"), false);
    d.setBool(QStringLiteral("createXMPSidecar"), true);
    d.setBool(QStringLiteral("openFinderAfterExport"), true);
    d.setString(QStringLiteral("exportFolderStructure"), QStringLiteral("rawOnly"));
}
