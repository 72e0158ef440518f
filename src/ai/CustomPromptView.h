#pragma once

#include <QDialog>

#include <functional>
#include <optional>

class PhotoStore;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The sheet that starts an AI classification: the prompt (the service's own to begin with), the
// engine ("aiClassifyEngine"), a field for the engine's API key that only ever writes (a stored
// key is never shown; a new one goes to the keychain), and "분류 시작". Main thread.
class CustomPromptView : public QDialog {
    Q_OBJECT
public:
    using Start = std::function<void(const std::optional<QString>& prompt, bool selectedOnly)>;
    CustomPromptView(PhotoStore& store, Start start, QWidget* parent = nullptr);

    QPlainTextEdit* promptEdit() const { return prompt_; }
    QComboBox* engineBox() const { return engine_; }
    QLineEdit* keyField() const { return key_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* startButton() const { return startButton_; }

    // Saves a typed key, checks that the engine has one, closes and starts the run. Stays open
    // with a message when the key cannot be stored or there is none.
    void startClassification();

private:
    void engineChanged();

    PhotoStore& store_;
    Start start_;
    QPlainTextEdit* prompt_ = nullptr;
    QComboBox* engine_ = nullptr;
    QLineEdit* key_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* startButton_ = nullptr;
};
