// Sending one request to a cloud language-model service and reading its answer.
#include "language/llm_request.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <utility>

namespace {

const QString anthropicLabel = QStringLiteral("Claude");
const int quotedContentLength = 200;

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
                int& outputTokens, std::string& error)
{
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

    const QString label = serviceLabel(endpoint);
    const LlmRequestObserver& observer = observerHolder();
    if (observer)
        observer(label, userText);

    const QByteArray body = endpoint.openAiCompatible
        ? buildOpenAiRequest(endpoint, systemPrompt, userText, schema)
        : buildAnthropicRequest(endpoint, systemPrompt, userText, schema);

    QNetworkReply* reply = manager.post(request, body);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool networkError = reply->error() != QNetworkReply::NoError;
    const QJsonObject answer = bodyObject(reply->readAll());
    const QString content = contentText(answer, endpoint.openAiCompatible);
    const QJsonDocument document = QJsonDocument::fromJson(content.toUtf8());
    const QString transportError = reply->errorString();
    reply->deleteLater();

    const bool answered = !endpoint.apiKey.isEmpty() && !networkError && status == 200;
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
    error = withoutKey(label + QStringLiteral(" : HTTP ") + QString::number(status)
                           + QLatin1Char(' ') + serviceMessage(answer, transportError),
                       endpoint.apiKey);
    return false;
}
