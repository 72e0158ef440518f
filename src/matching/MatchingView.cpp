#include "matching/MatchingView.h"

#include "matching/AISimilarityService.h"
#include "matching/FilenameMatchingService.h"
#include "matching/JPGReturnMatchingService.h"
#include "matching/JpgRawLinker.h"
#include "matching/ListFileReader.h"
#include "matching/MatchingLook.h"
#include "model/AppTheme.h"
#include "model/Icons.h"
#include "model/SheetDivider.h"
#include "platform/WorkQueue.h"
#include "selection/RatingOperations.h"
#include "store/PhotoStore.h"
#include "store/TextCompare.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int fuzzyThreshold = 3;
constexpr double similarityThreshold = 0.8;

QStringList fileNames(const QStringList& paths) {
    QStringList out;
    out.reserve(paths.size());
    for (const QString& p : paths) out.append(TextCompare::lastComponent(p));
    return out;
}

QSet<QUuid> idsAt(const QList<PhotoItem>& photos, const QList<int>& positions) {
    QSet<QUuid> ids;
    for (const int p : positions)
        if (p >= 0 && p < photos.size()) ids.insert(photos.at(p).id);
    return ids;
}

}  // namespace

struct MatchingView::Outcome {
    QSet<QUuid> starIDs;
    QList<JpgRawLinker::Link> links;
    int matchedCount = 0;
    QStringList unmatched;
    QString message;
    bool cancelled = false;
};

QString MatchingView::rawValue(MatchMode mode) {
    switch (mode) {
    case MatchMode::filename: return QStringLiteral("파일명 매칭");
    case MatchMode::jpgReturn: return QStringLiteral("JPG 반환 매칭");
    case MatchMode::jpgRawMatch: return QStringLiteral("JPG+RAW 매칭");
    case MatchMode::aiSimilarity: return QStringLiteral("AI 사진 매칭");
    }
    return {};
}

QString MatchingView::returnedMessage(int exact, int fuzzy, int numberPattern) {
    return QStringLiteral("정확:%1 유사:%2 번호:%3 — ★1 별점 적용됨").arg(exact).arg(fuzzy).arg(numberPattern);
}

QString MatchingView::similarityMessage(const QList<double>& similarities) {
    double sum = 0;
    for (const double s : similarities) sum += s;
    const double average = similarities.isEmpty() ? 0 : sum / double(similarities.size()) * 100.0;
    return QStringLiteral("평균 유사도: ") + QString::asprintf("%.0f", average) + QStringLiteral("% — ★1 별점 적용됨");
}

QStringList MatchingView::unmatchedRows(const QStringList& names) {
    QStringList rows;
    for (int i = 0; i < std::min<qsizetype>(20, names.size()); ++i) rows.append(QStringLiteral("• ") + names.at(i));
    if (names.size() > 20) rows.append(QStringLiteral("... 외 %1개").arg(names.size() - 20));
    return rows;
}

MatchingView::MatchingView(PhotoStore& store, QWidget* parent) : QDialog(parent), store_(store) {
    setObjectName(QStringLiteral("matchingView"));
    setWindowTitle(QStringLiteral("셀렉 매칭"));
    setFixedWidth(500);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(12, 10, 12, 10);
    titleRow->addStretch(1);
    titleRow->addWidget(MatchingLook::label(QStringLiteral("셀렉 매칭"), 18, this, QFont::Bold));
    titleRow->addStretch(1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoRaise(true);
    close->setIcon(Icons::icon(QStringLiteral("xmark.circle.fill"), Icons::themed(MatchingLook::secondaryText()), 18));
    close->setIconSize(QSize(18, 18));
    close->setToolTip(QStringLiteral("닫기"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(close);
    col->addLayout(titleRow);
    col->addWidget(sheetDivider(this));

    auto* picker = new QWidget(this);
    picker->setObjectName(QStringLiteral("modePicker"));
    picker->setAccessibleName(QStringLiteral("매칭 모드"));
    auto* pickRow = new QHBoxLayout(picker);
    pickRow->setContentsMargins(12, 8, 12, 8);
    pickRow->setSpacing(0);
    modes_ = new QButtonGroup(this);
    panels_ = new QStackedWidget(this);
    for (const MatchMode m : {MatchMode::filename, MatchMode::jpgReturn, MatchMode::jpgRawMatch, MatchMode::aiSimilarity}) {
        auto* segment = new QPushButton(rawValue(m), picker);
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setFont(AppTheme::systemFont(12));
        segment->setStyleSheet(QStringLiteral(
            "QPushButton { border: 1px solid rgba(142,142,147,90); padding: 4px 8px; background: transparent; }"
            "QPushButton:checked { background: palette(highlight); color: white; }"));
        modes_->addButton(segment, int(m));
        pickRow->addWidget(segment, 1);
        panels_->addWidget(buildPanel(m));
    }
    modes_->button(0)->setChecked(true);
    connect(modes_, &QButtonGroup::idClicked, this, [this](int id) { setMode(MatchMode(id)); });
    col->addWidget(picker);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumHeight(300);
    auto* holder = new QWidget(scroll);
    auto* holderCol = new QVBoxLayout(holder);
    holderCol->setContentsMargins(16, 12, 16, 12);
    holderCol->setSpacing(12);
    holderCol->addWidget(panels_);
    holderCol->addStretch(1);
    scroll->setWidget(holder);
    col->addWidget(scroll, 1);

    busyRow_ = new QWidget(this);
    auto* busy = new QHBoxLayout(busyRow_);
    busy->setContentsMargins(16, 4, 16, 4);
    busyBar_ = new QProgressBar(busyRow_);
    busyBar_->setRange(0, 0);
    busyBar_->setTextVisible(false);
    busyBar_->setMaximumHeight(8);
    busyText_ = MatchingLook::label(QString(), 11, busyRow_, QFont::Normal, MatchingLook::secondaryText());
    busyText_->setObjectName(QStringLiteral("busyText"));
    auto* stop = new QPushButton(QStringLiteral("취소"), busyRow_);
    stop->setObjectName(QStringLiteral("cancelRun"));
    stop->setAutoDefault(false);
    connect(stop, &QPushButton::clicked, this, &MatchingView::cancelRun);
    busy->addWidget(busyText_);
    busy->addWidget(busyBar_, 1);
    busy->addWidget(stop);
    busyRow_->setVisible(false);
    col->addWidget(busyRow_);
    col->addWidget(sheetDivider(this));

    resultBox_ = new QWidget(this);
    resultBox_->setObjectName(QStringLiteral("resultSection"));
    resultLayout_ = new QVBoxLayout(resultBox_);
    resultLayout_->setContentsMargins(16, 12, 16, 12);
    resultLayout_->setSpacing(8);
    resultBox_->setVisible(false);
    col->addWidget(resultBox_);

    connect(&store_, &PhotoStore::listChanged, this, &MatchingView::refreshButtons);
    refreshButtons();
    resize(500, 420);
}

MatchingView::~MatchingView() = default;

QWidget* MatchingView::buildPanel(MatchMode mode) {
    auto* panel = new QWidget(this);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto heading = [&](const char* symbol, const QString& text) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* icon = new QLabel(panel);
        Icons::setPixmap(icon, QString::fromLatin1(symbol), Icons::themed(palette().color(QPalette::WindowText)), 14);
        row->addWidget(icon);
        row->addWidget(MatchingLook::label(text, 13, panel, QFont::Medium));
        row->addStretch(1);
        col->addLayout(row);
    };
    auto explain = [&](const QString& text) {
        QLabel* l = MatchingLook::label(text, 11, panel, QFont::Normal, MatchingLook::secondaryText());
        l->setWordWrap(true);
        col->addWidget(l);
    };
    auto runButton = [&](const QString& caption, const char* symbol, const QColor& tint) {
        auto* b = new QPushButton(caption, panel);
        b->setObjectName(QStringLiteral("runButton"));
        b->setFont(AppTheme::systemFont(14, QFont::Bold));
        b->setMinimumHeight(32);
        b->setAutoDefault(false);
        if (symbol) b->setIcon(Icons::icon(QString::fromLatin1(symbol), Qt::white, 16));
        const QColor c = tint.isValid() ? tint : MatchingLook::color("blue");
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; }"
                                        "QPushButton:disabled { background: rgba(142,142,147,90); color: rgba(255,255,255,140); }")
                             .arg(AppTheme::underWhite(c).name()));
        runButtons_.append(b);
        col->addWidget(b);
        return b;
    };
    auto warning = [&](const QString& text) {
        QLabel* l = MatchingLook::label(text, 11, panel, QFont::Normal, MatchingLook::color("orange"));
        l->setObjectName(QStringLiteral("emptyListWarning"));
        emptyWarnings_.append(l);
        col->addWidget(l);
    };

    switch (mode) {
    case MatchMode::filename: {
        heading("doc.text", QStringLiteral("파일명 목록을 붙여넣거나 입력하세요"));
        explain(QStringLiteral("쉼표, 줄바꿈, 공백으로 구분됩니다. 확장자는 자동 제거됩니다."));
        editor_ = new QPlainTextEdit(panel);
        editor_->setObjectName(QStringLiteral("filenameEditor"));
        QFont mono = AppTheme::systemFont(12);
        mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
        editor_->setFont(mono);
        editor_->setFixedHeight(150);
        editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid rgba(142,142,147,77); border-radius: 4px; }"));
        col->addWidget(editor_);
        // A long list is parsed off the main thread, once a burst of changes is over.
        parseTimer_ = new QTimer(this);
        parseTimer_->setSingleShot(true);
        parseTimer_->setInterval(150);
        connect(parseTimer_, &QTimer::timeout, this, &MatchingView::parseList);
        connect(editor_, &QPlainTextEdit::textChanged, this, &MatchingView::listChanged);
        auto* row = new QHBoxLayout;
        auto* paste = new QPushButton(QStringLiteral("클립보드에서 붙여넣기"), panel);
        paste->setAutoDefault(false);
        connect(paste, &QPushButton::clicked, this, [this] {
            const QString text = QApplication::clipboard()->text();
            if (text.isEmpty()) return;
            replaceListText([text] {
                QString refusal = ListFileReader::refusalOf(text);
                return std::pair<std::optional<QString>, QString>(
                    refusal.isEmpty() ? std::optional<QString>(text) : std::nullopt, refusal);
            });
        });
        auto* load = new QPushButton(QStringLiteral("파일에서 불러오기"), panel);
        load->setAutoDefault(false);
        connect(load, &QPushButton::clicked, this, &MatchingView::loadListFile);
        row->addWidget(paste);
        row->addWidget(load);
        row->addStretch(1);
        detected_ = MatchingLook::label(QString(), 11, panel, QFont::Bold, MatchingLook::color("green"));
        detected_->setObjectName(QStringLiteral("detectedCount"));
        detected_->setVisible(false);
        row->addWidget(detected_);
        col->addLayout(row);
        listNotice_ = MatchingLook::label(QString(), 11, panel, QFont::Normal, MatchingLook::color("orange"));
        listNotice_->setObjectName(QStringLiteral("listNotice"));
        listNotice_->setWordWrap(true);
        listNotice_->setVisible(false);
        col->addWidget(listNotice_);
        connect(runButton(QStringLiteral("매칭 실행"), nullptr, {}), &QPushButton::clicked, this,
                &MatchingView::runFilenameMatch);
        break;
    }
    case MatchMode::jpgReturn:
        heading("photo.on.rectangle.angled", QStringLiteral("클라이언트가 반환한 JPG 폴더를 선택하세요"));
        explain(QStringLiteral("반환된 JPG 파일명과 현재 폴더의 RAW 파일명을 비교합니다.\n정확 매칭 → 유사 매칭 → 숫자 패턴 매칭 순으로 시도합니다."));
        connect(runButton(QStringLiteral("JPG 폴더 선택 및 매칭"), "folder.badge.plus", {}), &QPushButton::clicked, this,
                [this] { chooseFolder(MatchMode::jpgReturn); });
        warning(QStringLiteral("먼저 RAW 폴더를 열어주세요"));
        break;
    case MatchMode::jpgRawMatch:
        heading("doc.on.doc", QStringLiteral("다른 폴더의 RAW/JPG 파일을 현재 목록과 매칭합니다"));
        explain(QStringLiteral("현재 열린 폴더의 파일과 선택한 폴더의 파일을 파일명(baseName)으로 비교하여\nJPG↔RAW를 자동 연결합니다."));
        col->addWidget(MatchingLook::infoBox({{MatchingLook::color("green"), QStringLiteral("확장자 제거 후 파일명(baseName) 비교")},
                                              {MatchingLook::color("blue"), QStringLiteral("현재 JPG만 있으면 → RAW 폴더에서 같은 이름 RAW 연결")},
                                              {MatchingLook::color("orange"), QStringLiteral("현재 RAW만 있으면 → JPG 폴더에서 같은 이름 JPG 연결")}},
                                             panel));
        currentFolder_ = MatchingLook::label(QString(), 11, panel, QFont::Normal, MatchingLook::secondaryText(), true);
        currentFolder_->setObjectName(QStringLiteral("currentFolder"));
        col->addWidget(currentFolder_);
        connect(runButton(QStringLiteral("매칭할 폴더 선택"), "folder.badge.plus", MatchingLook::color("orange")),
                &QPushButton::clicked, this, [this] { chooseFolder(MatchMode::jpgRawMatch); });
        warning(QStringLiteral("먼저 폴더를 열어주세요"));
        break;
    case MatchMode::aiSimilarity:
        heading("brain", QStringLiteral("카톡/메신저로 받은 사진 폴더를 선택하세요"));
        explain(QStringLiteral("pHash(이미지 지문) + EXIF 촬영시간으로 원본을 찾습니다.\nAPI 비용 없이 로컬에서 실행됩니다."));
        col->addWidget(MatchingLook::infoBox({{MatchingLook::color("green"), QStringLiteral("EXIF 촬영시간 비교 (2초 이내 = 같은 사진)")},
                                              {MatchingLook::color("blue"), QStringLiteral("pHash 이미지 지문 비교 (구도/색감/밝기)")},
                                              {MatchingLook::color("purple"), QStringLiteral("두 가지 합산으로 최종 유사도 판단")}},
                                             panel));
        connect(runButton(QStringLiteral("사진 폴더 선택 및 매칭"), "folder.badge.questionmark", MatchingLook::color("purple")),
                &QPushButton::clicked, this, [this] { chooseFolder(MatchMode::aiSimilarity); });
        break;
    }
    // The stack is as tall as its tallest panel; a shorter one keeps its rows together at the top.
    col->addStretch(1);
    return panel;
}

void MatchingView::setMode(MatchMode mode) {
    mode_ = mode;
    if (QAbstractButton* b = modes_->button(int(mode))) b->setChecked(true);
    panels_->setCurrentIndex(int(mode));
}

void MatchingView::refreshButtons() {
    const bool hasPhotos = !store_.photos->isEmpty();
    for (int i = 0; i < runButtons_.size(); ++i) {
        QPushButton* b = runButtons_[i];
        const bool isFilename = i == 0;
        // Until the newest text is parsed, any text counts; reading it all here would hold the window.
        const bool listReady = parsedGeneration_ == textGeneration_ ? listNonBlank_ : !editor_->document()->isEmpty();
        const bool ready = isFilename ? listReady : hasPhotos;
        b->setEnabled(ready && !processing_);
    }
    for (QLabel* w : emptyWarnings_) w->setVisible(!hasPhotos);
    const auto folder = store_.folderURL();
    currentFolder_->setVisible(folder.has_value());
    if (folder) currentFolder_->setText(QStringLiteral("현재 폴더: ") + TextCompare::lastComponent(*folder));
}

void MatchingView::loadListFile() {
    QPointer<MatchingView> self(this);
    MatchingLook::askForPath(this, QStringLiteral("listFilePanel"), MatchingLook::PanelKind::file,
                             QStringLiteral("파일명 목록 파일 선택"), QStringLiteral("파일명 목록 파일 선택"),
                             QStringLiteral("텍스트 (*.txt *.text *.csv)"), [self](std::optional<QString> path) {
                                 if (!self || !path) return;
                                 const QString file = *path;
                                 self->replaceListText([file] {
                                     ListFileReader::Loaded loaded = ListFileReader::load(file);
                                     return std::pair(std::move(loaded.text), loaded.refusal);
                                 });
                             });
}

void MatchingView::showListNotice(const QString& text, bool refusal) {
    listRefusal_ = refusal ? text : QString();
    listNotice_->setText(text);
    listNotice_->setVisible(!text.isEmpty());
}

void MatchingView::replaceListText(std::function<std::pair<std::optional<QString>, QString>()> read) {
    const quint64 load = ++listLoad_;
    showListNotice(QStringLiteral("목록을 읽는 중…"), false);
    QPointer<MatchingView> self(this);
    const QFont font = editor_->font();
    QThread* mainThread = thread();
    ConcurrentQueue::global(Qos::userInitiated).async([self, load, read, font, mainThread] {
        auto [text, refusal] = read();
        QTextDocument* document = nullptr;
        Parsed parsed;
        if (text) {
            // Filling the document of a long list takes seconds: it is built here and handed over,
            // parsed already.
            document = new QTextDocument;
            document->setDocumentLayout(new QPlainTextDocumentLayout(document));
            document->setDefaultFont(font);
            document->setPlainText(*text);
            document->moveToThread(mainThread);
            parsed = Parsed::of(*text);
        }
        MainQueue::async([self, load, document, refusal = refusal, parsed = std::move(parsed)]() mutable {
            if (!self || load != self->listLoad_) {
                delete document;  // the window went, or another list was asked for meanwhile
                return;
            }
            if (!document) {
                // The editor keeps its text; the user learns why the list was not taken.
                self->showListNotice(refusal, true);
                return;
            }
            self->showListNotice(QString(), false);
            // The editor deletes a document of its own making; one we gave it earlier goes here.
            const QPointer<QTextDocument> old = self->editor_->document();
            document->setParent(self->editor_);
            self->editor_->setDocument(document);
            if (old && old != document && old->parent() == self->editor_) old->deleteLater();
            self->listChanged();
            self->parseTimer_->stop();
            self->takeParsed(self->textGeneration_, std::move(parsed));
        });
    });
}

MatchingView::Parsed MatchingView::Parsed::of(const QString& text) {
    Parsed p;
    p.names = FilenameMatchingService::parseFilenames(text);
    p.nonBlank = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return !c.isSpace(); });
    return p;
}

void MatchingView::takeParsed(quint64 generation, Parsed parsed) {
    // A newer change has its own parse coming.
    if (generation != textGeneration_) return;
    parsedGeneration_ = generation;
    parsedNames_ = std::move(parsed.names);
    listNonBlank_ = parsed.nonBlank;
    detected_->setText(QStringLiteral("%1개 감지됨").arg(parsedNames_.size()));
    detected_->setVisible(!parsedNames_.isEmpty());
    refreshButtons();
}

void MatchingView::listChanged() {
    ++textGeneration_;
    parseTimer_->start();
    refreshButtons();
}

void MatchingView::parseList() {
    const quint64 generation = textGeneration_;
    const QString text = editor_->toPlainText();
    QPointer<MatchingView> self(this);
    ConcurrentQueue::global(Qos::userInitiated).async([self, generation, text] {
        Parsed parsed = Parsed::of(text);
        MainQueue::async([self, generation, parsed = std::move(parsed)]() mutable {
            if (self) self->takeParsed(generation, std::move(parsed));
        });
    });
}

void MatchingView::chooseFolder(MatchMode mode) {
    static const QHash<int, QPair<QString, QString>> texts{
        {int(MatchMode::jpgReturn), {QStringLiteral("반환된 JPG 폴더 선택"), QStringLiteral("클라이언트가 반환한 JPG 파일이 있는 폴더를 선택하세요")}},
        {int(MatchMode::jpgRawMatch), {QStringLiteral("매칭할 RAW/JPG 폴더 선택"), QStringLiteral("현재 목록의 파일과 매칭할 RAW 또는 JPG 파일이 있는 폴더를 선택하세요")}},
        {int(MatchMode::aiSimilarity), {QStringLiteral("클라이언트 사진 폴더 선택"), QStringLiteral("카톡/메신저로 받은 사진이 있는 폴더를 선택하세요")}},
    };
    const auto t = texts.value(int(mode));
    QPointer<MatchingView> self(this);
    MatchingLook::askForPath(this, QStringLiteral("matchingFolderPanel"), MatchingLook::PanelKind::folder, t.first, t.second,
                             {}, [self, mode](std::optional<QString> folder) {
                                 if (self && folder) self->runFolderMatch(mode, *folder);
                             });
}

void MatchingView::runFilenameMatch() {
    if (processing_) return;
    // The names of the newest text when they are parsed already; otherwise parsed with the run.
    const bool parsed = parsedGeneration_ == textGeneration_;
    const QStringList names = parsed ? parsedNames_ : QStringList();
    const QString text = parsed ? QString() : editor_->toPlainText();
    const QList<PhotoItem> photos = store_.photos;
    busyText_->setText(QStringLiteral("매칭 중..."));
    start([names, text, parsed, photos](const std::atomic<bool>* cancel) {
        Outcome out;
        const auto r = FilenameMatchingService::match(parsed ? names : FilenameMatchingService::parseFilenames(text), photos,
                                                      fuzzyThreshold, cancel);
        QList<int> positions;
        for (const auto& m : r.matched) positions.append(m.photoIndex);
        out.starIDs = idsAt(photos, positions);
        out.matchedCount = int(r.matched.size());
        out.unmatched = r.unmatched;
        out.message = QStringLiteral("매칭된 %1장에 ★1 별점을 적용했습니다.").arg(r.matched.size());
        return out;
    });
}

void MatchingView::runFolderMatch(MatchMode mode, const QString& folder) {
    if (processing_ || mode == MatchMode::filename) return;
    const QList<PhotoItem> photos = store_.photos;
    QPointer<MatchingView> self(this);
    auto report = [self](const QString& text) {
        MainQueue::async([self, text] {
            if (self && self->processing_) self->busyText_->setText(text);
        });
    };
    switch (mode) {
    case MatchMode::jpgReturn:
        busyText_->setText(QStringLiteral("매칭 중..."));
        start([folder, photos](const std::atomic<bool>* cancel) {
            Outcome out;
            const auto r = JPGReturnMatchingService::match(JPGReturnMatchingService::scanJPGs(folder), photos,
                                                           fuzzyThreshold, cancel);
            int counts[3] = {0, 0, 0};
            QList<int> positions;
            for (const auto& m : r.matched) {
                positions.append(m.photoIndex);
                ++counts[int(m.matchType)];
            }
            out.starIDs = idsAt(photos, positions);
            out.matchedCount = int(r.matched.size());
            out.unmatched = fileNames(r.unmatched);
            out.message = returnedMessage(counts[0], counts[1], counts[2]);
            return out;
        });
        break;
    case MatchMode::aiSimilarity:
        busyText_->setText(QStringLiteral("사진 분석 중..."));
        start([folder, photos, report](const std::atomic<bool>* cancel) {
            Outcome out;
            auto lastShown = std::make_shared<std::atomic<int>>(0);
            const auto hashProgress = [report, lastShown](int done, int total) {
                // A few updates a second are plenty for the label.
                const int step = std::max(1, total / 50);
                if (done != total && done - lastShown->load() < step) return;
                lastShown->store(done);
                report(QStringLiteral("사진 분석 중 %1/%2").arg(done).arg(total));
            };
            const auto r = AISimilarityService::match(AISimilarityService::scanImages(folder), photos,
                                                      similarityThreshold, {}, hashProgress, cancel);
            QList<int> positions;
            QList<double> similarities;
            for (const auto& m : r.matched) {
                positions.append(m.matchedPhotoIndex);
                similarities.append(m.similarity);
            }
            out.starIDs = idsAt(photos, positions);
            out.matchedCount = int(r.matched.size());
            out.unmatched = fileNames(r.unmatched);
            out.message = similarityMessage(similarities);
            return out;
        });
        break;
    case MatchMode::jpgRawMatch:
        busyText_->setText(QStringLiteral("파일 찾는 중..."));
        start([folder, photos](const std::atomic<bool>* cancel) {
            Outcome out;
            const JpgRawLinker::FoundFiles found = JpgRawLinker::scan(folder, cancel);
            const JpgRawLinker::Plan plan = JpgRawLinker::plan(photos, found);
            out.links = plan.links;
            out.matchedCount = int(plan.links.size());
            out.unmatched = plan.unmatched;
            out.message = JpgRawLinker::message(int(plan.links.size()), TextCompare::lastComponent(folder),
                                               int(found.bases.size()));
            return out;
        });
        break;
    case MatchMode::filename:
        break;
    }
}

void MatchingView::start(const std::function<Outcome(const std::atomic<bool>*)>& work) {
    processing_ = true;
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    busyRow_->setVisible(true);
    refreshButtons();
    QPointer<MatchingView> self(this);
    QPointer<PhotoStore> store(&store_);
    const std::optional<QString> folder = store_.folderURL();
    const auto cancel = cancel_;
    ConcurrentQueue::global(Qos::userInitiated).async([self, store, folder, cancel, work] {
        Outcome out = work(cancel.get());
        out.cancelled = cancel->load();
        MainQueue::async([self, store, folder, out = std::move(out)]() mutable {
            // The store takes the outcome even when the window was closed meanwhile, but only for
            // the folder the run was made for.
            const bool sameFolder = store && store->folderURL() == folder;
            if (store && sameFolder && !out.cancelled) {
                if (!out.starIDs.isEmpty()) RatingOperations::starMatchedPhotos(*store, out.starIDs);
                if (!out.links.isEmpty()) {
                    QList<QPair<int, JpgRawLinker::Link>> at;
                    for (const JpgRawLinker::Link& link : out.links)
                        if (const auto p = store->idx(link.id)) at.append({*p, link});
                    store->_suppressDidSet = true;
                    store->photos.mutate([&](QList<PhotoItem>& list) {
                        for (const auto& [p, link] : at) JpgRawLinker::apply(list[p], link);
                    });
                    store->_suppressDidSet = false;
                    store->updateFolderSizeCache();
                }
                store->invalidateFilterCache();
            }
            if (!self) return;
            if (out.cancelled) {
                out = Outcome{};
                out.message = QStringLiteral("매칭을 취소했습니다. 아무것도 바뀌지 않았습니다.");
            } else if (!sameFolder) {
                out = Outcome{};
                out.message = QStringLiteral("다른 폴더가 열려 매칭 결과를 적용하지 않았습니다.");
            }
            self->finish(out);
        });
    });
}

void MatchingView::cancelRun() {
    if (cancel_) cancel_->store(true);
}

void MatchingView::finish(const Outcome& outcome) {
    processing_ = false;
    busyRow_->setVisible(false);
    matchedCount_ = outcome.matchedCount;
    unmatchedList_ = outcome.unmatched;
    resultMessage_ = outcome.message;
    showResult();
    refreshButtons();
}

namespace {

// Takes every item out of `layout`, however deeply nested, and hides and discards its widgets, so
// that nothing of an earlier result stays on screen under the next one.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

}  // namespace

void MatchingView::showResult() {
    clearLayout(resultLayout_);
    auto* header = new QHBoxLayout;
    auto* mark = new QLabel(resultBox_);
    mark->setObjectName(QStringLiteral("resultMark"));
    const bool any = matchedCount_ > 0;
    mark->setProperty("symbol", any ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill"));
    Icons::setPixmap(mark, mark->property("symbol").toString(), Icons::themed(any ? MatchingLook::color("green") : MatchingLook::color("red")), 16);
    header->addWidget(mark);
    header->addWidget(MatchingLook::label(QStringLiteral("매칭 결과"), 14, resultBox_, QFont::Bold));
    header->addStretch(1);
    resultLayout_->addLayout(header);

    auto* counts = new QHBoxLayout;
    counts->setSpacing(16);
    auto count = [&](const char* name, int value, const QColor& color, const QString& caption) {
        auto* c = new QVBoxLayout;
        c->setSpacing(0);
        QLabel* n = MatchingLook::label(QString::number(value), 24, resultBox_, QFont::Bold, color);
        n->setObjectName(QString::fromLatin1(name));
        c->addWidget(n);
        c->addWidget(MatchingLook::label(caption, 11, resultBox_, QFont::Normal, MatchingLook::secondaryText()));
        counts->addLayout(c);
    };
    count("matchedCount", matchedCount_, MatchingLook::color("green"), QStringLiteral("매칭됨"));
    count("unmatchedCount", int(unmatchedList_.size()),
          unmatchedList_.isEmpty() ? MatchingLook::secondaryText() : MatchingLook::color("red"), QStringLiteral("미매칭"));
    counts->addStretch(1);
    resultLayout_->addLayout(counts);

    if (!unmatchedList_.isEmpty()) {
        resultLayout_->addWidget(MatchingLook::label(QStringLiteral("미매칭 파일:"), 11, resultBox_, QFont::Medium,
                                                     MatchingLook::secondaryText()));
        auto* scroll = new QScrollArea(resultBox_);
        scroll->setObjectName(QStringLiteral("unmatchedList"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setMaximumHeight(80);
        auto* list = new QWidget(scroll);
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(2);
        const QStringList shown = unmatchedRows(unmatchedList_);
        for (int i = 0; i < shown.size(); ++i) {
            const bool extra = i == 20;
            QLabel* l = MatchingLook::label(shown[i], 10, list, QFont::Normal,
                                            extra ? MatchingLook::secondaryText() : MatchingLook::color("red"), !extra);
            l->setObjectName(extra ? QStringLiteral("moreUnmatched") : QStringLiteral("unmatchedRow"));
            rows->addWidget(l);
        }
        rows->addStretch(1);
        scroll->setWidget(list);
        resultLayout_->addWidget(scroll);
    }
    if (resultMessage_) {
        QLabel* m = MatchingLook::label(*resultMessage_, 11, resultBox_, QFont::Normal, MatchingLook::secondaryText());
        m->setObjectName(QStringLiteral("resultMessage"));
        m->setWordWrap(true);
        resultLayout_->addWidget(m);
    }
    resultBox_->setVisible(true);
    resize(500, 550);
}
