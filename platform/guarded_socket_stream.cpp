// GuardedSocketStream on POSIX sockets: poll in short slices, recv and send.
#include "platform/guarded_socket_stream.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

// Longest single poll, and so roughly the longest delay before a cancellation is noticed during a
// wait.
constexpr std::chrono::milliseconds kWaitSlice{100};
constexpr size_t kReadChunk = 16384;

// Leaves ip and port unchanged on failure. The numeric flags keep getnameinfo from doing a name
// lookup.
void addressOf(int fd, bool peer, std::string& ip, int& port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (rc != 0)
        return;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

} // namespace

GuardedSocketStream::GuardedSocketStream(int socket, const ConnectionLimits& limits, std::function<bool()> cancelled)
    : fd(socket), limits(limits), cancelled(std::move(cancelled))
{
}

GuardedSocketStream::~GuardedSocketStream()
{
    if (fd >= 0)
        ::close(fd);
}

// Cancellation is checked before the deadline and again after each slice. With 250 ms left, the
// polls last about 100, 100 and 50 ms.
bool GuardedSocketStream::waitFor(short events, Clock::time_point deadline) const
{
    for (;;) {
        if (cancelled && cancelled())
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int rc = ::poll(&entry, 1, int(std::min(left, kWaitSlice).count()));
        if (rc > 0)
            return true;   // ready, or hung up: the next recv or send tells which
        if (rc < 0 && errno != EINTR)
            return false;
    }
}

// Returns the byte count, 0 when the peer has closed its sending side, or -1 on time-out,
// cancellation or error.
ssize_t GuardedSocketStream::receive(char* ptr, size_t size, Clock::time_point deadline)
{
    if (!waitFor(POLLIN, deadline))
        return -1;
    for (;;) {
        const ssize_t n = ::recv(fd, ptr, size, 0);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

GuardedSocketStream::Head GuardedSocketStream::readHead()
{
    // One deadline covers the whole head, so a client sending a byte at a time cannot extend it.
    const auto deadline = Clock::now() + limits.headDeadline;
    // Both positions survive across receives, so a line split between two chunks is continued
    // without rescanning.
    size_t scanned = 0;
    size_t lineStart = 0;
    int lines = 0;   // lines seen, the request line included
    char chunk[4096];
    for (;;) {
        for (; scanned < buffer.size(); ++scanned) {
            if (buffer[scanned] != '\n')
                continue;
            // A blank line is exactly "\r\n": with lineStart at 40, '\r' is at 40 and '\n' at 41.
            const bool blank = scanned == lineStart + 1 && buffer[lineStart] == '\r';
            lineStart = scanned + 1;
            // A blank line before the request line does not end the head, but still counts as a
            // line.
            if (lines > 0 && blank) {
                headBytes = lineStart;
                return Head::Complete;
            }
            // The extra one is the request line: with a limit of 100, the 102nd line is refused.
            if (++lines > limits.maxHeaderLines + 1)
                return Head::TooLarge;
        }
        // Checked only while the head is incomplete, so body bytes that arrived in the same chunk
        // as its end do not cause a refusal.
        if (buffer.size() > limits.maxHeadBytes)
            return Head::TooLarge;
        const ssize_t n = receive(chunk, sizeof chunk, deadline);
        if (n == 0)
            return Head::Closed;
        if (n < 0)
            return Head::TimedOut;
        buffer.append(chunk, size_t(n));
    }
}

ssize_t GuardedSocketStream::read(char* ptr, size_t size)
{
    // Head bytes do not use up the body allowance. Every read is clamped to this sum, so bodyRead
    // never passes maxBodyBytes and the subtraction cannot wrap. Once the limit is reached
    // exactly, the next call fails and sets overLimit.
    const size_t allowed = headBytes + (limits.maxBodyBytes - bodyRead);
    if (allowed == 0) {
        overLimit = true;
        return -1;
    }
    size = std::min(size, allowed);
    ssize_t n;
    // Bytes that readHead() took in are handed out first, without waiting on the socket.
    if (bufferStart < buffer.size()) {
        n = ssize_t(std::min(size, buffer.size() - bufferStart));
        std::copy_n(buffer.data() + bufferStart, n, ptr);
        bufferStart += size_t(n);
        if (bufferStart == buffer.size()) {
            buffer.clear();
            bufferStart = 0;
        }
    } else {
        n = receive(ptr, std::min(size, kReadChunk), Clock::now() + limits.readTimeout);
        if (n <= 0)
            return n;
    }
    // One read can span the end of the head: 500 bytes with 300 head bytes left count as 200 body
    // bytes.
    const size_t head = std::min(size_t(n), headBytes);
    headBytes -= head;
    bodyRead += size_t(n) - head;
    return n;
}

// May send less than size; the return value tells how much went out.
ssize_t GuardedSocketStream::write(const char* ptr, size_t size)
{
    if (!waitFor(POLLOUT, Clock::now() + limits.writeTimeout))
        return -1;
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process.
        const ssize_t n = ::send(fd, ptr, size, MSG_NOSIGNAL);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool GuardedSocketStream::isReadable() const
{
    // Buffered bytes count as readable: the whole request may already be here while the socket
    // stays silent.
    return bufferStart < buffer.size() || waitFor(POLLIN, Clock::now() + limits.readTimeout);
}

bool GuardedSocketStream::isWritable() const
{
    return waitFor(POLLOUT, Clock::now() + limits.writeTimeout);
}

void GuardedSocketStream::remoteAddress(std::string& ip, int& port) const
{
    addressOf(fd, true, ip, port);
}

void GuardedSocketStream::localAddress(std::string& ip, int& port) const
{
    addressOf(fd, false, ip, port);
}

void GuardedSocketStream::finish()
{
    if (fd < 0)
        return;
    // Closing with unread input would reset the connection and could destroy the reply before
    // the client reads it: end the sending side first and let the client finish.
    ::shutdown(fd, SHUT_WR);
    // A single deadline bounds the whole drain, however steadily the client sends; its close or an
    // error ends it sooner.
    const auto deadline = Clock::now() + limits.drainTime;
    char sink[kReadChunk];
    while (receive(sink, sizeof sink, deadline) > 0) {
    }
    ::close(fd);
    // Keeps the destructor, or a second finish(), from closing a descriptor number that may since
    // have been reused.
    fd = -1;
}
