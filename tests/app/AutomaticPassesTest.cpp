// The tools that mark many photos at once, each run as a person runs it through the real window:
// the photographer's own marks stay (or an import asks first and replaces them only when told),
// the list, the sidecars (read with exiftool) and the selection file show the outcome, and Ctrl+Z
// pressed on the window after the sheet has closed takes the whole run back, in the list and in
// every store.
#include "ComposedApp.h"
#include "app/FilterControlsBar.h"
#include "app/SheetRegistry.h"
#include "app/ToolbarRow2Bar.h"
#include "app/ToolbarButtonsView.h"
#include "learning/BurstPickerDialog.h"
#include "learning/SmartSelectView.h"
#include "matching/MatchingView.h"
#include "selection/ExifTool.h"
#include "selection/KorvanelFileService.h"
#include "selection/SelectionBackupFile.h"
#include "selection/XMPService.h"
#include "smart-cull/BurstFolder.h"
#include "smart-cull/SmartCullService.h"
#include "smart-cull/SmartCullView.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

namespace {

bool waitForAutomaticPasses(const std::function<bool()>& condition, int ms = 20000) { return QTest::qWaitFor(condition, ms); }

struct Marks {
    int rating = 0;
    QString label;  // raw value; empty for none
    bool pick = false;
    friend bool operator==(const Marks&, const Marks&) = default;
};
using ShownByBase = QMap<QString, Marks>;  // base name -> marks

std::ostream& operator<<(std::ostream& out, const Marks& m) {
    return out << '(' << m.rating << ',' << (m.label.isEmpty() ? "-" : m.label.toStdString()) << ',' << m.pick << ')';
}

QString base(int i) { return QStringLiteral("IMG_%1").arg(i, 4, 10, QLatin1Char('0')); }

// The photographer's marks before any tool runs: a red label on the odd photos, two stars on the
// even ones. Every photo has one mark of its own and one empty, so a tool that keeps them still
// has something to fill, and one that overwrites them shows.
Marks own(int i) { return i % 2 ? Marks{0, rawValue(ColorLabel::red), false} : Marks{2, QString(), false}; }

// Answers the modal questions of a run as they come: a file panel gets `file`, the backup's
// confirmation is applied, the keep-or-replace question gets `answer` (its text is noted).
struct Answers {
    QString file;
    QString answer;
    QStringList questions;
    QTimer poll;
    Answers() {
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* panel = qobject_cast<QFileDialog*>(modal)) {
                ShellTest::chooseInPanel(panel, file);
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                if (box->objectName() == QStringLiteral("keepMarksQuestion")) questions << box->text();
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == answer || b->text() == QStringLiteral("적용")) {
                        b->click();
                        return;
                    }
            }
        });
        poll.start();
    }
};

struct Shoot {
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("Wedding"));
    int count = 0;
    Shoot() { count = int(BurstFolder::make(folder).size()); }
};

struct PassApp : ComposedApp {
    explicit PassApp(const QString& folder, int count) : ComposedApp(folder, count) {}

    ShownByBase shown() {
        ShownByBase out;
        for (const PhotoItem& p : store().photos())
            if (!p.isFolder && !p.isParentFolder)
                out.insert(QFileInfo(p.jpgURL).completeBaseName(),
                           {p.rating, p.colorLabel == ColorLabel::none ? QString() : rawValue(p.colorLabel), p.isSpacePicked});
        return out;
    }
    bool settled() { return waitForAutomaticPasses([&] { return parts.marksSettled(); }, 30000); }
    template <typename Sheet>
    Sheet* openFromMenu(const QString& item) {
        if (!ShellTest::chooseFromMenuBar(window, QStringLiteral("셀렉"), item)) return nullptr;
        Sheet* sheet = nullptr;
        if (!waitForAutomaticPasses([&] { return (sheet = qobject_cast<Sheet*>(window.sheets().currentDialog())) != nullptr; })) return nullptr;
        return QTest::qWaitForWindowExposed(sheet) ? sheet : nullptr;
    }
    // The open sheet closed with its own button.
    bool closeSheet() {
        QDialog* sheet = window.sheets().currentDialog();
        if (!sheet) return true;
        for (QAbstractButton* b : sheet->findChildren<QAbstractButton*>())
            if (b->isVisible() && (b->objectName() == QStringLiteral("closeButton") || b->text() == QStringLiteral("닫기") ||
                                   b->text() == QStringLiteral("취소") || b->text() == QStringLiteral("확인"))) {
                b->click();
                break;
            }
        return waitForAutomaticPasses([&] { return window.sheets().currentDialog() == nullptr; });
    }
};

template <typename T = QWidget>
T* visible(QWidget* root, const char* name) {
    T* found = nullptr;
    waitForAutomaticPasses([&] {
        for (T* c : root->findChildren<T*>(QString::fromLatin1(name)))
            if (c->isVisible()) found = c;
        return found != nullptr;
    }, 10000);
    return found;
}

bool click(QWidget* root, const char* name) {
    auto* b = visible<QAbstractButton>(root, name);
    if (b) b->click();
    return b != nullptr;
}

// The folder's selection file as plain JSON: base name -> marks.
ShownByBase selectionFile(const QString& folder) {
    QFile file(SelectionBackupFile::filePath(folder));
    ShownByBase out;
    if (!file.open(QIODevice::ReadOnly)) return out;
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject ratings = o.value(QStringLiteral("ratings")).toObject();
    const QJsonObject labels = o.value(QStringLiteral("colorLabels")).toObject();
    const QJsonObject picks = o.value(QStringLiteral("spPicks")).toObject();
    for (const QString& k : ratings.keys()) out[k].rating = ratings.value(k).toInt();
    for (const QString& k : labels.keys()) out[k].label = labels.value(k).toString();
    for (const QString& k : picks.keys()) out[k].pick = picks.value(k).toBool();
    return out;
}

// Every store says what the list shows.
void expectStored(const QString& folder, const ShownByBase& list, const char* when) {
    const auto onDisk = ExifTool::sidecarMarks(folder);
    const ShownByBase file = selectionFile(folder);
    for (auto it = list.cbegin(); it != list.cend(); ++it) {
        const Marks& m = *it;
        // A pick without a label is written as the label "Red".
        const QString label = !m.label.isEmpty()
                                  ? XMPService::labelText(fromRaw<ColorLabel>(m.label).value_or(ColorLabel::none)).value_or(QString())
                                  : m.pick ? QStringLiteral("Red") : QString();
        const auto sidecar = onDisk.value(it.key());
        EXPECT_EQ(sidecar.rating, m.rating) << when << ": sidecar rating of " << it.key().toStdString();
        EXPECT_EQ(sidecar.label, label) << when << ": sidecar label of " << it.key().toStdString();
        EXPECT_EQ(file.value(it.key()), m) << when << ": selection file entry of " << it.key().toStdString();
    }
}

// A tool run through its window; returns when it has ended and its sheet is closed.
struct Pass {
    const char* name;
    std::function<void(PassApp&, Answers&, const Shoot&)> run;
    // The keep-or-replace answer an import is given (empty: the tool asks nothing).
    QString answer;
};

std::ostream& operator<<(std::ostream& out, const Pass& p) { return out << p.name; }

void runSmartCull(PassApp& app, Answers&, const Shoot&) {
    SmartCullService::shared().clearGroups();
    auto* view = app.openFromMenu<SmartCullView>(QStringLiteral("스마트 컬링 (유사 그룹핑 → A컷 추천)..."));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(click(view, "startButton"));
    ASSERT_TRUE(waitForAutomaticPasses([&] { return visible(view, "groupResultView") != nullptr; }, 60000));
    EXPECT_TRUE(SmartCullService::shared().statusMessage().contains(QStringLiteral("이미 표시한")))
        << SmartCullService::shared().statusMessage().toStdString();
    // The result screen says so beside its figures.
    auto* line = visible<QLabel>(view, "statusLabel");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), SmartCullService::shared().statusMessage());
}

void runStyleRecommendation(PassApp& app, Answers&, const Shoot&) {
    auto* view = app.openFromMenu<SmartCullView>(QStringLiteral("스마트 컬링 (유사 그룹핑 → A컷 추천)..."));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(click(view, "modeStyle"));
    // Taught by the quiz: the first two of its photos.
    ASSERT_TRUE(click(view, "quizButton"));
    ASSERT_TRUE(waitForAutomaticPasses([&] { return view->findChildren<QPushButton*>("quizCell").size() == 6; }));
    view->findChildren<QPushButton*>("quizCell").at(0)->click();
    view->findChildren<QPushButton*>("quizCell").at(1)->click();
    ASSERT_TRUE(click(view, "quizFinish"));
    ASSERT_NE(visible(view, "styleReadyView"), nullptr);
    visible<QSlider>(view, "thresholdSlider")->setValue(8);  // 40 points: the most generous
    ASSERT_TRUE(click(view, "applyStyleButton"));
    ASSERT_NE(visible(view, "styleResultView"), nullptr);
}

void runBurstBestShot(PassApp& app, Answers&, const Shoot&) {
    auto* sheet = app.openFromMenu<BurstPickerDialog>(QStringLiteral("연사 베스트 자동 선별..."));
    ASSERT_NE(sheet, nullptr);
    sheet->findChild<QPushButton*>("start")->click();
    ASSERT_TRUE(waitForAutomaticPasses([&] { return !sheet->isProcessing() && !sheet->resultMessage().isEmpty(); }, 60000));
    EXPECT_TRUE(sheet->resultMessage().contains(QStringLiteral("이미 표시한"))) << sheet->resultMessage().toStdString();
}

void runSmartSelect(PassApp& app, Answers&, const Shoot&) {
    auto* sheet = app.openFromMenu<SmartSelectView>(QStringLiteral("스마트 셀렉..."));
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(click(sheet, "applyButton"));
}

void runNameMatching(PassApp& app, Answers&, const Shoot& shoot) {
    QAbstractButton* button = app.window.browsing()->row1()->matchingButton();
    QTest::mouseClick(button, Qt::LeftButton);
    MatchingView* view = nullptr;
    ASSERT_TRUE(waitForAutomaticPasses([&] { return (view = qobject_cast<MatchingView*>(app.window.sheets().currentDialog())) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    QStringList names;
    for (int i = 1; i <= shoot.count; ++i) names << base(i);
    auto* editor = view->findChild<QPlainTextEdit*>("filenameEditor");
    editor->setFocus();
    QTest::keyClicks(editor, names.join(QLatin1Char(' ')));
    QPushButton* run = nullptr;
    for (QPushButton* b : view->findChildren<QPushButton*>("runButton"))
        if (b->isVisible()) run = b;
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(waitForAutomaticPasses([&] { return run->isEnabled(); }));
    run->click();
    ASSERT_TRUE(waitForAutomaticPasses([&] { return view->resultMessage().has_value(); }));
}

// A client's exchange file rating every photo five stars, green.
QString clientFile(const Shoot& shoot) {
    KorvanelFileService::KorvanelFile file;
    file.sourceFolderName = QStringLiteral("Wedding");
    for (int i = 1; i <= shoot.count; ++i) {
        KorvanelFileService::KorvanelEntry e;
        e.name = base(i);
        e.rating = 5;
        e.colorLabel = rawValue(ColorLabel::green);
        file.files.append(e);
    }
    const QString path = shoot.dir.filePath(QStringLiteral("client_셀렉.korvanel"));
    EXPECT_TRUE(Fixtures::writeText(path, KorvanelFileService::encode(file)));
    return path;
}

void runSelectionImport(PassApp& app, Answers& answers, const Shoot& shoot) {
    const QString file = clientFile(shoot);
    app.window.chooseSelectionFile = [file] { return std::optional<QString>(file); };
    ASSERT_TRUE(ShellTest::chooseFromMenuBar(app.window, QStringLiteral("셀렉"), QStringLiteral("셀렉 가져오기...")));
    ASSERT_TRUE(waitForAutomaticPasses([&] { return app.window.sheets().currentKey() == QStringLiteral("showImportResult"); }));
    EXPECT_EQ(answers.questions, QStringList{QStringLiteral("이미 표시한 사진 %1장의 별점·라벨·픽이 바뀝니다").arg(shoot.count)});
}

// Another folder's selection backup with the same names, five stars and green everywhere.
void runBackupImport(PassApp& app, Answers& answers, const Shoot& shoot) {
    SelectionBackupFile::Marks marks;
    for (int i = 1; i <= shoot.count; ++i) {
        marks.ratings.insert(base(i), 5);
        marks.colorLabels.insert(base(i), rawValue(ColorLabel::green));
    }
    const QString elsewhere = shoot.dir.filePath(QStringLiteral("Elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(SelectionBackupFile::write(elsewhere, marks));
    answers.file = SelectionBackupFile::filePath(elsewhere);
    const ShownByBase before = app.shown();
    // 설정 › 일반 › "셀렉 백업 가져오기...".
    ASSERT_TRUE(ShellTest::chooseFromMenuBar(app.window, QStringLiteral("Korvanel"), QStringLiteral("설정...")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShellTest::settingsWindow(app.window) != nullptr; }, 30000));
    QWidget* settings = ShellTest::settingsWindow(app.window);
    auto* button = settings->findChild<QPushButton*>(QStringLiteral("importSelectionBackup"));
    ASSERT_NE(button, nullptr);
    button->click();
    const auto closeSettings = qScopeGuard([settings] { settings->close(); });
    ASSERT_TRUE(waitForAutomaticPasses([&] { return app.shown() != before; }));
    EXPECT_EQ(answers.questions, QStringList{QStringLiteral("이미 표시한 사진 %1장의 별점·라벨·픽이 바뀝니다").arg(shoot.count)});
}

// The photographer's marks, made by key and saved.
ShownByBase markAsThePhotographer(PassApp& app, const Shoot& shoot) {
    ShownByBase mine;
    for (int i = 1; i <= shoot.count; ++i) {
        const PhotoItem* p = nullptr;
        for (const PhotoItem& q : app.store().photos())
            if (QFileInfo(q.jpgURL).completeBaseName() == base(i)) p = &q;
        if (!p) {
            ADD_FAILURE() << base(i).toStdString() << " is not listed";
            return mine;
        }
        app.store().selectPhoto(p->id, false, false);
        app.press(i % 2 ? Qt::Key_6 : Qt::Key_2);
        mine.insert(base(i), own(i));
    }
    EXPECT_EQ(app.shown(), mine);
    EXPECT_TRUE(app.settled());
    expectStored(shoot.folder, mine, "before");
    return mine;
}

class AutomaticPasses : public ::testing::TestWithParam<Pass> {};

TEST_P(AutomaticPasses, KeepThePhotographersMarksAndCtrlZTakesTheRunBackEverywhere) {
    ASSERT_TRUE(ExifTool::available());
    const Pass& pass = GetParam();
    Shoot shoot;
    PassApp app(shoot.folder, shoot.count);
    const ShownByBase mine = markAsThePhotographer(app, shoot);
    if (::testing::Test::HasFatalFailure()) return;

    Answers answers;
    answers.answer = pass.answer;
    pass.run(app, answers, shoot);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(app.closeSheet());
    if (pass.answer.isEmpty()) {
        EXPECT_TRUE(answers.questions.isEmpty());
    }

    const ShownByBase after = app.shown();
    EXPECT_NE(after, mine) << "the run marked nothing";
    for (int i = 1; i <= shoot.count; ++i) {
        const Marks& m = after.value(base(i));
        if (pass.answer == QStringLiteral("모두 바꾸기")) {
            EXPECT_EQ(m, (Marks{5, rawValue(ColorLabel::green), false})) << base(i).toStdString();
        } else if (i % 2) {
            EXPECT_EQ(m.label, rawValue(ColorLabel::red)) << base(i).toStdString() << " lost its red label: " << m;
        } else {
            EXPECT_EQ(m.rating, 2) << base(i).toStdString() << " lost its two stars: " << m;
        }
    }
    ASSERT_TRUE(app.settled());
    expectStored(shoot.folder, after, "after the run");

    // Ctrl+Z on the window, the sheet closed: the whole run goes back, and nothing of the
    // photographer's with it.
    app.type(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(app.shown(), mine);
    EXPECT_EQ(app.toastsWith(QStringLiteral("되돌리기 완료")), 1) << app.toasts.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(app.settled());
    expectStored(shoot.folder, mine, "after undo");
}

INSTANTIATE_TEST_SUITE_P(
    , AutomaticPasses,
    ::testing::Values(Pass{"smartCull", runSmartCull, {}}, Pass{"styleRecommendation", runStyleRecommendation, {}},
                      Pass{"burstBestShot", runBurstBestShot, {}}, Pass{"smartSelect", runSmartSelect, {}},
                      Pass{"nameMatching", runNameMatching, {}},
                      Pass{"selectionImportKeepingMine", runSelectionImport, QStringLiteral("내 표시 유지")},
                      Pass{"selectionImportReplacing", runSelectionImport, QStringLiteral("모두 바꾸기")},
                      Pass{"backupImportKeepingMine", runBackupImport, QStringLiteral("내 표시 유지")},
                      Pass{"backupImportReplacing", runBackupImport, QStringLiteral("모두 바꾸기")}),
    [](const ::testing::TestParamInfo<Pass>& info) { return std::string(info.param.name); });

}  // namespace

// A tool that works on the whole folder while a filter shows part of it (the red photos): it marks
// hidden photos too, and Ctrl+Z still takes the whole run back, saying how many were hidden.
TEST(AutomaticPassesUnderAFilter, ARunIsTakenBackWholeAndTheHiddenPhotosAreCounted) {
    Shoot shoot;
    PassApp app(shoot.folder, shoot.count);
    const ShownByBase mine = markAsThePhotographer(app, shoot);
    if (::testing::Test::HasFatalFailure()) return;
    QTest::mouseClick(app.window.browsing()->row2()->filterControls()->labelButton(1), Qt::LeftButton);
    ASSERT_TRUE(waitForAutomaticPasses([&] {
        const QList<PhotoItem> shown = app.store().filteredPhotos();
        return std::count_if(shown.cbegin(), shown.cend(), [](const PhotoItem& p) { return !p.isFolder; }) == (shoot.count + 1) / 2;
    }));

    Answers answers;
    runBurstBestShot(app, answers, shoot);
    ASSERT_TRUE(app.closeSheet());
    int hidden = 0;
    const ShownByBase after = app.shown();
    for (int i = 2; i <= shoot.count; i += 2) hidden += after.value(base(i)) != mine.value(base(i));
    ASSERT_GT(hidden, 0) << "no best shot among the hidden photos";

    app.type(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(app.shown(), mine);
    EXPECT_EQ(app.toastsWith(QStringLiteral("연사 베스트 선별 되돌리기 완료 — 필터나 검색에 가려진 %1장 포함").arg(hidden)), 1)
        << app.toasts.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(app.settled());
    expectStored(shoot.folder, mine, "after undo");
}
