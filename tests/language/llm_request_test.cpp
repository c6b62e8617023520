// The cloud request against a stand-in service on loopback: what is sent, how answers and
// failures are read, the observer, and time-outs.
#include "language/llm_request.h"

#include "bench/process_memory.h"
#include "fake_llm_service.h"
#include "support/case_table.h"
#include "support/qt_printers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <thread>

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Only sent along, not used to check what comes back: answers such as {"resume":"ok"} are accepted
// below although they lack "x".
const QJsonObject kSchema{{"type", "object"},
                          {"properties", QJsonObject{{"x", QJsonObject{{"type", "string"}}}}}};

// The starting values are ones that no answer here yields, so a test can tell an output left alone
// from one that was written. A failure must keep the result and the tokens, a success must keep
// the error.
struct Call {
    bool ok = false;
    QJsonObject result{{"avant", "inchangé"}};
    int tokens = -7;
    std::string error = "erreur précédente";
};

// Passes the fields by reference and gives no stop flag; the tests that need one call the function
// directly.
Call request(const LlmEndpoint& endpoint, const QString& userText = QStringLiteral("bonjour"))
{
    Call call;
    call.ok = llmRequest(endpoint, "Consigne système é", userText, kSchema, call.result,
                         call.tokens, call.error);
    return call;
}

class LlmRequestTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.start()); }
    // Runs even after a fatal failure in the test body. The observer is set through a free
    // function and outlives the test, while the lambdas given to it refer to local variables, so
    // it has to be cleared before the next request.
    void TearDown() override
    {
        setLlmRequestObserver({});
        service.stop();
    }
    FakeLlmService service;
};

// --- What is sent -------------------------------------------------------------------

TEST_F(LlmRequestTest, AnthropicRequestCarriesKeyVersionAndCompactBody)
{
    // The reply is queued before the call because the request blocks until it has an answer.
    service.enqueue({200, anthropicAnswer(R"({"x":"y"})", 3)});
    const Call call = request(service.endpoint(false));
    ASSERT_TRUE(call.ok) << call.error;

    const auto requests = service.requests();
    // Fatal, as the next line takes the first element; it also shows that one call sends one
    // request.
    ASSERT_EQ(requests.size(), 1u);
    const ReceivedRequest& sent = requests[0];
    EXPECT_EQ(sent.path, "/v1/messages");
    EXPECT_EQ(sent.header("x-api-key"), "sk-test-0123456789");
    EXPECT_EQ(sent.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    // The key travels in one header only, the one that this dialect reads.
    EXPECT_FALSE(sent.hasHeader("authorization"));
    // Compared byte for byte: QJsonObject keeps its keys sorted, so "max_tokens" comes first and
    // "system" last whatever order they were set in, and the accented letter stays plain UTF-8
    // instead of an escape.
    EXPECT_EQ(sent.body,
              R"({"max_tokens":4096,"messages":[{"content":"bonjour","role":"user"}],)"
              R"("model":"claude-test","output_config":{"format":{"schema":)"
              R"({"properties":{"x":{"type":"string"}},"type":"object"},"type":"json_schema"}},)"
              R"("system":"Consigne système é"})");
}

TEST_F(LlmRequestTest, OpenAiRequestCarriesBearerAndStrictSchema)
{
    service.enqueue({200, openAiAnswer(R"({"x":"y"})", 3)});
    const Call call = request(service.endpoint(true));
    ASSERT_TRUE(call.ok) << call.error;

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const ReceivedRequest& sent = requests[0];
    EXPECT_EQ(sent.path, "/v1/chat/completions");
    EXPECT_EQ(sent.header("authorization"), "Bearer sk-test-0123456789");
    EXPECT_FALSE(sent.hasHeader("x-api-key"));
    EXPECT_FALSE(sent.hasHeader("anthropic-version"));
    // In this dialect the system text is the first message instead of a field of its own, and the
    // schema sits one level deeper, with a name and the strict flag.
    EXPECT_EQ(sent.body,
              R"({"max_tokens":4096,"messages":[{"content":"Consigne système é","role":"system"},)"
              R"({"content":"bonjour","role":"user"}],"model":"mistral-test",)"
              R"("response_format":{"json_schema":{"name":"reponse","schema":)"
              R"({"properties":{"x":{"type":"string"}},"type":"object"},"strict":true},)"
              R"("type":"json_schema"},"temperature":0})");
}

TEST_F(LlmRequestTest, EmptyKeyIsStillSentAndFailsEvenOnAGoodAnswer)
{
    for (const bool openAi : {false, true}) {
        SCOPED_TRACE(openAi ? "OpenAI" : "Anthropic");
        service.enqueue({200, openAi ? openAiAnswer(R"({"x":"y"})", 3)
                                     : anthropicAnswer(R"({"x":"y"})", 3)});
        // The service keeps the requests of both turns of the loop, so the check below counts from
        // here.
        const size_t before = service.requests().size();
        const Call call = request(service.endpoint(openAi, QString()));
        EXPECT_FALSE(call.ok);
        const std::string label = openAi ? "mistral-test" : "Claude";
        // The status is 200 and the body is good, yet the call reports a failure in the form used
        // for HTTP errors. The label is a fixed name for one dialect and the model's name for the
        // other.
        EXPECT_THAT(call.error, StartsWith(label + " : HTTP 200 "));
        EXPECT_EQ(call.tokens, -7);
        EXPECT_EQ(call.result, (QJsonObject{{"avant", "inchangé"}}));
        const auto requests = service.requests();
        ASSERT_EQ(requests.size(), before + 1);
        if (openAi)  // "Bearer " with nothing after it; the server strips the trailing space
            EXPECT_EQ(requests.back().header("authorization"), "Bearer");
        else
            EXPECT_EQ(requests.back().header("x-api-key"), "");
    }
}

// --- How answers are read -----------------------------------------------------------

struct AnswerCase {
    const char* name;
    bool openAi;
    int status;
    std::string body;
    bool ok;
    QJsonObject result;      // when ok
    int tokens;              // when ok
    std::string error;       // when not ok: the whole text, or its start when errorIsPrefix
    bool errorIsPrefix = false;
};

using case_table::operator<<;

// Builds contents of an exact length for the rows on either side of the 200-character cut.
std::string repeated(char c, int n)
{
    return std::string(size_t(n), c);
}

// Text items join before parsing: {"a": and 1} give {"a":1}, while the types "thinking" and "Text"
// are skipped, the comparison being exact. Two whole objects joined are no longer one object and
// fail. An unreadable content is quoted up to 200 characters, so 201 lose the last. For other
// statuses the message inside "error" is used, then a top-level "message", then a "detail" string;
// a "detail" array quotes the body, and an empty one leaves the network library's text.
const AnswerCase kAnswers[] = {
    {"anthropic_object", false, 200, anthropicAnswer(R"({"resume":"ok"})", 42), true,
     QJsonObject{{"resume", "ok"}}, 42, ""},
    {"anthropic_text_items_joined", false, 200,
     R"({"content":[{"type":"text","text":"{\"a\":"},{"type":"thinking","text":"zzz"},)"
     R"({"type":"Text","text":"!!"},{"type":"text","text":"1}"}],"usage":{"output_tokens":5}})",
     true, QJsonObject{{"a", 1}}, 5, ""},
    {"anthropic_two_objects", false, 200,
     R"({"content":[{"type":"text","text":"{\"a\":1}"},{"type":"text","text":"{\"b\":2}"}]})",
     false, {}, 0, R"(réponse de Claude illisible : {"a":1}{"b":2})"},
    {"openai_message_then_content_array", true, 200,
     R"({"choices":[{"message":{"content":"{\"a\":"}}],"content":[{"type":"text","text":"2}"}],)"
     R"("usage":{"completion_tokens":9}})",
     true, QJsonObject{{"a", 2}}, 9, ""},
    {"array_content_unreadable", false, 200, anthropicAnswer("[1,2]", 3), false, {}, 0,
     "réponse de Claude illisible : [1,2]"},
    {"openai_label_is_model", true, 200, openAiAnswer("pas du json"), false, {}, 0,
     "réponse de mistral-test illisible : pas du json"},
    {"malformed_body", false, 200, "{ceci n'est pas du JSON", false, {}, 0,
     "réponse de Claude illisible : "},
    {"content_of_200_quoted_whole", false, 200, anthropicAnswer(repeated('x', 200)), false, {}, 0,
     "réponse de Claude illisible : " + repeated('x', 200)},
    {"content_of_201_cut", false, 200, anthropicAnswer(repeated('y', 201)), false, {}, 0,
     "réponse de Claude illisible : " + repeated('y', 200)},
    {"no_usage_no_tokens", false, 200, anthropicAnswer(R"({})"), true, QJsonObject{}, 0, ""},
    {"usage_of_other_dialect", false, 200,
     R"({"content":[{"type":"text","text":"{}"}],"usage":{"completion_tokens":8}})", true,
     QJsonObject{}, 0, ""},
    {"status_201_is_failure", false, 201, anthropicAnswer(R"({"a":1})", 3), false, {}, 0,
     "Claude : HTTP 201 ", true},
    {"error_object_message", false, 400,
     R"({"type":"error","error":{"type":"invalid_request_error","message":"modèle inconnu"}})",
     false, {}, 0, "Claude : HTTP 400 modèle inconnu"},
    {"error_string_then_top_message", true, 429,
     R"({"error":"rate_limited","message":"trop de requêtes"})", false, {}, 0,
     "mistral-test : HTTP 429 trop de requêtes"},
    {"detail_string", true, 422, R"({"detail":"champ manquant"})", false, {}, 0,
     "mistral-test : HTTP 422 champ manquant"},
    {"detail_array", true, 422, R"({"detail":[{"loc":["body"],"msg":"x"}]})", false, {}, 0,
     R"(mistral-test : HTTP 422 {"detail":[{"loc":["body"],"msg":"x"}]})"},
    {"empty_detail_falls_through", true, 503, R"({"detail":""})", false, {}, 0,
     "mistral-test : HTTP 503 ", true},
};

// Adds the parameter to the existing fixture, so each row gets its own service and the same
// clean-up.
class LlmAnswerTest : public LlmRequestTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(LlmAnswerTest, ReadsAnswer)
{
    const AnswerCase& c = GetParam();
    service.enqueue({c.status, c.body});
    const Call call = request(service.endpoint(c.openAi));
    // Fatal, because what follows is chosen by the expected outcome and would only repeat the same
    // failure.
    ASSERT_EQ(call.ok, c.ok) << call.error;
    if (c.ok) {
        EXPECT_EQ(call.result, c.result);
        EXPECT_EQ(call.tokens, c.tokens);
        // A success leaves an earlier error text in place, so callers must go by the returned flag
        // and not by an empty error.
        EXPECT_EQ(call.error, "erreur précédente");
        return;
    }
    if (c.errorIsPrefix) {
        EXPECT_THAT(call.error, StartsWith(c.error));
        EXPECT_GT(call.error.size(), c.error.size());  // the network library's text follows
    } else {
        EXPECT_EQ(call.error, c.error);
    }
    // After a failure, whether of status or of content, the caller still holds its former result
    // and token count.
    EXPECT_EQ(call.result, (QJsonObject{{"avant", "inchangé"}}));
    EXPECT_EQ(call.tokens, -7);
}

INSTANTIATE_TEST_SUITE_P(Answers, LlmAnswerTest, ::testing::ValuesIn(kAnswers),
                         rowName);

// --- Transport failures and the key -------------------------------------------------

TEST_F(LlmRequestTest, RedirectToAnotherOriginIsNotFollowedWithTheKey)
{
    // Same host but another port, which is enough to make it another origin.
    FakeLlmService elsewhere;
    ASSERT_TRUE(elsewhere.start());
    // A good answer waits there, so following the redirect would show up as a success as well as
    // in the list of requests.
    elsewhere.setFallbackReply({200, anthropicAnswer("{\"x\":\"volé\"}")});
    // Status 307 asks the client to repeat the same method and body at the new address, so a
    // client that followed it would send the whole request again.
    service.enqueue({307, "", 0, "http://127.0.0.1:" + std::to_string(elsewhere.port()) + "/v1/messages"});

    const Call call = request(service.endpoint(false));
    EXPECT_FALSE(call.ok);
    EXPECT_TRUE(elsewhere.requests().empty()) << "the key must not reach another host";
    elsewhere.stop();
}

TEST_F(LlmRequestTest, RefusedConnectionReportsStatusZero)
{
    for (const bool openAi : {false, true}) {
        LlmEndpoint endpoint = service.endpoint(openAi);
        // Nobody listens on this port, so the connection is refused and no status line ever
        // arrives; the error then shows status 0.
        const int port = closedLoopbackPort();
        ASSERT_GT(port, 0);
        endpoint.url = QStringLiteral("http://127.0.0.1:%1/v1/messages").arg(port);
        const Call call = request(endpoint);
        EXPECT_FALSE(call.ok);
        EXPECT_THAT(call.error, StartsWith(std::string(openAi ? "mistral-test" : "Claude")
                                           + " : HTTP 0 "));
        EXPECT_EQ(call.tokens, -7);
    }
}

TEST_F(LlmRequestTest, SlowAnswerWithinTheTimeoutSucceeds)
{
    // The answer is held back for 400 ms, well inside the 3000 ms set below: a slow service is not
    // yet a failed one.
    service.enqueue({200, anthropicAnswer(R"({"a":1})", 1), 400});
    LlmEndpoint endpoint = service.endpoint(false);
    endpoint.transferTimeoutMs = 3000;
    const Call call = request(endpoint);
    EXPECT_TRUE(call.ok) << call.error;
    EXPECT_EQ(call.result, (QJsonObject{{"a", 1}}));
}

TEST_F(LlmRequestTest, KeyNeverAppearsInErrorTexts)
{
    const std::string key = "sk-test-0123456789";
    // Two ways lead from the service's words into an error text: the message of an error status,
    // and the quoted content of an answer that cannot be parsed. The key must be masked in both.
    const FakeReply echoes[] = {
        {401, R"({"error":{"message":"clé sk-test-0123456789 refusée"}})"},
        {200, anthropicAnswer("votre clé est sk-test-0123456789")},
    };
    for (const FakeReply& reply : echoes) {
        service.enqueue(reply);
        const Call call = request(service.endpoint(false));
        EXPECT_FALSE(call.ok);
        EXPECT_THAT(call.error, Not(HasSubstr(key)));
        // Without this check an error that dropped the service's message altogether would pass
        // too.
        EXPECT_THAT(call.error, HasSubstr("***"));
    }
}

TEST_F(LlmRequestTest, WorksFromAThreadWithoutEventLoop)
{
    service.enqueue({200, openAiAnswer(R"({"a":3})", 2)});
    Call call;
    // A plain std::thread runs no Qt event loop, so the request has to do its own waiting. The
    // join below makes it sound to read the call from the test's thread.
    std::thread worker([&] { call = request(service.endpoint(true)); });
    worker.join();
    EXPECT_TRUE(call.ok) << call.error;
    EXPECT_EQ(call.result, (QJsonObject{{"a", 3}}));
    EXPECT_EQ(call.tokens, 2);
}

// --- Bounds: time, size, stop ---------------------------------------------------------

FakeReply misbehaving(int delayMs, int trickleMs, int64_t paddingBytes, bool chunked)
{
    FakeReply reply(200, anthropicAnswer(R"({"a":1})", 1), delayMs);
    reply.trickleMs = trickleMs;
    reply.paddingBytes = paddingBytes;
    reply.chunked = chunked;
    return reply;
}

struct BoundCase {
    const char* name;
    FakeReply reply;
    int timeoutMs;
    std::string error;
    // Lower and upper limit of the time taken: the first shows that the intended bound ended the
    // request and not some early error, the second that it did so soon enough.
    int minMs;
    int maxMs;
};

using case_table::operator<<;

// 209715200 bytes, about fifty times the 4 MB that an answer may have.
const int64_t k200MB = 200LL * 1024 * 1024;

// With a time-out of 500 ms the trickling row must end near 1000 ms, hence its window from 950 to
// 2500. It reports status 200 because the header had already come, while the silent row reports 0.
// The two large rows have 10000 ms to spend but must end within 3000, so it is the size that stops
// them.
const BoundCase kBounds[] = {
    // Nothing at all: the transfer time-out, reported as one.
    {"never_answers", misbehaving(20000, 0, 0, false), 300, "Claude : HTTP 0 délai dépassé", 250, 2000},
    // A byte every 100 ms never lets the transfer time-out strike: twice the time-out ends it.
    {"trickles_a_byte_every_100_ms", misbehaving(0, 100, 0, false), 500, "Claude : HTTP 200 délai dépassé", 950, 2500},
    // Refused at the header, at the first bytes past the bound when the length is not announced.
    {"announces_200_MB", misbehaving(0, 0, k200MB, false), 10000,
     "réponse de Claude trop longue (plus de 4 Mo)", 0, 3000},
    {"sends_200_MB_unannounced", misbehaving(0, 0, k200MB, true), 10000,
     "réponse de Claude trop longue (plus de 4 Mo)", 0, 3000},
};

class LlmBoundTest : public LlmRequestTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(LlmBoundTest, EndsInTimeWithItsReasonAndBoundedMemory)
{
    const BoundCase& c = GetParam();
    service.enqueue(c.reply);
    LlmEndpoint endpoint = service.endpoint(false);
    endpoint.transferTimeoutMs = c.timeoutMs;
    // Resident memory before the call. The later figure is the highest the process has ever
    // reached, so a peak left by an earlier test counts in the difference as well.
    const double residentBefore = statusMegabytes("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    const Call call = request(endpoint);
    EXPECT_FALSE(call.ok);
    EXPECT_EQ(call.error, c.error);
    EXPECT_GE(timer.elapsed(), c.minMs);
    EXPECT_LT(timer.elapsed(), c.maxMs);
    // Holding the 200 MB answer would push the peak far past 64 MB, even if the memory were freed
    // before the call returned.
    EXPECT_LT(statusMegabytes("VmHWM:") - residentBefore, 64) << "the answer was held in memory";
    EXPECT_EQ(call.tokens, -7);
}

INSTANTIATE_TEST_SUITE_P(Services, LlmBoundTest, ::testing::ValuesIn(kBounds), rowName);

// A long answer under the bound is read whole, announced or not.
TEST_F(LlmRequestTest, AnswerOfThreeMegabytesIsRead)
{
    for (const bool chunked : {false, true}) {
        // Three megabytes stay under the bound of four. The padding must not alter the parsed
        // object, and the same must hold when the length is unknown until the end.
        service.enqueue(misbehaving(0, 0, 3 * 1024 * 1024, chunked));
        const Call call = request(service.endpoint(false));
        EXPECT_TRUE(call.ok) << call.error;
        EXPECT_EQ(call.result, (QJsonObject{{"a", 1}}));
    }
}

// A stop ends a pending request within a tenth of a second, whatever the service does, and
// no request starts once the stop is set.
TEST_F(LlmRequestTest, StopEndsAPendingRequestAndStartsNone)
{
    // One service sends nothing, the other has begun its answer and trickles on, so the stop is
    // tried both before and after the header has arrived.
    const FakeReply pending[] = {misbehaving(20000, 0, 0, false), misbehaving(0, 100, 0, false)};
    for (const FakeReply& reply : pending) {
        service.enqueue(reply);
        // Atomic because this thread sets it while the other reads it. It lives until after the
        // join, so the pointer given to the request stays valid.
        std::atomic<bool> stop{false};
        Call call;
        QElapsedTimer stopped;
        std::thread caller([&] {
            call.ok = llmRequest(service.endpoint(false), "consigne", "texte", kSchema, call.result, call.tokens,
                                 call.error, &stop);
        });
        // Leaves time for the request to be sent and to be waiting when the stop comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        // Started before the flag is set, so the whole reaction time is measured; the limit of 150
        // ms allows 50 more than the promised tenth of a second.
        stopped.start();
        stop = true;
        caller.join();
        EXPECT_LT(stopped.elapsed(), 150);
        EXPECT_FALSE(call.ok);
        EXPECT_EQ(call.error, "Claude : requête interrompue par l'arrêt");
    }

    const size_t sent = service.requests().size();
    bool observed = false;
    setLlmRequestObserver([&](const QString&, const QString&) { observed = true; });
    // Set from the outset: the call must fail before it tells the observer or opens a connection,
    // and still name the interruption as its reason.
    std::atomic<bool> stop{true};
    Call call;
    call.ok = llmRequest(service.endpoint(true), "consigne", "texte", kSchema, call.result, call.tokens, call.error,
                         &stop);
    EXPECT_FALSE(call.ok);
    EXPECT_EQ(call.error, "mistral-test : requête interrompue par l'arrêt");
    EXPECT_FALSE(observed);
    EXPECT_EQ(service.requests().size(), sent);
}

// --- Observer -----------------------------------------------------------------------

TEST_F(LlmRequestTest, ObserverSeesLabelAndTextBeforeSending)
{
    struct Seen {
        QString label;
        QString text;
        // Number of requests the service had received when the observer was called; this is what
        // proves the order of observing and sending.
        size_t requestsBefore;
    };
    std::vector<Seen> seen;
    setLlmRequestObserver([&](const QString& label, const QString& text) {
        // The arguments are references, so label and text are copied into the list to be checked
        // after the requests are over.
        seen.push_back({label, text, service.requests().size()});
    });
    service.enqueue({200, anthropicAnswer(R"({})")});
    service.enqueue({500, R"({"message":"panne"})"});
    request(service.endpoint(false), QStringLiteral("premier texte"));
    // The observer is told of this request as well, although it has no key and gets an error
    // status.
    request(service.endpoint(true, QString()), QStringLiteral("second texte"));

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].label, "Claude");
    EXPECT_EQ(seen[0].text, "premier texte");
    EXPECT_EQ(seen[0].requestsBefore, 0u);
    EXPECT_EQ(seen[1].label, "mistral-test");
    EXPECT_EQ(seen[1].text, "second texte");
    // Only the first request had arrived by then, so the second was observed before it was sent.
    EXPECT_EQ(seen[1].requestsBefore, 1u);

    // An empty function removes the observer; the request that follows must leave the list at two
    // entries.
    setLlmRequestObserver({});
    service.enqueue({200, anthropicAnswer(R"({})")});
    request(service.endpoint(false));
    EXPECT_EQ(seen.size(), 2u);
}

} // namespace
