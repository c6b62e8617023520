// ChunkHttpServer on cpp-httplib: routes, limits, bind and listen thread.
#include "pipeline/chunk_http_server.h"

#include "common/activity_lines.h"
#include "common/log.h"
#include "pipeline/chunk_receiver.h"
#include "pipeline/guarded_http_server.h"
#include "pipeline/upload_form.h"
#include "pipeline/upload_reply.h"
#include "platform/socket_options.h"

#include <httplib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <regex>

namespace {

// The body limit from the settings; each read of a body may wait 30 s.
ConnectionLimits connectionLimits(const ServerSettings& settings)
{
    ConnectionLimits limits;
    limits.maxBodyBytes = size_t(settings.maxBodyBytes);
    limits.readTimeout = std::chrono::seconds(30);
    return limits;
}

// The first part of this name, text parts (no file name) or file parts.
const httplib::MultipartFormData* firstPart(const httplib::Request& request, const std::string& name, bool file)
{
    const auto range = request.files.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) {
        // empty() differs from file exactly when the part is of the wanted kind: with file true, a
        // part with a file name gives false != true and is returned, while a text part gives true
        // != true and is passed over.
        if (it->second.filename.empty() != file)
            return &it->second;
    }
    return nullptr;
}

UploadForm readForm(const httplib::Request& request)
{
    UploadForm form;
    for (const char* name : kUploadFieldNames) {
        if (const auto* part = firstPart(request, name, false))
            form.fields[name] = part->content;
    }
    if (const auto* audio = firstPart(request, "audio", true)) {
        // The flag tells an empty file part from a missing one, since both leave audio empty.
        form.hasAudio = true;
        form.audio = audio->content;
    }
    if (const auto* modele = firstPart(request, "modele", true)) {
        form.hasModele = true;
        form.modele = modele->content;
    }
    return form;
}

} // namespace

void logRefusedUpload(const ChunkUpload& upload, const ReceiveResult& result)
{
    const std::string head = ActivityLine::meetingHead(upload.reference) + "bloc " + std::to_string(upload.index);
    if (result.outcome == ReceiveOutcome::MeetingClosed) {
        logMessage(head + " refusé, " + kMeetingClosedText);
        return;
    }
    // detail comes first because it can hold what the sender is not told, such as the path of a
    // failed write.
    std::string reason = result.detail.empty() ? result.message : result.detail;
    if (reason.empty())
        reason = "la base n'a pas donné de raison";
    logMessage(head + " non enregistré (" + reason + ")");
}

bool keyMatches(const std::string& configuredKey, const std::string& presentedKey)
{
    // Without a key nobody is let in: a new settings file always gets one.
    if (configuredKey.empty())
        return false;
    // A length difference is noted here, yet the loop still runs over the whole configured key, so
    // its length does not depend on where the first mismatch lies. With "abc" configured and
    // "abcd" presented the loop finds no difference, and this 1 alone refuses the key.
    unsigned char diff = configuredKey.size() != presentedKey.size() ? 1 : 0;
    for (size_t i = 0; i < configuredKey.size(); ++i) {
        // Past the end of a shorter presented key a 0 is compared instead, which keeps the read in
        // bounds.
        const unsigned char presented = i < presentedKey.size() ? static_cast<unsigned char>(presentedKey[i]) : 0;
        diff |= static_cast<unsigned char>(configuredKey[i]) ^ presented;
    }
    return diff == 0;
}

ChunkHttpServer::ChunkHttpServer(const ServerSettings& settings, ChunkReceiver* receiver)
    : settings(settings), limits(connectionLimits(settings)), receiver(receiver)
{
}

ChunkHttpServer::~ChunkHttpServer()
{
    // Destroying a std::thread that is still joinable ends the process, so the listen thread is
    // joined before the members go.
    stop();
}

bool ChunkHttpServer::bind()
{
    // The key is checked from the headers, before the body is read or buffered.
    const std::regex uploadRoute(settings.path);
    server = std::make_unique<GuardedHttpServer>(
        limits, [this, uploadRoute](const httplib::Request& request) -> std::optional<Refusal> {
            if (request.method == "GET" || request.method == "HEAD")
                return std::nullopt;   // no body is read for these
            // The route is tested before the key, so a POST to another path gets NoSuchRoute
            // whatever key it carries.
            if (request.method != "POST" || !std::regex_match(request.path, uploadRoute))
                return Refusal::NoSuchRoute;
            if (keyMatches(settings.apiKey, request.get_header_value(kApiKeyHeader)))
                return std::nullopt;
            return Refusal::WrongKey;
        });
    // Shared with the options callback, which cpp-httplib runs inside the bind call below; that is
    // how the socket becomes known to widenListenQueue.
    auto listenSocket = std::make_shared<int>(-1);
    server->set_socket_options([listenSocket](socket_t socket) {
        setExclusiveListenOptions(socket);
        *listenSocket = socket;
    });
    server->Post(settings.path, [this](const httplib::Request& request, httplib::Response& response) {
        handleUpload(request, response);
    });
    server->Get("/api/health", [](const httplib::Request&, httplib::Response& response) {
        setReply(response, {200, kOkText});
    });

    // Port 0 lets the system choose a free port, and boundPort then takes the number that
    // bind_to_any_port returns.
    if (settings.port != 0) {
        if (!server->bind_to_port(settings.host, settings.port)) {
            boundPort = 0;
            return false;
        }
        boundPort = settings.port;
    } else {
        boundPort = server->bind_to_any_port(settings.host);
        if (boundPort <= 0)
            return false;
    }
    widenListenQueue(*listenSocket);
    bound = true;
    return true;
}

bool ChunkHttpServer::start()
{
    if (!bound && !bind())
        return false;
    // Cleared before the thread starts, so that it cannot overwrite the true which the thread
    // sets.
    listenEnded = false;
    listenThread = std::thread([this] {
        server->listen_after_bind();
        listenEnded = true;
    });
    // cpp-httplib's stop() does nothing on a server that is not running yet, so start() returns
    // only once a stop() would take effect. listenEnded ends the wait if listening is over before
    // is_running() was seen true.
    while (!server->is_running() && !listenEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void ChunkHttpServer::stop()
{
    // The server is stopped first because that makes listen_after_bind return; a join before it
    // would wait without end. The two tests allow a call before start() and a second call from the
    // destructor.
    if (server)
        server->stop();
    if (listenThread.joinable())
        listenThread.join();
}

void ChunkHttpServer::handleUpload(const httplib::Request& request, httplib::Response& response)
{
    // This method is public, so a call that does not come through the callback of bind() meets the
    // key check here.
    if (!keyMatches(settings.apiKey, request.get_header_value(kApiKeyHeader))) {
        setReply(response, refusalReply(Refusal::WrongKey));
        return;
    }
    ChunkUpload upload;
    std::string error;
    if (!readForm(request).parse(upload, error)) {
        setReply(response, refusalReply(Refusal::InvalidForm, error));
        return;
    }
    // Runs to its end on this thread, so the reply reports a new chunk as stored only after its
    // row is committed.
    const ReceiveResult result = receiver->receive(upload);
    if (result.outcome != ReceiveOutcome::Stored)
        logRefusedUpload(upload, result);
    setReply(response, uploadReply(result));
}
