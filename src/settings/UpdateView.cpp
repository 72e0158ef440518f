#include "settings/UpdateView.h"

#include "model/Icons.h"
#include "settings/SettingsBinding.h"
#include "settings/UpdateService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace SettingsBinding;

UpdateView::UpdateView(UpdateService& service, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("updateSheet"));
    setWindowTitle(QStringLiteral("업데이트"));
    setFixedWidth(360);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(20);
    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("updateSymbol"));
    Icons::setPixmap(symbol, QStringLiteral("arrow.down.app.fill"), Icons::role(QPalette::Highlight), 40);
    col->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* head = new QLabel(QStringLiteral("새로운 버전이 있습니다!"), this);
    head->setAlignment(Qt::AlignHCenter);
    head->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 13pt;"));
    col->addWidget(head);
    auto* versions = new QHBoxLayout;
    versions->setSpacing(16);
    versions->addStretch(1);
    auto versionBox = [this, versions](const QString& caption, const QString& value, const QString& style, const char* name) {
        auto* box = new QVBoxLayout;
        box->setSpacing(2);
        auto* c = note(caption, 10, SettingsBinding::secondary, this);
        c->setAlignment(Qt::AlignHCenter);
        auto* v = new QLabel(QStringLiteral("v") + value, this);
        v->setObjectName(QString::fromLatin1(name));
        v->setAlignment(Qt::AlignHCenter);
        v->setStyleSheet(QStringLiteral("font-family: monospace; ") + style);
        box->addWidget(c);
        box->addWidget(v);
        versions->addLayout(box);
    };
    versionBox(QStringLiteral("현재 버전"), service.currentVersion, QStringLiteral("font-weight: 500;"), "currentVersion");
    versions->addWidget(new QLabel(QStringLiteral("→"), this));
    versionBox(QStringLiteral("최신 버전"), service.latestVersion, QStringLiteral("font-weight: bold; color: palette(link);"), "latestVersion");
    versions->addStretch(1);
    col->addLayout(versions);
    if (!service.releaseNotes.isEmpty()) {
        auto* heading = new QLabel(QStringLiteral("변경 사항"), this);
        heading->setStyleSheet(QStringLiteral("font-weight: 600;"));
        col->addWidget(heading);
        // Plain text as received: markup is shown, never rendered.
        auto* notes = new QPlainTextEdit(service.releaseNotes, this);
        notes->setObjectName(QStringLiteral("releaseNotes"));
        notes->setReadOnly(true);
        notes->setMaximumHeight(150);
        col->addWidget(notes);
    }
    auto* download = new QPushButton(QStringLiteral("다운로드"), this);
    download->setObjectName(QStringLiteral("download"));
    download->setDefault(true);
    download->setEnabled(service.downloadURL.has_value());
    connect(download, &QPushButton::clicked, this, [&service] { service.openDownloadPage(); });
    col->addWidget(download);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* later = new QPushButton(QStringLiteral("나중에"), this);
    later->setObjectName(QStringLiteral("later"));
    connect(later, &QPushButton::clicked, this, [&service] { service.laterPressed(); });
    row->addWidget(later);
    row->addStretch(1);
    auto* skip = new QPushButton(QStringLiteral("이 버전 건너뛰기"), this);
    skip->setObjectName(QStringLiteral("skipVersion"));
    skip->setFlat(true);
    connect(skip, &QPushButton::clicked, this, [&service] { service.skipVersion(); });
    row->addWidget(skip);
    col->addLayout(row);
}
