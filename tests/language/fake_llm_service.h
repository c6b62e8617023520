// A stand-in cloud language-model service on 127.0.0.1: answers POSTs with queued replies
// and keeps every request it received.
#pragma once

#include "common/app_settings.h"

#include <QJsonObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

struct FakeReply {
    FakeReply(int status = 200, std::string body = {}, int delayMs = 0, std::string location = {})
        : status(status), body(std::move(body)), delayMs(delayMs), location(std::move(location))
    {
    }
    int status;
    std::string body;
    int delayMs;           // held back this long (or until the service stops) before answering
    std::string location;  // a Location header, for redirects
    int trickleMs = 0;     // the body goes one byte every trickleMs instead of at once
    int64_t paddingBytes = 0;  // spaces after the body (valid JSON still), made as they are sent
    bool chunked = false;  // the length is not announced
};

struct ReceivedRequest {
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    bool hasHeader(const std::string& name) const { return headers.count(name) != 0; }
    std::string header(const std::string& name) const;
    QJsonObject json() const;  // the body parsed as a JSON object
};

// Answer bodies of the two dialects carrying content as the model's text.
std::string anthropicAnswer(const std::string& content, int outputTokens = -1);
std::string openAiAnswer(const std::string& content, int outputTokens = -1);
std::string compactJson(const QJsonObject& object);

class FakeLlmService {
public:
    FakeLlmService();
    ~FakeLlmService();
    FakeLlmService(const FakeLlmService&) = delete;
    FakeLlmService& operator=(const FakeLlmService&) = delete;

    bool start();
    void stop();
    int port() const { return boundPort; }

    // Replies are used in order; once they run out, every request gets the responder's reply
    // when one is set, else fallbackReply.
    void enqueue(const FakeReply& reply);
    void setFallbackReply(const FakeReply& reply);
    void setResponder(std::function<FakeReply(const ReceivedRequest&)> responder);
    std::vector<ReceivedRequest> requests() const;

    // An endpoint of either dialect pointed at this service, with a short time-out.
    LlmEndpoint endpoint(bool openAiCompatible, const QString& key = QStringLiteral("sk-test-0123456789")) const;

private:
    FakeReply nextReply(const ReceivedRequest& request);
    // Waits that long or until the service stops; false once it stops.
    bool pause(int ms);

    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int boundPort = 0;

    mutable std::mutex mutex;  // guards everything below
    std::condition_variable released;
    bool stopping = false;
    std::deque<FakeReply> replies;
    FakeReply fallback;
    std::function<FakeReply(const ReceivedRequest&)> responder;
    std::vector<ReceivedRequest> received;
};

// A port on 127.0.0.1 that nothing listens on.
int closedLoopbackPort();

// The answer of a stand-in model to the report road's requests, in the request's dialect:
// no proper name, no correction, and the given synthesis object.
FakeReply meetingModelReply(const ReceivedRequest& request, const QJsonObject& synthesis);
