#include "ai/ClaudeVisionService.h"

#include "ai/AIKeys.h"
#include "ai/APIUsageTracker.h"
#include "analysis/ImageAnalysisService.h"
#include "platform/NetworkErrorText.h"
#include "platform/UserDefaults.h"

#include <QBuffer>
#include <QEventLoop>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace ClaudeVisionService {

namespace {

constexpr int maxSide = 1024;
constexpr qint64 maxReplyBytes = 2 * 1024 * 1024;
constexpr int timeoutMs = 90000;

QString field(const QJsonObject& o, const char* name) {
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isString()) return v.toString().trimmed();
    if (v.isDouble()) return QString::number(v.toDouble());
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

QString apiErrorMessage(const QJsonObject& root) {
    const QJsonValue e = root.value(QStringLiteral("error"));
    if (e.isObject()) return e.toObject().value(QStringLiteral("message")).toString();
    if (e.isString()) return e.toString();
    return {};
}

}  // namespace

QString defaultPrompt() {
    return QStringLiteral(
        "이 사진을 분석해서 아래 9개 항목을 가진 JSON 객체 하나로만 답하세요. 설명이나 다른 글은 쓰지 마세요.\n"
        "{\n"
        "  \"category\": \"사진의 주제 (예: 인물, 풍경, 음식, 제품, 행사, 건축, 동물, 기타)\",\n"
        "  \"subcategory\": \"세부 분류\",\n"
        "  \"mood\": \"분위기 (예: 밝음, 차분함, 역동적, 따뜻함)\",\n"
        "  \"peopleCount\": \"사람 수 (예: 0, 1, 2, 3명 이상)\",\n"
        "  \"cameraAwareness\": \"사람이 카메라를 의식하는지 (정면 응시, 자연스러움, 해당 없음)\",\n"
        "  \"usability\": \"활용도 (상, 중, 하)\",\n"
        "  \"bestFor\": \"어울리는 용도 (예: SNS, 인쇄, 포트폴리오, 보관용)\",\n"
        "  \"description\": \"사진을 설명하는 한 문장\",\n"
        "  \"score\": 1부터 10까지의 정수 점수\n"
        "}");
}

HttpRequest buildRequest(AIEngine engine, const QString& apiKey, const QByteArray& jpeg, const QString& prompt,
                         const UserDefaults& defaults) {
    HttpRequest r;
    const QString data = QString::fromLatin1(jpeg.toBase64());
    const QString model = AISettings::modelName(engine, defaults);
    if (AISettings::isGemini(engine)) {
        QString base = AISettings::geminiEndpoint(defaults);
        while (base.endsWith(QLatin1Char('/'))) base.chop(1);
        r.url = QUrl(base + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(model)) +
                     QStringLiteral(":generateContent"));
        r.headers = {{"content-type", "application/json"}, {"x-goog-api-key", apiKey.toUtf8()}};
        QJsonObject image{{QStringLiteral("inline_data"),
                           QJsonObject{{QStringLiteral("mime_type"), QStringLiteral("image/jpeg")},
                                       {QStringLiteral("data"), data}}}};
        QJsonObject text{{QStringLiteral("text"), prompt}};
        QJsonObject body{
            {QStringLiteral("contents"), QJsonArray{QJsonObject{{QStringLiteral("parts"), QJsonArray{image, text}}}}},
            {QStringLiteral("generationConfig"),
             QJsonObject{{QStringLiteral("responseMimeType"), QStringLiteral("application/json")}}}};
        r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    } else {
        r.url = QUrl(AISettings::claudeEndpoint(defaults));
        r.headers = {{"content-type", "application/json"},
                     {"x-api-key", apiKey.toUtf8()},
                     {"anthropic-version", "2023-06-01"}};
        QJsonObject image{{QStringLiteral("type"), QStringLiteral("image")},
                          {QStringLiteral("source"), QJsonObject{{QStringLiteral("type"), QStringLiteral("base64")},
                                                                 {QStringLiteral("media_type"), QStringLiteral("image/jpeg")},
                                                                 {QStringLiteral("data"), data}}}};
        QJsonObject text{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), prompt}};
        QJsonObject body{{QStringLiteral("model"), model},
                         {QStringLiteral("max_tokens"), 1024},
                         {QStringLiteral("messages"),
                          QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                 {QStringLiteral("content"), QJsonArray{image, text}}}}}};
        r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
    return r;
}

std::optional<AIPhotoClassification> parseClassification(const QString& text) {
    const qsizetype start = text.indexOf(QLatin1Char('{'));
    if (start < 0) return std::nullopt;
    // The object ends at the brace that closes the first one (braces inside strings skipped).
    int depth = 0;
    bool inString = false, escaped = false;
    qsizetype end = -1;
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inString) {
            if (escaped) escaped = false;
            else if (c == QLatin1Char('\\')) escaped = true;
            else if (c == QLatin1Char('"')) inString = false;
            continue;
        }
        if (c == QLatin1Char('"')) inString = true;
        else if (c == QLatin1Char('{')) ++depth;
        else if (c == QLatin1Char('}') && --depth == 0) {
            end = i;
            break;
        }
    }
    if (end < 0) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.mid(start, end - start + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    AIPhotoClassification c;
    c.category = field(o, "category");
    if (c.category.isEmpty() && !o.contains(QStringLiteral("category"))) return std::nullopt;
    c.subcategory = field(o, "subcategory");
    c.mood = field(o, "mood");
    c.peopleCount = field(o, "peopleCount");
    c.cameraAwareness = field(o, "cameraAwareness");
    c.usability = field(o, "usability");
    c.bestFor = field(o, "bestFor");
    c.description = field(o, "description");
    const QJsonValue score = o.value(QStringLiteral("score"));
    if (score.isDouble()) c.score = int(score.toDouble());
    else if (score.isString()) c.score = score.toString().trimmed().toInt();
    return c;
}

Reply parseReply(AIEngine engine, int httpStatus, const QByteArray& body) {
    Reply r;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    const QJsonObject root = doc.isObject() ? doc.object() : QJsonObject();
    if (httpStatus < 200 || httpStatus >= 300) {
        QString message = apiErrorMessage(root).left(200);
        r.error = QStringLiteral("HTTP %1").arg(httpStatus) + (message.isEmpty() ? QString() : QStringLiteral(": ") + message);
        return r;
    }
    if (!doc.isObject()) {
        r.error = QStringLiteral("AI 응답을 해석할 수 없습니다");
        return r;
    }
    r.counted = true;
    QString text;
    if (AISettings::isGemini(engine)) {
        const QJsonObject usage = root.value(QStringLiteral("usageMetadata")).toObject();
        r.inputTokens = qint64(usage.value(QStringLiteral("promptTokenCount")).toDouble());
        r.outputTokens = qint64(usage.value(QStringLiteral("candidatesTokenCount")).toDouble());
        const QJsonArray candidates = root.value(QStringLiteral("candidates")).toArray();
        if (!candidates.isEmpty())
            for (const QJsonValue& part : candidates.first().toObject().value(QStringLiteral("content")).toObject()
                                              .value(QStringLiteral("parts")).toArray())
                text += part.toObject().value(QStringLiteral("text")).toString();
    } else {
        const QJsonObject usage = root.value(QStringLiteral("usage")).toObject();
        r.inputTokens = qint64(usage.value(QStringLiteral("input_tokens")).toDouble());
        r.outputTokens = qint64(usage.value(QStringLiteral("output_tokens")).toDouble());
        for (const QJsonValue& block : root.value(QStringLiteral("content")).toArray())
            if (block.toObject().value(QStringLiteral("type")).toString() == QLatin1String("text"))
                text += block.toObject().value(QStringLiteral("text")).toString();
    }
    r.classification = parseClassification(text);
    if (!r.classification) r.error = QStringLiteral("AI 응답을 해석할 수 없습니다");
    return r;
}

QByteArray photoJPEG(const QString& url) {
    const QImage image = ImageAnalysisService::loadCGImage(url, maxSide);
    if (image.isNull()) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(80);
    if (!writer.write(image.convertToFormat(QImage::Format_RGB888))) return {};
    return bytes;
}

Reply classify(AIEngine engine, const QString& apiKey, const PhotoItem& photo, const QString& prompt,
               const UserDefaults& defaults) {
    const QByteArray jpeg = photoJPEG(photo.jpgURL);
    if (jpeg.isEmpty()) {
        Reply r;
        r.error = QStringLiteral("사진을 읽을 수 없습니다");
        return r;
    }
    const HttpRequest http = buildRequest(engine, apiKey, jpeg, prompt, defaults);
    QNetworkRequest request(http.url);
    for (const auto& [name, value] : http.headers) request.setRawHeader(name, value);
    request.setTransferTimeout(timeoutMs);
    // The key travels in a header: never to another host by a redirect.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkAccessManager network;
    QNetworkReply* reply = network.post(request, http.body);
    QByteArray body;
    bool tooLarge = false;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        body += reply->readAll();
        if (body.size() > maxReplyBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec();
    if (!tooLarge) body += reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError netError = reply->error();
    reply->deleteLater();
    Reply r;
    if (tooLarge) {
        r.error = QStringLiteral("응답이 너무 큽니다");
        return r;
    }
    if (status == 0) {
        r.error = NetworkErrorText::of(netError);
        return r;
    }
    r = parseReply(engine, status, body);
    if (r.counted) APIUsageTracker::shared().record(engine, r.inputTokens, r.outputTokens);
    return r;
}

BatchResult batchClassify(const QList<PhotoItem>& photos, const std::optional<QString>& customPrompt,
                          const BatchCallbacks& callbacks, const UserDefaults& defaults) {
    BatchResult result;
    const AIEngine engine = AISettings::engine(defaults);
    const std::optional<QString> key = AIKeys::keyFor(engine);
    if (!key) {
        result.failure = QStringLiteral("AI 분류 API 키가 설정되지 않았습니다");
        return result;
    }
    const QString prompt = customPrompt && !customPrompt->trimmed().isEmpty() ? *customPrompt : defaultPrompt();
    const int chunk = std::max(1, AISettings::chunkSize(engine));
    QThreadPool pool;
    pool.setMaxThreadCount(chunk);
    std::mutex lock;
    for (qsizetype start = 0; start < photos.size(); start += chunk) {
        if (callbacks.isCancelled && callbacks.isCancelled()) break;
        QList<QFuture<void>> running;
        for (qsizetype i = start; i < std::min(photos.size(), start + chunk); ++i) {
            const PhotoItem& photo = photos[i];
            running.append(QtConcurrent::run(&pool, [&, engine] {
                const Reply reply = classify(engine, *key, photo, prompt, defaults);
                if (reply.classification) {
                    {
                        std::lock_guard guard(lock);
                        result.classifications.insert(photo.id, *reply.classification);
                    }
                    if (callbacks.onClassified) callbacks.onClassified(photo, *reply.classification);
                } else if (callbacks.onError) {
                    callbacks.onError(photo, reply.error);
                }
            }));
        }
        for (QFuture<void>& f : running) f.waitForFinished();
        int answered = 0;
        {
            std::lock_guard guard(lock);
            answered = int(result.classifications.size());
        }
        if (callbacks.progress) callbacks.progress(answered);
    }
    return result;
}

}  // namespace ClaudeVisionService
