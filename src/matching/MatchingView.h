#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class PhotoStore;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

// The "셀렉 매칭" sheet: finds the photos of the open folder that a client named in a list, sent
// back as JPGs or through a messenger, and gives them a star; or links RAW/JPG files of another
// folder to the list. Every run works off the main thread on a copy of the list and applies its
// outcome by photo id, unless another folder was opened meanwhile.
class MatchingView : public QDialog {
    Q_OBJECT
public:
    enum class MatchMode { filename, jpgReturn, jpgRawMatch, aiSimilarity };
    static QString rawValue(MatchMode mode);

    explicit MatchingView(PhotoStore& store, QWidget* parent = nullptr);
    ~MatchingView() override;

    MatchMode selectedMode() const { return mode_; }
    void setMode(MatchMode mode);
    bool isProcessing() const { return processing_; }
    // Why the last list file or clipboard text was refused (empty: it was not).
    QString listRefusal() const { return listRefusal_; }
    std::optional<QString> resultMessage() const { return resultMessage_; }
    int matchedCount() const { return matchedCount_; }
    int unmatchedCount() const { return int(unmatchedList_.size()); }
    QStringList unmatchedList() const { return unmatchedList_; }

    // Runs; the folder modes ask for their folder first (runFolderMatch skips the panel).
    void runFilenameMatch();
    void runFolderMatch(MatchMode mode, const QString& folder);
    void cancelRun();

    // Texts of the result section.
    static QString returnedMessage(int exact, int fuzzy, int numberPattern);
    static QString similarityMessage(const QList<double>& similarities);
    // The first 20 names as rows, then "... 외 N개" when there are more.
    static QStringList unmatchedRows(const QStringList& names);

private:
    struct Outcome;
    QWidget* buildPanel(MatchMode mode);
    void chooseFolder(MatchMode mode);
    void start(const std::function<Outcome(const std::atomic<bool>*)>& work);
    void finish(const Outcome& outcome);
    void showResult();
    void refreshButtons();
    void loadListFile();
    // The names of one list text, parsed off the main thread once per change (a burst of keys is
    // one change).
    struct Parsed {
        QStringList names;
        bool nonBlank = false;
        static Parsed of(const QString& text);
    };
    void listChanged();
    void parseList();
    void takeParsed(quint64 generation, Parsed parsed);
    // Reads a list (a file, the clipboard) and builds its text off the main thread, then puts it
    // in the editor, or says why it was refused.
    void replaceListText(std::function<std::pair<std::optional<QString>, QString>()> read);
    void showListNotice(const QString& text, bool refusal);

    PhotoStore& store_;
    MatchMode mode_ = MatchMode::filename;
    bool processing_ = false;
    std::optional<QString> resultMessage_;
    int matchedCount_ = 0;
    QStringList unmatchedList_;
    std::shared_ptr<std::atomic<bool>> cancel_;

    QButtonGroup* modes_ = nullptr;
    QStackedWidget* panels_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    QLabel* detected_ = nullptr;
    QLabel* listNotice_ = nullptr;
    QString listRefusal_;
    QTimer* parseTimer_ = nullptr;
    quint64 textGeneration_ = 0;    // one more with every change of the list text
    quint64 parsedGeneration_ = 0;  // the change `parsedNames_` belong to
    quint64 listLoad_ = 0;          // the list being read for the editor
    QStringList parsedNames_;
    bool listNonBlank_ = false;
    QList<QPushButton*> runButtons_;
    QList<QLabel*> emptyWarnings_;
    QLabel* currentFolder_ = nullptr;
    QWidget* busyRow_ = nullptr;
    QProgressBar* busyBar_ = nullptr;
    QLabel* busyText_ = nullptr;
    QWidget* resultBox_ = nullptr;
    QVBoxLayout* resultLayout_ = nullptr;
};
