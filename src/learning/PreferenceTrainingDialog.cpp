#include "learning/PreferenceTrainingDialog.h"

#include "selection/SelectionEventRecorder.h"

#include "learning/LearningSheetWidgets.h"
#include "model/AppTheme.h"
#include "platform/ByteSize.h"
#include "model/Icons.h"
#include "platform/AtomicFile.h"
#include "platform/SystemError.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"

#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace {

using LearningSheet::divider;
using LearningSheet::mono;
using LearningSheet::text;

QLabel* caption(const QString& s) {
    return text(s, 11, AppTheme::textSecondary(), QFont::Bold);
}

QFrame* panel(const QString& name, const char* tint) {
    auto* f = new QFrame;
    f->setObjectName(name);
    f->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 8px; }").arg(name, QLatin1String(tint)));
    return f;
}

void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Out of the tree at once, so nothing finds the old parts before they are deleted.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        if (QLayout* l = item->layout()) {
            clear(l);
            delete l;
            continue;
        }
        delete item;
    }
}

const QStringList imageExtensions{"jpg", "jpeg", "png", "heic", "tiff", "nef", "cr2", "cr3", "arw", "raf", "orf", "rw2", "dng"};

}  // namespace

QString PreferenceTrainingDialog::label(TrainingSource source) {
    switch (source) {
    case TrainingSource::currentFolderRated: return QStringLiteral("현재 폴더 ★4+ 셀렉본");
    case TrainingSource::selectFolder: return QStringLiteral("셀렉본 폴더 직접 선택...");
    case TrainingSource::eventStore: return QStringLiteral("이벤트 원장 전체 (SelectionEventStore)");
    }
    return {};
}

QString PreferenceTrainingDialog::byteFormat(qint64 bytes) {
    return ByteSize::text(bytes);
}

QString PreferenceTrainingDialog::timeAgo(const QDateTime& date, const QDateTime& now) {
    const qint64 seconds = date.secsTo(now);
    const qint64 a = std::abs(seconds);
    const QString suffix = seconds >= 0 ? QStringLiteral(" 전") : QStringLiteral(" 후");
    if (a < 60) return seconds == 0 ? QStringLiteral("지금") : QStringLiteral("%1초").arg(a) + suffix;
    if (a < 3600) return QStringLiteral("%1분").arg(a / 60) + suffix;
    if (a < 86400) return QStringLiteral("%1시간").arg(a / 3600) + suffix;
    if (a < 7 * 86400) return QStringLiteral("%1일").arg(a / 86400) + suffix;
    if (a < 30 * 86400) return QStringLiteral("%1주").arg(a / (7 * 86400)) + suffix;
    if (a < 365 * 86400) return QStringLiteral("%1개월").arg(a / (30 * 86400)) + suffix;
    return QStringLiteral("%1년").arg(a / (365 * 86400)) + suffix;
}

QStringList PreferenceTrainingDialog::collectImages(const QString& folder, int cap) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext() && out.size() < cap) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isHidden() || !info.isFile()) continue;
        if (imageExtensions.contains(info.suffix().toLower())) out.append(path);
    }
    return out;
}

PreferenceTrainingDialog::PreferenceTrainingDialog(PhotoStore& store, QWidget* parent) : QDialog(parent), store_(store) {
    setObjectName(QStringLiteral("PreferenceTrainingDialog"));
    setWindowTitle(QStringLiteral("내 취향 학습"));
    setFixedWidth(560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    column->addLayout(LearningSheet::header(this, QStringLiteral("brain.head.profile"), 18,
                                            text(QStringLiteral("내 취향 학습 (AI 셀렉 프로필)"), 15, {}, QFont::Bold)));
    column->addWidget(divider());

    profileBox_ = panel(QStringLiteral("profileBox"), "rgba(152,152,157,0.07)");
    profileLayout_ = new QVBoxLayout(profileBox_);
    column->addWidget(profileBox_);
    statsBox_ = panel(QStringLiteral("ledgerBox"), "rgba(10,132,255,0.06)");
    statsLayout_ = new QVBoxLayout(statsBox_);
    column->addWidget(statsBox_);

    column->addWidget(caption(QStringLiteral("학습 데이터 소스")));
    for (TrainingSource s : {TrainingSource::currentFolderRated, TrainingSource::selectFolder, TrainingSource::eventStore}) {
        auto* row = new QPushButton;
        row->setObjectName(QStringLiteral("source%1").arg(int(s)));
        row->setFlat(true);
        row->setStyleSheet(QStringLiteral("text-align: left; padding: 2px;"));
        connect(row, &QPushButton::clicked, this, [this, s] { setTrainingSource(s); });
        column->addWidget(row);
        sourceRows_.append(row);
    }
    column->addWidget(divider());

    auto* exchange = new QHBoxLayout;
    exchange->addWidget(text(QStringLiteral("협업:"), 12, {}, QFont::DemiBold));
    auto* exportButton = new QPushButton(QStringLiteral("프로필 export..."));
    connect(exportButton, &QPushButton::clicked, this, &PreferenceTrainingDialog::exportProfile);
    exchange->addWidget(exportButton);
    auto* importButton = new QPushButton(QStringLiteral("다른 사람 프로필 import..."));
    connect(importButton, &QPushButton::clicked, this, &PreferenceTrainingDialog::importProfile);
    exchange->addWidget(importButton);
    exchange->addStretch(1);
    column->addLayout(exchange);

    progressRow_ = new SheetProgressRow(mono(QString(), 11));
    column->addWidget(progressRow_);
    message_ = text(QString(), 12, {}, QFont::Medium);
    message_->setObjectName(QStringLiteral("resultMessage"));
    message_->setWordWrap(true);
    column->addWidget(message_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("닫기"));
    connect(done, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(done);
    start_ = new QPushButton;
    start_->setObjectName(QStringLiteral("start"));
    start_->setDefault(true);
    connect(start_, &QPushButton::clicked, this, &PreferenceTrainingDialog::runTraining);
    buttons->addWidget(start_);
    column->addLayout(buttons);

    refreshStats();
}

void PreferenceTrainingDialog::refreshStats() {
    stats_ = SelectionEventStore::shared().stats();
    refresh();
}

void PreferenceTrainingDialog::setTrainingSource(TrainingSource source) {
    source_ = source;
    refresh();
}

void PreferenceTrainingDialog::setMessage(const QString& message) {
    resultMessage_ = message;
    refresh();
}

void PreferenceTrainingDialog::refresh() {
    clear(profileLayout_);
    profileLayout_->addWidget(caption(QStringLiteral("현재 프로필")));
    const UserPreferenceProfile p = UserPreferenceService::shared().profile();
    auto* row = new QHBoxLayout;
    const bool active = p.positiveCount >= 30;
    const QColor keepColour = active ? AppTheme::systemGreen() : AppTheme::textSecondary();
    auto* keepIcon = new QLabel;
    Icons::setPixmap(keepIcon, active ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), Icons::themed(keepColour), 12);
    row->addWidget(keepIcon);
    QLabel* keep = text(QStringLiteral("셀렉본 %1장").arg(p.positiveCount), 12, keepColour);
    keep->setObjectName(QStringLiteral("positiveCount"));
    row->addWidget(keep);
    row->addSpacing(12);
    auto* rejectIcon = new QLabel;
    Icons::setPixmap(rejectIcon, QStringLiteral("circle"), Icons::themed(AppTheme::textSecondary()), 12);
    row->addWidget(rejectIcon);
    QLabel* reject = text(QStringLiteral("탈락본 %1장").arg(p.negativeCount), 12, AppTheme::textSecondary());
    reject->setObjectName(QStringLiteral("negativeCount"));
    row->addWidget(reject);
    row->addStretch(1);
    if (p.updatedAt > UserPreferenceProfile::distantPast()) {
        QLabel* last = text(QStringLiteral("최종 학습: ") + timeAgo(p.updatedAt), 12, AppTheme::textSecondary());
        last->setObjectName(QStringLiteral("lastTrained"));
        row->addWidget(last);
    }
    profileLayout_->addLayout(row);

    clear(statsLayout_);
    auto* head = new QHBoxLayout;
    head->addWidget(caption(QStringLiteral("누적 학습 데이터 (전체 기간)")));
    head->addStretch(1);
    auto* reload = new QToolButton;
    reload->setObjectName(QStringLiteral("refreshStats"));
    reload->setAutoRaise(true);
    reload->setToolTip(QStringLiteral("통계 새로고침"));
    reload->setIcon(Icons::icon(QStringLiteral("arrow.clockwise"), Icons::themed(AppTheme::textSecondary()), 12));
    if (reload->icon().isNull()) reload->setText(QStringLiteral("↻"));
    connect(reload, &QToolButton::clicked, this, [this] { MainQueue::async(this, [this] { refreshStats(); }); });
    head->addWidget(reload);
    statsLayout_->addLayout(head);
    auto* blocks = new QHBoxLayout;
    auto block = [&](const QString& title, const QString& value, QColor colour, const QString& name) {
        auto* v = new QVBoxLayout;
        v->setSpacing(2);
        v->addWidget(text(title, 10, AppTheme::textSecondary()));
        QLabel* l = mono(value, 15, colour, QFont::Bold);
        l->setObjectName(name);
        v->addWidget(l);
        blocks->addLayout(v);
    };
    block(QStringLiteral("총 이벤트"), QString::number(stats_.totalEvents), {}, QStringLiteral("totalEvents"));
    block(QStringLiteral("고유 사진"), QString::number(stats_.uniquePhotos), {}, QStringLiteral("uniquePhotos"));
    block(QStringLiteral("positive"), QString::number(stats_.positives), AppTheme::systemGreen(), QStringLiteral("positives"));
    block(QStringLiteral("negative"), QString::number(stats_.negatives), AppTheme::error(), QStringLiteral("negatives"));
    block(QStringLiteral("DB 크기"), byteFormat(stats_.dbSizeBytes), {}, QStringLiteral("dbSize"));
    blocks->addStretch(1);
    statsLayout_->addLayout(blocks);
    if (!stats_.byKind.isEmpty()) {
        QList<QPair<QString, int>> kinds;
        for (auto it = stats_.byKind.cbegin(); it != stats_.byKind.cend(); ++it) kinds.append({it.key(), it.value()});
        std::stable_sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        QStringList parts;
        for (const auto& [kind, count] : kinds) parts.append(QStringLiteral("%1 %2").arg(kind).arg(count));
        auto* kindRow = new QHBoxLayout;
        kindRow->addWidget(text(QStringLiteral("종류별:"), 10, AppTheme::textSecondary()));
        QLabel* l = mono(parts.join(QStringLiteral("  ")), 10);
        l->setObjectName(QStringLiteral("byKind"));
        kindRow->addWidget(l);
        kindRow->addStretch(1);
        statsLayout_->addLayout(kindRow);
    }
    if (stats_.firstEventAt && stats_.lastEventAt) {
        QLabel* span = text(QStringLiteral("기간: %1 ~ %2")
                                .arg(stats_.firstEventAt->toLocalTime().toString(QStringLiteral("yyyy.MM.dd")),
                                     stats_.lastEventAt->toLocalTime().toString(QStringLiteral("yyyy.MM.dd"))),
                            10, AppTheme::textSecondary());
        span->setObjectName(QStringLiteral("period"));
        statsLayout_->addWidget(span);
    }

    for (int i = 0; i < sourceRows_.size(); ++i) {
        const TrainingSource s = TrainingSource(i);
        QString label = PreferenceTrainingDialog::label(s);
        if (s == TrainingSource::eventStore)
            label += QStringLiteral("  (+%1 / \u2212%2)").arg(stats_.positives).arg(stats_.negatives);
        sourceRows_[i]->setText(label);
        sourceRows_[i]->setIcon(Icons::icon(s == source_ ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle"),
                                            Icons::themed(s == source_ ? AppTheme::accent() : AppTheme::textSecondary()), 12));
        sourceRows_[i]->setProperty("chosen", s == source_);
    }

    progressRow_->setVisible(training_);
    progressRow_->setProgress(progressDone_, progressTotal_);
    message_->setVisible(!training_ && !resultMessage_.isEmpty());
    message_->setText(resultMessage_);
    message_->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::systemGreen().name()));
    start_->setText(training_ ? QStringLiteral("학습 중...") : QStringLiteral("학습 시작"));
    start_->setEnabled(!training_);
}

void PreferenceTrainingDialog::runTraining() {
    training_ = true;
    resultMessage_.clear();
    refresh();
    switch (source_) {
    case TrainingSource::currentFolderRated: {
        QStringList positives, negatives;
        for (const PhotoItem& p : store_.photos()) {
            if (p.isFolder || p.isParentFolder) continue;
            if (p.rating >= 4) positives.append(p.jpgURL);
            else if (p.rating == 1 || p.rating == 2) negatives.append(p.jpgURL);
        }
        runTrain(positives, negatives);
        break;
    }
    case TrainingSource::selectFolder: {
        auto* dialog = new QFileDialog(this, QStringLiteral("셀렉본이 들어있는 폴더를 선택하세요 (이 폴더의 모든 사진이 positive 샘플이 됩니다)"),
                                       PhotoStore::dialogStartFolder(store_.defaults()));
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& folder) { trainFromFolder(folder); });
        connect(dialog, &QFileDialog::rejected, this, [this] {
            training_ = false;
            refresh();
        });
        dialog->open();
        break;
    }
    case TrainingSource::eventStore: {
        const QStringList positives = SelectionEventStore::shared().queryPolarity(true, 10000);
        const QStringList negatives = SelectionEventStore::shared().queryPolarity(false, 10000);
        runTrain(positives, negatives);
        break;
    }
    }
}

void PreferenceTrainingDialog::trainFromFolder(const QString& folder) {
    training_ = true;
    resultMessage_.clear();
    refresh();
    QPointer<PreferenceTrainingDialog> self(this);
    ConcurrentQueue::global(Qos::userInitiated).async([self, folder] {
        const QStringList images = collectImages(folder);
        MainQueue::async([self, images] {
            if (self) self->runTrain(images, {});
        });
    });
}

void PreferenceTrainingDialog::runTrain(const QStringList& positives, const QStringList& negatives) {
    if (positives.isEmpty()) {
        training_ = false;
        setMessage(QStringLiteral("⚠️ 학습할 positive 샘플이 없습니다."));
        return;
    }
    progressTotal_ = int(positives.size() + negatives.size());
    progressDone_ = 0;
    refresh();
    QPointer<PreferenceTrainingDialog> self(this);
    UserPreferenceService::shared().train(
        positives, negatives,
        [self](int done, int) {
            if (!self) return;
            self->progressDone_ = std::max(self->progressDone_, done);
            self->refresh();
        },
        [self](UserPreferenceService::TrainOutcome outcome) {
            if (!self) return;
            self->training_ = false;
            self->stats_ = SelectionEventStore::shared().stats();
            self->setMessage(outcome.changed
                                 ? QStringLiteral("✅ 학습 완료 — positive %1장 / negative %2장")
                                       .arg(outcome.profile.positiveCount)
                                       .arg(outcome.profile.negativeCount)
                                 : QStringLiteral("⚠️ 이미지 임베딩을 만들 수 없어 프로필을 바꾸지 않았습니다"));
        });
}

void PreferenceTrainingDialog::exportTo(const QString& path) {
    if (const AtomicFile::Result written = AtomicFile::write(path, UserPreferenceService::shared().profile().toJson());
        !written) {
        setMessage(QStringLiteral("❌ export 실패: ") + SystemError::text(written.error));
        return;
    }
    setMessage(QStringLiteral("✅ export 완료: ") + QFileInfo(path).fileName());
}

void PreferenceTrainingDialog::importFrom(const QString& path, UserPreferenceService::MergeStrategy strategy) {
    const std::optional<QString> error = UserPreferenceService::shared().importProfile(path, strategy);
    setMessage(error ? QStringLiteral("❌ import 실패: ") + *error
                     : QStringLiteral("✅ import 완료 (%1)").arg(QFileInfo(path).fileName()));
}

void PreferenceTrainingDialog::exportProfile() {
    const QString proposed = QStringLiteral("korvanel_preference_%1.json")
                                 .arg(QString::number(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0, 'g', QLocale::FloatingPointShortest));
    auto* dialog = new QFileDialog(this, QString(), QDir::home().filePath(proposed), QStringLiteral("JSON (*.json)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { exportTo(path); });
    dialog->open();
}

void PreferenceTrainingDialog::importProfile() {
    auto* dialog = new QFileDialog(this, QStringLiteral("다른 사람 프로필 JSON 파일 선택"), QDir::homePath(),
                                   QStringLiteral("JSON (*.json)"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        QMessageBox box(this);
        box.setText(QStringLiteral("병합 전략 선택"));
        box.setInformativeText(QStringLiteral("상대방 프로필을 어떻게 가져올까요?"));
        QPushButton* average = box.addButton(QStringLiteral("50/50 평균 (기본)"), QMessageBox::AcceptRole);
        QPushButton* mine = box.addButton(QStringLiteral("내 프로필 70%"), QMessageBox::AcceptRole);
        QPushButton* replace = box.addButton(QStringLiteral("완전히 대체"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
        box.exec();
        if (box.clickedButton() == average) importFrom(path, UserPreferenceService::MergeStrategy::average());
        else if (box.clickedButton() == mine) importFrom(path, UserPreferenceService::MergeStrategy::weighted(0.7));
        else if (box.clickedButton() == replace) importFrom(path, UserPreferenceService::MergeStrategy::replace());
    });
    dialog->open();
}
