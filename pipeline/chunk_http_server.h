// The upload endpoint: key check, form parsing and hand-over to the chunk receiver over HTTP.
//
// start() and stop() belong to the owner's thread; connections are served on the pool threads
// of GuardedHttpServer, two uploads at a time.
#pragma once

#include "common/app_settings.h"
#include "pipeline/chunk_upload.h"
#include "platform/guarded_socket_stream.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
}

class ChunkReceiver;
class GuardedHttpServer;

class ChunkHttpServer final {
public:
    ChunkHttpServer(const ServerSettings& settings, ChunkReceiver* receiver);
    ~ChunkHttpServer();
    ChunkHttpServer(const ChunkHttpServer&) = delete;
    ChunkHttpServer& operator=(const ChunkHttpServer&) = delete;

    bool bind();                 // takes the port; connections wait in the listen queue until start()
    bool start();                // serves; binds first unless bind() did; false when the port cannot be bound
    void stop();
    int port() const { return boundPort; }   // 0 before start; 0 or -1 after a failed bind

    void handleUpload(const httplib::Request& request, httplib::Response& response);

private:
    ServerSettings settings;
    ConnectionLimits limits;   // built from the settings, for every connection
    ChunkReceiver* receiver;
    std::unique_ptr<GuardedHttpServer> server;
    std::thread listenThread;
    std::atomic<bool> listenEnded{false};
    bool bound = false;
    int boundPort = 0;
};

// Constant-time comparison over the configured key. An empty configured key matches nothing.
bool keyMatches(const std::string& configuredKey, const std::string& presentedKey);

// The log line of an upload that was not stored, with its whole reason.
void logRefusedUpload(const ChunkUpload& upload, const ReceiveResult& result);

// The request header that carries the shared key.
inline constexpr char kApiKeyHeader[] = "X-Api-Key";
