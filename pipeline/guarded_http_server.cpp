// GuardedHttpServer: the connection loop, the checks on a request's headers, the body slots.
#include "pipeline/guarded_http_server.h"

#include <strings.h>

#include <algorithm>
#include <chrono>

namespace {

// Threads for connections: well above what slow or silent clients can hold within the head
// deadline while a phone uploads.
constexpr size_t kConnectionThreads = 64;
constexpr int kBodySlots = 2;
// Stopping the server does not signal slotFreed, so a waiting thread wakes at least this often to
// look at stopping().
constexpr std::chrono::milliseconds kSlotWaitSlice{100};

// A head too large for the library to parse is answered without it, in the library's words.
const char kHeadTooLargePhrase[] = "Request Header Fields Too Large";

// Compares the whole value, ignoring case: "Chunked" equals "chunked", but "gzip, chunked" does
// not and is refused as an unknown coding.
bool sameWord(const std::string& value, const char* word)
{
    return ::strcasecmp(value.c_str(), word) == 0;
}

// Digits only, so "", "+5" and "5, 5" fail. Eighteen digits stay below 10^18, which fits in 64
// bits.
bool isDecimal(const std::string& text)
{
    return !text.empty() && text.size() <= 18
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// These methods must declare a length or be chunked, and they wait for a body slot; other methods
// do neither.
bool carriesBody(const httplib::Request& request)
{
    return request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
}

// The guarded socket as httplib reads and writes it.
class LibraryStream final : public httplib::Stream {
public:
    explicit LibraryStream(GuardedSocketStream& guarded) : guarded(guarded) {}

    bool is_readable() const override { return guarded.isReadable(); }
    bool is_writable() const override { return guarded.isWritable(); }
    ssize_t read(char* ptr, size_t size) override { return guarded.read(ptr, size); }
    ssize_t write(const char* ptr, size_t size) override { return guarded.write(ptr, size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { guarded.remoteAddress(ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { guarded.localAddress(ip, port); }
    socket_t socket() const override { return guarded.socket(); }

private:
    GuardedSocketStream& guarded;
};

} // namespace

// Lives on the stack of process_and_close_socket for one socket. The flag records whether this
// connection owes a slot back.
struct GuardedHttpServer::Connection {
    GuardedSocketStream& stream;
    bool holdsBodySlot = false;
};

// The httplib handlers receive only the request and response; this pointer leads them to the
// connection. It is null outside process_request.
thread_local GuardedHttpServer::Connection* GuardedHttpServer::currentConnection = nullptr;

GuardedHttpServer::GuardedHttpServer(const ConnectionLimits& limits, HeadCheck headCheck)
    : limits(limits), headCheck(std::move(headCheck)), freeBodySlots(kBodySlots)
{
    new_task_queue = [] { return new httplib::ThreadPool(kConnectionThreads); };
    set_payload_max_length(limits.maxBodyBytes);
    set_read_timeout(limits.readTimeout);
    set_write_timeout(limits.writeTimeout);
    // Answering 100 invites the client to send its body; another status refuses it beforehand. A
    // request that passes here is checked again before routing, so headCheck must bear being asked
    // twice.
    set_expect_100_continue_handler([this](const httplib::Request& request, httplib::Response& response) {
        const std::optional<Refusal> refusal = checkHead(request);
        if (!refusal)
            return 100;
        setReply(response, refusalReply(*refusal));
        return response.status;
    });
    // Runs before httplib reads the body, so a request waiting for a slot has not yet had its body
    // read into memory.
    set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        if (const std::optional<Refusal> refusal = checkHead(request)) {
            setReply(response, refusalReply(*refusal));
            return HandlerResponse::Handled;
        }
        if (carriesBody(request) && currentConnection && !takeBodySlot(*currentConnection)) {
            setReply(response, refusalReply(Refusal::Stopping));
            return HandlerResponse::Handled;
        }
        return HandlerResponse::Unhandled;
    });
    // A body cut off by our layer fails the library's read; tell the client why.
    set_error_handler(HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
        if (currentConnection && currentConnection->stream.bodyOverLimit())
            setReply(response, refusalReply(Refusal::BodyTooLarge));
        return HandlerResponse::Unhandled;
    }));
}

std::optional<Refusal> GuardedHttpServer::checkHead(const httplib::Request& request) const
{
    const std::string encoding = request.get_header_value("Content-Encoding");
    const std::string transfer = request.get_header_value("Transfer-Encoding");
    const bool chunked = sameWord(transfer, "chunked");
    const bool sized = request.has_header("Content-Length");
    const std::string length = request.get_header_value("Content-Length");
    // No body is inflated here: a compressed one could grow far beyond the limit.
    if (!encoding.empty() && !sameWord(encoding, "identity"))
        return Refusal::CompressedBody;
    if (!transfer.empty() && !chunked)
        return Refusal::UnknownTransferCoding;
    if (sized && !isDecimal(length))
        return Refusal::MalformedLength;
    // The decimal check above has to come first: std::stoull throws on text that is no number or
    // is out of range.
    if (sized && std::stoull(length) > limits.maxBodyBytes)
        return Refusal::DeclaredTooLarge;
    // A chunked body passes without a declared size; its limit can only be applied while it is
    // being read.
    if (carriesBody(request) && !sized && !chunked)
        return Refusal::LengthRequired;
    if (headCheck)
        return headCheck(request);
    return std::nullopt;
}

// Returns false only when the server stops while no slot is free. A slot taken here is held until
// releaseBodySlot.
bool GuardedHttpServer::takeBodySlot(Connection& connection)
{
    if (connection.holdsBodySlot)
        return true;
    std::unique_lock<std::mutex> lock(slotMutex);
    // Checked again after each wake, since the wait may have timed out or another thread may have
    // taken the freed slot.
    while (freeBodySlots == 0) {
        if (stopping())
            return false;
        slotFreed.wait_for(lock, kSlotWaitSlice);
    }
    --freeBodySlots;
    connection.holdsBodySlot = true;
    return true;
}

void GuardedHttpServer::releaseBodySlot(Connection& connection)
{
    // Called after every processed request, including those that never took a slot; without this
    // test they would raise the count above kBodySlots.
    if (!connection.holdsBodySlot)
        return;
    {
        std::lock_guard<std::mutex> lock(slotMutex);
        ++freeBodySlots;
    }
    // Needs no lock, as only the thread serving this connection touches the flag.
    connection.holdsBodySlot = false;
    slotFreed.notify_one();
}

bool GuardedHttpServer::process_and_close_socket(socket_t sock)
{
    GuardedSocketStream stream(sock, limits, [this] { return stopping(); });
    Connection connection{stream};

    bool served = false;
    const GuardedSocketStream::Head head = stream.readHead();
    if (head == GuardedSocketStream::Head::Complete) {
        // Must be set before process_request, whose handlers read it, and cleared before
        // connection goes out of scope, because the pool thread goes on to serve other sockets.
        currentConnection = &connection;
        bool closed = false;
        LibraryStream library(stream);
        // The true tells httplib to close after this answer, so no second request is read from the
        // socket.
        served = process_request(library, true, closed, nullptr);
        currentConnection = nullptr;
        // Released only after process_request returns, so the slot covers reading the body,
        // handling it and writing the answer.
        releaseBodySlot(connection);
    } else if (head == GuardedSocketStream::Head::TooLarge) {
        const std::string reply = "HTTP/1.1 " + std::to_string(refusalReply(Refusal::HeadTooLarge).status) + " "
            + kHeadTooLargePhrase + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        stream.write(reply.data(), reply.size());
    }
    // Reached on each path; a head that is neither complete nor too large gets no reply, only
    // this.
    stream.finish();
    return served;
}
