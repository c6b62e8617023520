// Sending one request to a cloud language-model service and reading its answer.
#include "language/llm_request.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {

const QString anthropicLabel = QStringLiteral("Claude");
const int quotedContentLength = 200;
// An answer is a few kilobytes of JSON; anything this long is refused unread.
const qint64 maxAnswerBytes = 4 * 1024 * 1024;
const QString tooLongText = QStringLiteral(" trop longue (plus de 4 Mo)");
const QString timedOutText = QStringLiteral("délai dépassé");
const QString stoppedText = QStringLiteral(" : requête interrompue par l'arrêt");
// How often a pending request looks at the stop flag and its total deadline.
const int pollMs = 50;

// Why a reply was ended before the service finished it.
enum class Cut { None, Stopped, TimedOut, TooLong };

LlmRequestObserver& observerHolder()
{
    static LlmRequestObserver observer;
    return observer;
}

QString serviceLabel(const LlmEndpoint& endpoint)
{
    return endpoint.openAiCompatible ? endpoint.model : anthropicLabel;
}

QJsonObject bodyObject(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

// The answer text: the OpenAI-compatible message content, then every Messages "text" item.
QString contentText(const QJsonObject& answer, bool openAiCompatible)
{
    QString text;
    if (openAiCompatible) {
        text = answer.value(QStringLiteral("choices")).toArray().at(0).toObject()
                   .value(QStringLiteral("message")).toObject()
                   .value(QStringLiteral("content")).toString();
    }
    const QJsonArray content = answer.value(QStringLiteral("content")).toArray();
    for (const QJsonValue& element : content) {
        const QJsonObject item = element.toObject();
        if (item.value(QStringLiteral("type")).toString() == QLatin1String("text"))
            text += item.value(QStringLiteral("text")).toString();
    }
    return text;
}

// The service's own error message, else the network library's text.
QString serviceMessage(const QJsonObject& answer, const QString& transportError)
{
    QString message = answer.value(QStringLiteral("error")).toObject()
                          .value(QStringLiteral("message")).toString();
    if (message.isEmpty())
        message = answer.value(QStringLiteral("message")).toString();
    const QString detailKey = QStringLiteral("detail");
    if (message.isEmpty() && answer.contains(detailKey)) {
        const QJsonValue detail = answer.value(detailKey);
        if (detail.isString()) {
            message = detail.toString();
        } else {
            message = QString::fromUtf8(
                QJsonDocument(QJsonObject{{detailKey, detail}}).toJson(QJsonDocument::Compact));
        }
    }
    if (message.isEmpty())
        message = transportError;
    return message;
}

// Error texts come partly from the service and the network library: never let the key through.
std::string withoutKey(QString text, const QString& apiKey)
{
    if (!apiKey.isEmpty())
        text.replace(apiKey, QStringLiteral("***"));
    return text.toStdString();
}

} // namespace

void setLlmRequestObserver(const LlmRequestObserver& observer)
{
    LlmRequestObserver replacement(observer);
    std::swap(observerHolder(), replacement);
}

QByteArray buildOpenAiRequest(const LlmEndpoint& endpoint, const std::string& systemPrompt,
                              const QString& userText, const QJsonObject& schema)
{
    const QJsonObject format{
        {QStringLiteral("json_schema"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("reponse")},
                     {QStringLiteral("schema"), schema},
                     {QStringLiteral("strict"), true}}},
        {QStringLiteral("type"), QStringLiteral("json_schema")},
    };
    const QJsonArray messages{
        QJsonObject{{QStringLiteral("content"), QString::fromStdString(systemPrompt)},
                    {QStringLiteral("role"), QStringLiteral("system")}},
        QJsonObject{{QStringLiteral("content"), userText},
                    {QStringLiteral("role"), QStringLiteral("user")}},
    };
    const QJsonObject body{
        {QStringLiteral("max_tokens"), endpoint.maxTokens},
        {QStringLiteral("messages"), messages},
        {QStringLiteral("model"), endpoint.model},
        {QStringLiteral("response_format"), format},
        {QStringLiteral("temperature"), 0},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QByteArray buildAnthropicRequest(const LlmEndpoint& endpoint, const std::string& systemPrompt,
                                 const QString& userText, const QJsonObject& schema)
{
    const QJsonObject output{
        {QStringLiteral("format"),
         QJsonObject{{QStringLiteral("schema"), schema},
                     {QStringLiteral("type"), QStringLiteral("json_schema")}}},
    };
    const QJsonArray messages{
        QJsonObject{{QStringLiteral("content"), userText},
                    {QStringLiteral("role"), QStringLiteral("user")}},
    };
    const QJsonObject body{
        {QStringLiteral("max_tokens"), endpoint.maxTokens},
        {QStringLiteral("messages"), messages},
        {QStringLiteral("model"), endpoint.model},
        {QStringLiteral("output_config"), output},
        {QStringLiteral("system"), QString::fromStdString(systemPrompt)},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

bool llmRequest(const LlmEndpoint& endpoint, const std::string& systemPrompt,
                const QString& userText, const QJsonObject& schema, QJsonObject& result,
                int& outputTokens, std::string& error, const std::atomic<bool>* stopRequested)
{
    const QString label = serviceLabel(endpoint);
    const auto stopped = [stopRequested] { return stopRequested && stopRequested->load(); };
    if (stopped()) {
        error = (label + stoppedText).toStdString();
        return false;
    }

    QEventLoop loop;
    QNetworkAccessManager manager;

    QNetworkRequest request(QUrl(endpoint.url, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (endpoint.openAiCompatible) {
        request.setRawHeader("Authorization", "Bearer " + endpoint.apiKey.toUtf8());
    } else {
        request.setRawHeader("x-api-key", endpoint.apiKey.toUtf8());
        request.setRawHeader("anthropic-version", endpoint.apiVersion.toUtf8());
    }
    request.setTransferTimeout(endpoint.transferTimeoutMs);
    // The key travels with every redirect: follow none to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    const LlmRequestObserver& observer = observerHolder();
    if (observer)
        observer(label, userText);

    const QByteArray body = endpoint.openAiCompatible
        ? buildOpenAiRequest(endpoint, systemPrompt, userText, schema)
        : buildAnthropicRequest(endpoint, systemPrompt, userText, schema);

    // The transfer time-out restarts with every byte; a trickle still ends at twice that.
    const QDeadlineTimer deadline = endpoint.transferTimeoutMs > 0
        ? QDeadlineTimer(2 * qint64(endpoint.transferTimeoutMs))
        : QDeadlineTimer(QDeadlineTimer::Forever);
    QNetworkReply* reply = manager.post(request, body);
    reply->setReadBufferSize(maxAnswerBytes);
    QByteArray answerBytes;
    Cut cut = Cut::None;
    const auto cutShort = [&](Cut why) {
        if (cut == Cut::None) {
            cut = why;
            reply->abort();
        }
    };
    // Read as it comes, so that a long answer is refused before it is all in memory.
    const auto readSome = [&] {
        answerBytes += reply->read(maxAnswerBytes + 1 - answerBytes.size());
        if (answerBytes.size() > maxAnswerBytes)
            cutShort(Cut::TooLong);
    };
    // The handlers' receiver: gone first, it cuts them off before what they capture goes.
    QObject handlers;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &handlers, [&] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxAnswerBytes)
            cutShort(Cut::TooLong);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &handlers, readSome);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &handlers, [&] {
        if (stopped())
            cutShort(Cut::Stopped);
        else if (deadline.hasExpired())
            cutShort(Cut::TimedOut);
    });
    poll.start(pollMs);
    if (!reply->isFinished())
        loop.exec();
    poll.stop();
    if (cut == Cut::None)
        readSome();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError networkError = reply->error();
    const QString transportError = reply->errorString();
    reply->deleteLater();
    if (cut == Cut::Stopped) {
        error = (label + stoppedText).toStdString();
        return false;
    }
    if (cut == Cut::TooLong) {
        error = (QStringLiteral("réponse de ") + label + tooLongText).toStdString();
        return false;
    }
    // Qt ends a transfer that stalls past its time-out as "canceled": nothing else cancels here.
    const bool timedOut = cut == Cut::TimedOut || networkError == QNetworkReply::OperationCanceledError
        || networkError == QNetworkReply::TimeoutError;
    const QJsonObject answer = bodyObject(answerBytes);
    const QString content = contentText(answer, endpoint.openAiCompatible);
    const QJsonDocument document = QJsonDocument::fromJson(content.toUtf8());

    const bool answered = !endpoint.apiKey.isEmpty() && networkError == QNetworkReply::NoError && !timedOut
        && status == 200;
    if (answered && document.isObject()) {
        result = document.object();
        const QString tokenKey = endpoint.openAiCompatible ? QStringLiteral("completion_tokens")
                                                           : QStringLiteral("output_tokens");
        outputTokens = answer.value(QStringLiteral("usage")).toObject().value(tokenKey).toInt();
        return true;
    }
    if (answered) {
        error = withoutKey(QStringLiteral("réponse de ") + label + QStringLiteral(" illisible : ")
                               + content.left(quotedContentLength),
                           endpoint.apiKey);
        return false;
    }
    error = withoutKey(label + QStringLiteral(" : HTTP ") + QString::number(status) + QLatin1Char(' ')
                           + (timedOut ? timedOutText : serviceMessage(answer, transportError)),
                       endpoint.apiKey);
    return false;
}
