// One accepted HTTP connection's socket, read with deadlines and size caps; the HTTP server
// hands it to its library as that library's stream.
//
// readHead() takes the request line and headers off the socket before the library sees them,
// within a deadline and a cap on lines and bytes; read() then hands out the buffered head and
// the body, and fails once more body bytes than allowed have been read. finish() ends the
// connection without losing the reply to a client still sending. One thread uses a stream.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

struct ConnectionLimits {
    std::chrono::milliseconds headDeadline{5000};   // from the accept to the end of the headers
    int maxHeaderLines = 100;
    size_t maxHeadBytes = 65536;
    size_t maxBodyBytes = 4194304;                   // bytes on the wire after the head
    std::chrono::milliseconds readTimeout{30000};    // each read of the body
    std::chrono::milliseconds writeTimeout{5000};
    std::chrono::milliseconds drainTime{2000};       // unread input discarded before the close
};

class GuardedSocketStream final {
public:
    enum class Head { Complete, Closed, TimedOut, TooLarge };

    // Takes the socket; cancelled() is asked between waits so that a stopping server ends early.
    GuardedSocketStream(int socket, const ConnectionLimits& limits, std::function<bool()> cancelled);
    ~GuardedSocketStream();
    GuardedSocketStream(const GuardedSocketStream&) = delete;
    GuardedSocketStream& operator=(const GuardedSocketStream&) = delete;

    Head readHead();
    bool bodyOverLimit() const { return overLimit; }
    // Shuts the sending side, discards what the client still sends for a while, closes.
    void finish();

    bool isReadable() const;
    bool isWritable() const;
    ssize_t read(char* ptr, size_t size);
    ssize_t write(const char* ptr, size_t size);
    void remoteAddress(std::string& ip, int& port) const;
    void localAddress(std::string& ip, int& port) const;
    int socket() const { return fd; }

private:
    using Clock = std::chrono::steady_clock;
    // Waits for the events until the deadline; false on time-out, cancel or error.
    bool waitFor(short events, Clock::time_point deadline) const;
    ssize_t receive(char* ptr, size_t size, Clock::time_point deadline);

    int fd;
    ConnectionLimits limits;
    std::function<bool()> cancelled;
    std::string buffer;       // read but not yet handed out
    size_t bufferStart = 0;
    size_t headBytes = 0;     // head bytes still in the buffer; not counted as body
    size_t bodyRead = 0;
    bool overLimit = false;
};
