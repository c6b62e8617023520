// The stand-in cloud service of the language tests, on cpp-httplib.
#include "fake_llm_service.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace {

std::string lower(std::string text)
{
    // The cast matters: std::tolower is undefined for negative values other than EOF, which a
    // plain char holds for bytes above 127 where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

std::string ReceivedRequest::header(const std::string& name) const
{
    // The keys were lower-cased on receipt and the lookup is exact, so name must be in lower case
    // too; an absent header gives the same empty string as an empty one.
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

QJsonObject ReceivedRequest::json() const
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

std::string compactJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string anthropicAnswer(const std::string& content, int outputTokens)
{
    QJsonObject answer{
        {"content", QJsonArray{QJsonObject{{"type", "text"},
                                           {"text", QString::fromStdString(content)}}}},
    };
    // A negative count leaves usage out altogether, while 0 is still reported.
    if (outputTokens >= 0)
        answer.insert("usage", QJsonObject{{"input_tokens", 999}, {"output_tokens", outputTokens}});
    return compactJson(answer);
}

std::string openAiAnswer(const std::string& content, int outputTokens)
{
    QJsonObject answer{
        {"choices", QJsonArray{QJsonObject{
                        {"message", QJsonObject{{"role", "assistant"},
                                                {"content", QString::fromStdString(content)}}}}}},
    };
    if (outputTokens >= 0)
        answer.insert("usage", QJsonObject{{"prompt_tokens", 999}, {"completion_tokens", outputTokens}});
    return compactJson(answer);
}

FakeLlmService::FakeLlmService() : server(std::make_unique<httplib::Server>())
{
    fallback.status = 500;
    fallback.body = R"({"error":{"message":"aucune réponse prévue"}})";
}

FakeLlmService::~FakeLlmService()
{
    // The server thread must be joined before its std::thread is destroyed; stop also works when
    // start was never called or stop already was.
    stop();
}

bool FakeLlmService::start()
{
    server->Post(R"(.*)", [this](const httplib::Request& request, httplib::Response& response) {
        ReceivedRequest copy;
        copy.path = request.path;
        for (const auto& header : request.headers)
            copy.headers[lower(header.first)] = header.second;
        copy.body = request.body;
        {
            // Held only for the push: nextReply takes the same non-recursive mutex. The request is
            // stored before any delay, so a test can see it while the answer is still held back.
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(copy);
        }
        const FakeReply reply = nextReply(copy);
        if (reply.delayMs > 0)
            pause(reply.delayMs);
        response.status = reply.status;
        if (!reply.location.empty())
            response.set_header("Location", reply.location);
        if (reply.trickleMs == 0 && reply.paddingBytes == 0) {
            response.set_content(reply.body, "application/json");
            return;
        }
        // Body bytes, then spaces, in pieces of at most 64 KiB (one byte a piece when trickling).
        const size_t total = reply.body.size() + size_t(reply.paddingBytes);
        // Captured by value, since the provider is called after this handler has returned and its
        // locals are gone.
        const auto provide = [this, reply, total](size_t offset, httplib::DataSink& sink) {
            if (offset >= total) {
                sink.done();
                return true;
            }
            // The first byte goes out without waiting; a false return aborts the transfer once the
            // service stops.
            if (reply.trickleMs > 0 && offset > 0 && !pause(reply.trickleMs))
                return false;
            static const std::string spaces(65536, ' ');
            // A 10-byte body with 70000 padding bytes goes out as 10, 65536 and 4464 bytes; the
            // body's last piece is cut at its end so that no read runs past it.
            const size_t length = reply.trickleMs > 0 ? 1 : std::min<size_t>(spaces.size(), total - offset);
            if (offset < reply.body.size())
                return sink.write(reply.body.data() + offset, std::min(length, reply.body.size() - offset));
            return sink.write(spaces.data(), length);
        };
        if (reply.chunked) {
            response.set_chunked_content_provider("application/json", provide);
        } else {
            response.set_content_provider(total, "application/json",
                                          [provide](size_t offset, size_t, httplib::DataSink& sink) {
                                              return provide(offset, sink);
                                          });
        }
    });
    boundPort = server->bind_to_any_port("127.0.0.1");
    if (boundPort <= 0)
        return false;
    thread = std::thread([this] { server->listen_after_bind(); });
    // A stop before the accept loop runs would be lost: wait until it does.
    while (!server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

bool FakeLlmService::pause(int ms)
{
    std::unique_lock<std::mutex> lock(mutex);
    // wait_for returns the predicate's value, so a full wait gives true and a stop false. The
    // mutex is released while waiting, which lets other requests be served.
    return !released.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
}

void FakeLlmService::stop()
{
    {
        // Setting the flag under the mutex keeps a waiter from missing it between its check and
        // its sleep. Sleeping handlers are woken before the join, which would otherwise wait out
        // their delays.
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    released.notify_all();
    server->stop();
    if (thread.joinable())
        thread.join();
}

void FakeLlmService::enqueue(const FakeReply& reply)
{
    std::lock_guard<std::mutex> lock(mutex);
    replies.push_back(reply);
}

void FakeLlmService::setFallbackReply(const FakeReply& reply)
{
    std::lock_guard<std::mutex> lock(mutex);
    fallback = reply;
}

void FakeLlmService::setResponder(std::function<FakeReply(const ReceivedRequest&)> respond)
{
    std::lock_guard<std::mutex> lock(mutex);
    responder = std::move(respond);
}

FakeReply FakeLlmService::nextReply(const ReceivedRequest& request)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The responder runs with the mutex held, so it must not call back into this service, for
    // example requests() or enqueue(), or it would deadlock.
    if (replies.empty())
        return responder ? responder(request) : fallback;
    FakeReply reply = replies.front();
    replies.pop_front();
    return reply;
}

std::vector<ReceivedRequest> FakeLlmService::requests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return received;
}

LlmEndpoint FakeLlmService::endpoint(bool openAiCompatible, const QString& key) const
{
    LlmEndpoint endpoint;
    endpoint.apiKey = key;
    endpoint.openAiCompatible = openAiCompatible;
    endpoint.model = openAiCompatible ? QStringLiteral("mistral-test") : QStringLiteral("claude-test");
    endpoint.apiVersion = QStringLiteral("2023-06-01");
    const QString path = openAiCompatible ? QStringLiteral("/v1/chat/completions")
                                          : QStringLiteral("/v1/messages");
    // boundPort is 0 until start has bound it, so call this after a successful start.
    endpoint.url = QStringLiteral("http://127.0.0.1:%1%2").arg(boundPort).arg(path);
    endpoint.transferTimeoutMs = 10000;
    endpoint.maxTokens = 4096;
    return endpoint;
}

int closedLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    // Port 0 above let the system choose; the number has to be read before close, after which
    // serverPort gives 0.
    const int port = probe.serverPort();
    probe.close();
    return port;
}

FakeReply meetingModelReply(const ReceivedRequest& request, const QJsonObject& synthesis)
{
    const bool anthropic = request.path == "/v1/messages";
    const std::string body = request.body;
    QJsonObject content = synthesis;
    // The search is on raw JSON, so it matches a key or a whole string value; in prompt text the
    // quotes are escaped and noms would be followed by a backslash. When both words occur, noms
    // wins.
    if (body.find("\"noms\"") != std::string::npos)
        content = QJsonObject{{"noms", QJsonArray()}};
    else if (body.find("\"corrections\"") != std::string::npos)
        content = QJsonObject{{"corrections", QJsonArray()}};
    const std::string text = compactJson(content);
    return FakeReply(200, anthropic ? anthropicAnswer(text, 12) : openAiAnswer(text, 12));
}
