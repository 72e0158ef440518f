#include "learning/FaceCompareSheet.h"

#include "learning/LearningSheetWidgets.h"
#include "model/AppTheme.h"
#include "model/Icons.h"
#include "platform/WorkQueue.h"
#include "selection/RatingOperations.h"
#include "store/PhotoStore.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>

namespace {

using LearningSheet::divider;
using LearningSheet::text;

struct SmileLevel {
    const char* symbol;
    QString word;
    QColor color;
};
SmileLevel levelOf(double score) {
    if (score >= 0.6) return {"face.smiling.inverse", QStringLiteral("좋음"), AppTheme::success()};
    if (score >= 0.3) return {"face.smiling", QStringLiteral("보통"), AppTheme::warning()};
    return {"face.dashed", QStringLiteral("낮음"), AppTheme::textDim()};
}

// A square of the crop, filled (aspect fill) and rounded; with the best mark when asked.
QPixmap cellPixmap(const QImage& crop, bool best) {
    const int side = 100;
    QPixmap out(side, side);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), 8, 8);
    p.setClipPath(clip);
    const QImage filled = crop.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    p.drawImage(QPoint((side - filled.width()) / 2, (side - filled.height()) / 2), filled);
    p.setClipping(false);
    if (best) {
        p.setPen(QPen(AppTheme::success(), 3));
        p.drawRoundedRect(QRectF(1.5, 1.5, side - 3, side - 3), 8, 8);
        const QRectF badge(side - 4 - 20, 4, 20, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 153));
        p.drawEllipse(badge);
        p.drawPixmap(badge.adjusted(4, 4, -4, -4).toRect(), Icons::pixmap(QStringLiteral("star.fill"), AppTheme::starGold(), 12));
    }
    return out;
}

}  // namespace

FaceCompareSheet::FaceCompareSheet(PhotoStore& store, QWidget* parent) : QDialog(parent), store_(store) {
    setObjectName(QStringLiteral("FaceCompareSheet"));
    setWindowTitle(QStringLiteral("표정 비교"));
    photos_ = store_.multiSelectedPhotos();
    if (photos_.size() > 6) photos_ = photos_.mid(0, 6);
    auto* column = new QVBoxLayout(this);
    if (photos_.size() < 2) {
        setFixedSize(300, 200);
        QLabel* l = text(QStringLiteral("2장 이상 선택해주세요"), AppTheme::fontBody());
        l->setObjectName(QStringLiteral("needTwo"));
        l->setAlignment(Qt::AlignCenter);
        column->addWidget(l);
        loading_ = false;
        return;
    }
    setMinimumSize(600, 400);
    setMaximumSize(1000, 700);
    resize(std::min(1000, 160 + 140 * int(photos_.size())), 520);

    QLabel* title = text(QStringLiteral("표정 비교 (%1장)").arg(photos_.size()), AppTheme::fontHeading(), {}, QFont::Bold);
    title->setObjectName(QStringLiteral("title"));
    column->addLayout(LearningSheet::header(this, QStringLiteral("face.smiling"), int(AppTheme::iconMedium()), title));
    column->addWidget(divider());

    content_ = new QStackedLayout;
    auto* loading = new QWidget;
    auto* lv = new QVBoxLayout(loading);
    lv->addStretch(1);
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setFixedWidth(120);
    lv->addWidget(spinner, 0, Qt::AlignHCenter);
    QLabel* detecting = text(QStringLiteral("얼굴 감지 중..."), AppTheme::fontBody(), AppTheme::textSecondary());
    detecting->setObjectName(QStringLiteral("loadingText"));
    lv->addWidget(detecting, 0, Qt::AlignHCenter);
    lv->addStretch(1);
    content_->addWidget(loading);
    column->addLayout(content_, 1);
    column->addWidget(divider());

    auto* bottom = new QHBoxLayout;
    countLabel_ = text(QString(), AppTheme::fontCaption(), AppTheme::textSecondary());
    countLabel_->setObjectName(QStringLiteral("faceCount"));
    bottom->addWidget(countLabel_);
    bottom->addStretch(1);
    pickButton_ = new QPushButton;
    pickButton_->setObjectName(QStringLiteral("pickBest"));
    pickButton_->setIcon(Icons::icon(QStringLiteral("checkmark.circle"), Qt::white, int(AppTheme::iconSmall())));
    pickButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; padding: 4px 10px; }")
                                   .arg(AppTheme::underWhite(AppTheme::accent()).name()));
    pickButton_->hide();
    connect(pickButton_, &QPushButton::clicked, this, &FaceCompareSheet::pickBest);
    bottom->addWidget(pickButton_);
    auto* done = new QPushButton(QStringLiteral("닫기"));
    done->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape));
    connect(done, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(done);
    column->addLayout(bottom);
    countLabel_->hide();

    startDetection();
}

QString FaceCompareSheet::nameOf(const PhotoItem& photo) const {
    return QFileInfo(photo.displayURL()).completeBaseName();
}

namespace {
FaceCompareSheet::FaceFinder& faceFinder() {
    static FaceCompareSheet::FaceFinder finder;
    return finder;
}
}  // namespace

void FaceCompareSheet::setFaceFinderForTesting(FaceFinder finder) { faceFinder() = std::move(finder); }

void FaceCompareSheet::startDetection() {
    QStringList paths;
    for (const PhotoItem& p : photos_) paths.append(p.jpgURL);
    // The sheet may be closed (and gone) before the faces are found.
    QPointer<FaceCompareSheet> self(this);
    const FaceFinder find = faceFinder() ? faceFinder() : FaceFinder(&FaceComparison::facesOf);
    ConcurrentQueue::global(Qos::userInitiated).async([self, paths, find] {
        QList<FaceComparison::PhotoFaces> results;
        for (const QString& path : paths) results.append(find(path));
        MainQueue::async([self, results] {
            if (self) self->showResults(results);
        });
    });
}

void FaceCompareSheet::showResults(QList<FaceComparison::PhotoFaces> results) {
    QList<QList<FaceComparison::DetectedFace>> faces;
    for (const FaceComparison::PhotoFaces& r : results) faces.append(r.faces);
    rows_ = FaceComparison::buildRows(faces);
    crops_.clear();
    for (int k = 0; k < rows_.faceIndex.size(); ++k) {
        QList<QImage> row;
        for (int c = 0; c < results.size(); ++c) {
            const int j = rows_.faceIndex[k].value(c, -1);
            row.append(j >= 0 ? FaceComparison::cropFace(results[c].image, faces[c][j].boundingBox) : QImage());
        }
        crops_.append(row);
    }
    best_ = FaceComparison::overallBestColumn(rows_.smileScores, int(photos_.size()));
    loading_ = false;
    buildGrid();
}

void FaceCompareSheet::buildGrid() {
    if (rows_.faceIndex.isEmpty()) {
        auto* none = new QWidget;
        auto* v = new QVBoxLayout(none);
        v->addStretch(1);
        auto* icon = new QLabel;
        Icons::setPixmap(icon, QStringLiteral("face.dashed"), Icons::themed(AppTheme::textSecondary()), 36);
        v->addWidget(icon, 0, Qt::AlignHCenter);
        QLabel* l = text(QStringLiteral("감지된 얼굴이 없습니다"), AppTheme::fontSubhead(), AppTheme::textSecondary(), QFont::Medium);
        l->setObjectName(QStringLiteral("noFaces"));
        v->addWidget(l, 0, Qt::AlignHCenter);
        v->addStretch(1);
        content_->addWidget(none);
        content_->setCurrentWidget(none);
        return;
    }
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid_ = new QWidget;
    grid_->setObjectName(QStringLiteral("faceGrid"));
    auto* g = new QGridLayout(grid_);
    g->setColumnMinimumWidth(0, 40);
    g->addWidget(text(QStringLiteral("얼굴"), AppTheme::fontCaption(), AppTheme::textDim(), QFont::Medium), 0, 0);
    for (int c = 0; c < photos_.size(); ++c) {
        const PhotoItem& p = photos_[c];
        auto* head = new QWidget;
        auto* hv = new QVBoxLayout(head);
        hv->setContentsMargins(0, 0, 0, 0);
        QLabel* name = text(nameOf(p), AppTheme::fontMicro(), AppTheme::textPrimary(), QFont::Medium);
        name->setObjectName(QStringLiteral("columnName"));
        hv->addWidget(name, 0, Qt::AlignHCenter);
        auto* marks = new QHBoxLayout;
        marks->setSpacing(1);
        marks->addStretch(1);
        for (int s = 0; s < p.rating; ++s) {
            auto* star = new QLabel;
            star->setObjectName(QStringLiteral("ratingStar"));
            Icons::setPixmap(star, QStringLiteral("star.fill"), Icons::themed(AppTheme::starGold()), 7);
            marks->addWidget(star);
        }
        if (p.isSpacePicked) {
            auto* check = new QLabel;
            check->setObjectName(QStringLiteral("pickBadge"));
            Icons::setPixmap(check, QStringLiteral("checkmark.circle.fill"), Icons::themed(AppTheme::spBadge()), 8);
            marks->addWidget(check);
        }
        marks->addStretch(1);
        hv->addLayout(marks);
        g->addWidget(head, 0, c + 1);
        g->setColumnStretch(c + 1, 1);
    }
    for (int k = 0; k < rows_.faceIndex.size(); ++k) {
        g->addWidget(text(QStringLiteral("#%1").arg(k + 1), AppTheme::fontCaption(), AppTheme::textDim(), QFont::Bold), k + 1, 0);
        for (int c = 0; c < photos_.size(); ++c) {
            auto* cell = new QWidget;
            auto* cv = new QVBoxLayout(cell);
            cv->setContentsMargins(2, 6, 2, 6);
            cv->setSpacing(2);
            const QImage& crop = crops_[k][c];
            if (!crop.isNull()) {
                const bool best = rows_.bestFaceIndices[k] == c;
                auto* face = new QToolButton;
                face->setObjectName(best ? QStringLiteral("bestFace") : QStringLiteral("face"));
                face->setProperty("row", k);
                face->setProperty("column", c);
                face->setAutoRaise(true);
                face->setIconSize(QSize(100, 100));
                face->setIcon(QIcon(cellPixmap(crop, best)));
                const QUuid id = photos_[c].id;
                connect(face, &QToolButton::clicked, this, [this, id] {
                    store_.selectPhoto(id, false, false);
                    accept();
                });
                cv->addWidget(face, 0, Qt::AlignHCenter);
                const SmileLevel level = levelOf(rows_.smileScores[k][c]);
                auto* line = new QHBoxLayout;
                line->addStretch(1);
                auto* sym = new QLabel;
                Icons::setPixmap(sym, QString::fromLatin1(level.symbol), Icons::themed(level.color), 9);
                line->addWidget(sym);
                QLabel* word = text(level.word, AppTheme::fontMicro(), level.color);
                word->setObjectName(QStringLiteral("smileWord"));
                line->addWidget(word);
                line->addStretch(1);
                cv->addLayout(line);
            } else {
                auto* empty = new QLabel;
                empty->setObjectName(QStringLiteral("emptyFace"));
                empty->setFixedSize(100, 100);
                empty->setAlignment(Qt::AlignCenter);
                empty->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.1); border-radius: 8px;"));
                Icons::setPixmap(empty, QStringLiteral("face.dashed"), Icons::themed(QColor(128, 128, 128, 77)), 20);
                cv->addWidget(empty, 0, Qt::AlignHCenter);
                QLabel* dash = text(QStringLiteral("-"), AppTheme::fontMicro(), AppTheme::textDim());
                cv->addWidget(dash, 0, Qt::AlignHCenter);
            }
            g->addWidget(cell, k + 1, c + 1);
        }
    }
    g->setRowStretch(int(rows_.faceIndex.size()) + 1, 1);
    scroll->setWidget(grid_);
    content_->addWidget(scroll);
    content_->setCurrentWidget(scroll);

    countLabel_->setText(QStringLiteral("%1명 감지").arg(rows_.faceIndex.size()));
    countLabel_->show();
    if (best_ >= 0) {
        pickButton_->setText(QStringLiteral("이 사진 선택 (%1)").arg(nameOf(photos_[best_])));
        pickButton_->show();
    }
}

void FaceCompareSheet::pickBest() {
    if (best_ < 0 || best_ >= photos_.size()) return;
    const PhotoItem& photo = photos_[best_];
    RatingOperations::toggleSpacePick(store_, photo.id);
    store_.showToastMessage(QStringLiteral("%1 스페이스 셀렉 토글").arg(nameOf(photo)));
}
