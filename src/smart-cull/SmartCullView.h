#pragma once

#include "model/PhotoItem.h"
#include "smart-cull/SmartCullTypes.h"

#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>

class PhotoStore;
class QBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class SmartCullService;
class StyleLearner;

// The smart-cull sheet: in its grouping mode it starts, follows and cancels a smart-cull run,
// shows the time groups and clusters of the last result and sorts them into folders; in its style
// mode it teaches the style learner (a six-photo quiz) and rates unrated visible photos by the
// learned style. Results live in the service, so a reopened sheet shows them.
class SmartCullView : public QDialog {
    Q_OBJECT
public:
    enum class CullMode { grouping, style };
    struct ScoreBucket {
        QString label;
        int count = 0;
        bool aboveThreshold = false;
    };

    SmartCullView(PhotoStore& store, SmartCullService& service, StyleLearner& learner, QWidget* parent = nullptr);

    static QString rawValue(CullMode mode);
    // "09:05~09:47".
    static QString formatTimeRange(const QDateTime& start, const QDateTime& end);
    // Positions of the six quiz photos in a visible list of `count` photos; none below six.
    static QList<int> quizPositions(int count);
    // Five buckets, lower bound included and upper excluded, so every score lands in one.
    static QList<ScoreBucket> scoreDistribution(const QHash<QUuid, double>& scores, double threshold);
    // Stars a score earns at `threshold`: 5 from 85, 4 from 75, else 3; none below the threshold.
    static std::optional<int> starsForScore(double score, double threshold);

    CullMode mode() const { return mode_; }
    void setMode(CullMode mode);
    // The visible photos without folder rows, in list order.
    QList<PhotoItem> photosToAnalyse();

    void learnFromCurrentSelection();
    void startQuiz();
    void finishQuiz();
    void toggleQuizPhoto(const QUuid& id);
    void runStyleRecommendation();

    const QList<PhotoItem>& quizPhotos() const { return quizPhotos_; }
    const QHash<QUuid, double>& styleScores() const { return styleScores_; }
    void setStyleThreshold(double threshold);

signals:
    // The style recommendation has been applied (its scores are shown).
    void styleRecommendationApplied();

private:
    void refresh();
    QWidget* buildGroupingContent();
    QWidget* buildStartView();
    QWidget* buildProgressView();
    // Brings the progress view on screen up to date; false when it is not the one shown.
    bool updateProgressView();
    QWidget* buildResultView();
    struct ResultRows;
    void appendResultRows(const std::shared_ptr<ResultRows>& rows);
    QWidget* buildStyleContent();
    QWidget* buildNoDataView();
    QWidget* buildQuizView();
    QWidget* buildStyleProgressView();
    QWidget* buildReadyView();
    QWidget* buildStyleResultView();
    void rebuildFooter();
    void addFooter(QWidget* widget);
    int eligibleVisibleCount();

    PhotoStore& store_;
    SmartCullService& service_;
    StyleLearner& learner_;
    CullMode mode_ = CullMode::grouping;
    QHash<QUuid, double> styleScores_;
    bool styleProcessing_ = false;
    double styleThreshold_ = 65.0;
    bool styleApplied_ = false;
    int styleRated_ = 0;
    QList<PhotoItem> quizPhotos_;
    QSet<QUuid> quizSelected_;
    bool showQuiz_ = false;
    int resultGeneration_ = 0;

    QLabel* subtitle_ = nullptr;
    QWidget* learnBadgeBox_ = nullptr;
    QLabel* learnBadge_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* footer_ = nullptr;
    QBoxLayout* footerRow_ = nullptr;
};
