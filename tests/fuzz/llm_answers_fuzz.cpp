// Fuzz target: language-model answers. The bytes are read as correction proposals and as a
// stored synthesis, then served by a fake service on loopback as a whole answer (raw, or as the
// message content of an OpenAI-compatible answer) to the request and to the proper-name pass.
#include "language/correction_proposal.h"
#include "language/llm_request.h"
#include "language/proper_name_check.h"
#include "language/summary_json.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace {

// Gives each input to the two parsers directly, then has a loopback HTTP server send the same
// bytes back to the request code. LLVMFuzzerInitialize has to run first, because it creates the
// server that endpoint() and the target reach through the service pointer. answer() sets the body
// before a request goes out and the handler reads it under the same mutex, so llmRequest and
// verifyProperNames get the same body for one input.
struct FakeService {
    FakeService()
    {
        server.Post(".*", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard<std::mutex> lock(mutex);
            response.set_content(body, "application/json");
        });
        // Binding is separate from listening because endpoint() needs the real port number for its
        // URL.
        port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0)
            __builtin_trap();
        thread = std::thread([this] { server.listen_after_bind(); });
        // Without this wait the constructor could return, and the first request leave, before the
        // server thread is running.
        while (!server.is_running())
            std::this_thread::yield();
    }
    void answer(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        body = text;
    }
    httplib::Server server;
    std::thread thread;
    std::mutex mutex;
    std::string body;   // guarded by mutex
    int port = 0;
};

FakeService* service = nullptr;

LlmEndpoint endpoint(bool openAi)
{
    LlmEndpoint endpoint;
    endpoint.openAiCompatible = openAi;
    endpoint.apiKey = QStringLiteral("cle-de-test");
    endpoint.url = QStringLiteral("http://127.0.0.1:%1/v1/%2")
                       .arg(service->port)
                       .arg(openAi ? QStringLiteral("chat/completions") : QStringLiteral("messages"));
    endpoint.transferTimeoutMs = 5000;
    return endpoint;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    service = new FakeService;   // serves until the process ends
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<CorrectionProposal> proposals;
    parseCorrections(input, proposals);
    ReportSummary summary;
    summaryFromJson(QString::fromStdString(input), summary);

    // The first byte picks the form: '{' is 123, odd, so it goes out raw, while a space, 32, is
    // wrapped. The size test comes first because empty input has no data[0].
    const bool wrapped = size > 0 && data[0] % 2 == 0;
    if (wrapped) {
        const QJsonObject message{{QStringLiteral("content"), QString::fromStdString(input)}};
        const QJsonObject answer{{QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}}};
        service->answer(QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString());
    } else {
        service->answer(input);
    }
    QJsonObject result;
    int tokens = 0;
    std::string error;
    // A request may fail on such bytes, but it has to say why: failure with an empty error traps.
    if (!llmRequest(endpoint(wrapped), "consigne", QStringLiteral("texte"), QJsonObject(), result, tokens, error)
        && error.empty())
        __builtin_trap();
    std::string text = "Le maire Jean Dupond a ouvert la séance avec Marie Curry.";
    std::vector<std::string> notes;
    int corrected = 0;
    // The result is ignored, so this call looks only for crashes.
    verifyProperNames(endpoint(true), "réunion du conseil", text, notes, corrected, tokens, error);
    return 0;
}
