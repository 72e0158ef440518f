#include "ai/CustomPromptView.h"

#include "ai/AIEngine.h"
#include "ai/AIKeys.h"
#include "ai/ClaudeVisionService.h"
#include "model/AppTheme.h"
#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CustomPromptView::CustomPromptView(PhotoStore& store, Start start, QWidget* parent)
    : QDialog(parent), store_(store), start_(std::move(start)) {
    setObjectName(QStringLiteral("customPromptView"));
    setWindowTitle(QStringLiteral("AI 분류"));
    setMinimumSize(520, 480);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 18, 20, 16);
    col->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("AI 분류"), this);
    title->setFont(AppTheme::systemFont(17, QFont::Bold));
    col->addWidget(title);
    auto* hint = new QLabel(
        QStringLiteral("보이는 사진 중 아직 분류되지 않은 사진을 AI가 분류하고, 카테고리 폴더로 옮깁니다."), this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::textSecondary().name()));
    col->addWidget(hint);

    col->addWidget(new QLabel(QStringLiteral("분류 프롬프트"), this));
    prompt_ = new QPlainTextEdit(this);
    prompt_->setObjectName(QStringLiteral("customPromptText"));
    const QString saved = store_.aiClassifyCustomPrompt();
    prompt_->setPlainText(saved.trimmed().isEmpty() ? ClaudeVisionService::defaultPrompt() : saved);
    col->addWidget(prompt_, 1);
    auto* reset = new QPushButton(QStringLiteral("기본 프롬프트"), this);
    connect(reset, &QPushButton::clicked, this, [this] { prompt_->setPlainText(ClaudeVisionService::defaultPrompt()); });
    auto* resetRow = new QHBoxLayout;
    resetRow->addStretch(1);
    resetRow->addWidget(reset);
    col->addLayout(resetRow);

    auto* form = new QFormLayout;
    engine_ = new QComboBox(this);
    engine_->setObjectName(QStringLiteral("aiEngine"));
    for (AIEngine e : allAIEngines()) engine_->addItem(AISettings::displayName(e), rawValue(e));
    engine_->setCurrentIndex(int(allAIEngines().indexOf(AISettings::engine(store_.defaults()))));
    form->addRow(QStringLiteral("엔진"), engine_);
    key_ = new QLineEdit(this);
    key_->setObjectName(QStringLiteral("aiApiKey"));
    key_->setEchoMode(QLineEdit::Password);
    key_->setAttribute(Qt::WA_InputMethodEnabled, false);
    form->addRow(QStringLiteral("API 키"), key_);
    col->addLayout(form);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("customPromptStatus"));
    status_->setWordWrap(true);
    status_->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::error().name()));
    status_->hide();
    col->addWidget(status_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("취소"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    startButton_ = new QPushButton(QStringLiteral("분류 시작"), this);
    startButton_->setDefault(true);
    connect(startButton_, &QPushButton::clicked, this, &CustomPromptView::startClassification);
    buttons->addWidget(cancel);
    buttons->addWidget(startButton_);
    col->addLayout(buttons);
    connect(engine_, &QComboBox::currentIndexChanged, this, &CustomPromptView::engineChanged);
    engineChanged();
}

void CustomPromptView::engineChanged() {
    const AIEngine engine = aiEngineFromRaw(engine_->currentData().toString()).value_or(AIEngine::claudeHaiku);
    const bool stored = AIKeys::keyFor(engine).has_value();
    const QString provider = AISettings::isGemini(engine) ? QStringLiteral("Gemini") : QStringLiteral("Claude");
    key_->setPlaceholderText(stored ? provider + QStringLiteral(" 키가 시스템 키체인에 저장되어 있습니다 (바꾸려면 새 키 입력)")
                                    : provider + QStringLiteral(" API 키 입력 (시스템 키체인에 저장)"));
    key_->clear();
}

void CustomPromptView::startClassification() {
    const AIEngine engine = aiEngineFromRaw(engine_->currentData().toString()).value_or(AIEngine::claudeHaiku);
    store_.defaults().setString(QString::fromLatin1(AISettings::engineKey), rawValue(engine));
    const QString typed = key_->text().trimmed();
    if (!typed.isEmpty()) {
        QString error;
        // A key that could not be kept stays typed, so that a second try after the remedy needs
        // no second paste.
        if (!AIKeys::saveKeyFor(engine, typed, &error)) {
            status_->setText(QStringLiteral("API 키를 시스템 키체인에 저장하지 못했습니다: ") + error);
            status_->show();
            return;
        }
        key_->clear();
    }
    if (!AIKeys::keyFor(engine)) {
        status_->setText(QStringLiteral("AI 분류 API 키가 설정되지 않았습니다"));
        status_->show();
        engineChanged();
        return;
    }
    const QString text = prompt_->toPlainText();
    store_.aiClassifyCustomPrompt = text;
    const std::optional<QString> prompt =
        text.trimmed().isEmpty() || text == ClaudeVisionService::defaultPrompt() ? std::nullopt : std::optional<QString>(text);
    accept();
    if (start_) start_(prompt, false);
}
