#pragma once

#include "client-selection/ClientSelectService.h"

#include <QDate>
#include <QDialog>
#include <QList>
#include <QPointer>

#include <optional>

class PhotoStore;
class QAbstractButton;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVariantAnimation;
class QWidget;
class FlowLayout;

// The ring of the upload progress face: a grey track, a purple arc from the top growing
// clockwise (animated), "done/total" and the percentage in the middle.
class UploadProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit UploadProgressRing(QWidget* parent = nullptr);
    void setProgress(int done, int total);
    QString countText() const;
    QString percentText() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int done_ = 0;
    int total_ = 0;
    double shown_ = 0;
    QVariantAnimation* animation_ = nullptr;
};

// The client-selection sheet: the setup form (session, access, upload scope, selection limit,
// originals), the upload progress and the finished session's links. The face follows the
// service's state; the sheet is made afresh each time it is shown and keeps nothing itself.
class ClientSelectSetupView : public QDialog {
    Q_OBJECT
public:
    ClientSelectSetupView(ClientSelectService& service, PhotoStore& store, QWidget* parent = nullptr);

    enum class Face { form, progress, complete };
    Face face() const;

    // ---- rules (open for tests) ----
    // "<open folder's name or Korvanel>_<yyyyMMdd>".
    static QString defaultSessionName(const std::optional<QString>& folderURL, const QDate& today);
    // The typed limit: blanks trimmed, an optional sign and digits, not negative; nothing for
    // anything else (the limit then stays as it was).
    static std::optional<int> parseLimitEntry(const QString& text);
    // "n장", or "무제한" for 0.
    static QString limitText(int limit);
    // 0 when total < 1, else done / total (not clamped).
    static double uploadProgress(int done, int total);
    // "원본 ZIP 처리 중..." while the status line mentions the archive, else "업로드 중...".
    static QString progressTitle(const QString& uploadSpeed);

    // ---- state of the form ----
    int photoCount() const;
    // Selected photos that the list shows (folder rows and hidden entries left out).
    int selectedCount() const;
    QList<PhotoItem> photosToUpload() const;
    int selectionLimit() const { return selectionLimit_; }
    bool uploadOnlySelected() const { return uploadOnlySelected_; }
    QList<int> customPresets() const { return customPresets_; }
    void startUpload();
    void saveCurrentPreset();
    void setLimitFromChip(int value);
    void removePreset(int value);
    UploadProgressRing* ring() const { return ring_; }

private:
    QWidget* buildForm();
    QWidget* buildScopeSection(QWidget* parent);
    QWidget* buildLimitSection(QWidget* parent);
    QWidget* buildProgress();
    QWidget* buildComplete();
    void rebuildChips();
    void refresh();
    void refreshLogin();
    void showErrorIfAny();
    void newSession();

    ClientSelectService& service_;
    PhotoStore& store_;

    QString sessionNameText_;
    bool uploadOnlySelected_ = false;
    int selectionLimit_ = 0;
    QList<int> customPresets_;
    int originalResolution_ = 2000;
    ClientSelectService::AccessMode accessMode_ = ClientSelectService::AccessMode::publicLink;

    QStackedWidget* faces_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    // form
    QFrame* loginRow_ = nullptr;
    QLabel* loginMark_ = nullptr;
    QLabel* loginText_ = nullptr;
    QPushButton* loginButton_ = nullptr;
    QLineEdit* sessionField_ = nullptr;
    QLineEdit* clientField_ = nullptr;
    QLineEdit* prefixField_ = nullptr;
    QWidget* prefixPreviewRow_ = nullptr;
    QLabel* prefixPreview_ = nullptr;
    QList<QPushButton*> accessButtons_;
    QWidget* emailRow_ = nullptr;
    QLineEdit* emailField_ = nullptr;
    QPushButton* scopeAll_ = nullptr;
    QPushButton* scopeSelected_ = nullptr;
    QLabel* scopeAllMark_ = nullptr;
    QLabel* scopeSelectedMark_ = nullptr;
    QLabel* scopeAllText_ = nullptr;
    QLabel* scopeSelectedTitle_ = nullptr;
    QLabel* scopeSelectedText_ = nullptr;
    QLabel* limitHeader_ = nullptr;
    QWidget* chips_ = nullptr;
    FlowLayout* chipLayout_ = nullptr;
    QLineEdit* limitField_ = nullptr;
    QPushButton* savePresetButton_ = nullptr;
    QCheckBox* originalCheck_ = nullptr;
    QWidget* resolutionRow_ = nullptr;
    QList<QPushButton*> resolutionButtons_;
    QLabel* summaryCount_ = nullptr;
    QLabel* summaryText_ = nullptr;
    // progress
    UploadProgressRing* ring_ = nullptr;
    QLabel* progressTitle_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* speedLabel_ = nullptr;
    // complete
    QLabel* doneTitle_ = nullptr;
    QLabel* failedLine_ = nullptr;
    QLabel* linkCaption_ = nullptr;
    QLabel* linkLabel_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QPushButton* qrButton_ = nullptr;
    QPushButton* openButton_ = nullptr;
    QPushButton* driveButton_ = nullptr;
    QPushButton* newSessionButton_ = nullptr;
    bool linkCopied_ = false;

    QPointer<QMessageBox> alert_;
};
