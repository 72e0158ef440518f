#pragma once

#include "ai/AIEngine.h"
#include "model/AIPhotoClassification.h"
#include "model/PhotoItem.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

class UserDefaults;

// Classification of photos by the cloud vision models: the Anthropic Messages API (Claude) and the
// Google Generative Language API (Gemini). Each photo is sent as a JPEG of at most 1024 pixels
// with the prompt; the answer is one JSON object of the nine classification fields. Keys come
// from AIKeys (never logged); endpoints and model names from AISettings. Request addresses and
// keys never appear in messages or the log.
namespace ClaudeVisionService {

// The Korean prompt used when the user gives none.
QString defaultPrompt();

struct HttpRequest {
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};
HttpRequest buildRequest(AIEngine engine, const QString& apiKey, const QByteArray& jpeg, const QString& prompt,
                         const UserDefaults& defaults);

struct Reply {
    std::optional<AIPhotoClassification> classification;
    QString error;             // Korean, when classification is empty
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    bool counted = false;      // the service answered, so the request counts as used
};
// Reads a service's answer (HTTP status and body).
Reply parseReply(AIEngine engine, int httpStatus, const QByteArray& body);
// The classification in a model's text: the first JSON object in it (code fences allowed).
std::optional<AIPhotoClassification> parseClassification(const QString& text);

// The photo as sent: upright, at most 1024 pixels, JPEG; empty when it cannot be decoded.
QByteArray photoJPEG(const QString& url);

// Sends one photo and waits for the answer (any thread but the main one).
Reply classify(AIEngine engine, const QString& apiKey, const PhotoItem& photo, const QString& prompt,
               const UserDefaults& defaults);

struct BatchCallbacks {
    // After each chunk with the number of answers so far; on the batch's thread.
    std::function<void(int answered)> progress;
    // Each success as it arrives, on the thread that sent it.
    std::function<void(const PhotoItem&, const AIPhotoClassification&)> onClassified;
    // Each failure, on the thread that sent it.
    std::function<void(const PhotoItem&, const QString& message)> onError;
    // Asked before each chunk: true ends the batch with what is done.
    std::function<bool()> isCancelled;
};

struct BatchResult {
    QHash<QUuid, AIPhotoClassification> classifications;
    std::optional<QString> failure;  // the batch as a whole could not run
};

// Classifies the photos with the engine of "aiClassifyEngine", a chunk of AISettings::chunkSize
// photos at the same time, chunk after chunk. One photo's failure never fails the batch; a
// missing key does. Blocks; call it off the main thread.
BatchResult batchClassify(const QList<PhotoItem>& photos, const std::optional<QString>& customPrompt,
                          const BatchCallbacks& callbacks, const UserDefaults& defaults);

}  // namespace ClaudeVisionService
