// The upload endpoint's HTTP server: cpp-httplib with a connection layer of ours.
//
// Every connection gets a thread of a wide pool and its own deadlines, so slow or silent clients
// cannot hold the threads a phone needs: the head must arrive within a few seconds and within
// a hundred header lines, a body is refused from its headers when it is compressed, too large
// or of unknown length, and bodies are read and handled two at a time. One request is served
// per connection. The limits are given once at construction; routes are set through the
// httplib::Server interface as usual.
#pragma once

#include "pipeline/upload_reply.h"
#include "platform/guarded_socket_stream.h"

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

class GuardedHttpServer final : public httplib::Server {
public:
    // Asked from the request's headers before its body is read, after the checks of the body's
    // framing; the refusal, or none when the request may go on.
    using HeadCheck = std::function<std::optional<Refusal>(const httplib::Request&)>;

    GuardedHttpServer(const ConnectionLimits& limits, HeadCheck headCheck);

private:
    struct Connection;

    bool process_and_close_socket(socket_t sock) override;
    // The refusal of a request from its headers, or none when it may go on.
    std::optional<Refusal> checkHead(const httplib::Request& request) const;
    bool takeBodySlot(Connection& connection);
    void releaseBodySlot(Connection& connection);
    bool stopping() const { return svr_sock_ == INVALID_SOCKET; }

    static thread_local Connection* currentConnection;   // the connection this thread serves

    const ConnectionLimits limits;
    HeadCheck headCheck;
    std::mutex slotMutex;
    std::condition_variable slotFreed;   // guarded by slotMutex, with freeBodySlots
    int freeBodySlots;
};
