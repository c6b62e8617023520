// Fuzz target: arbitrary bytes sent as one connection's request to the upload endpoint, served
// in-process on loopback (our connection layer, the library's HTTP and multipart parsing, the
// key check, the form rules and the receiver).
#include "common/app_settings.h"
#include "common/meeting_store.h"
#include "common/store_connection.h"
#include "pipeline/chunk_http_server.h"
#include "pipeline/chunk_receiver.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

struct Endpoint {
    Endpoint()
    {
        settings.dataDir = dir.path();
        const QString dbPath = meetingsDbPath(dir.path());
        StoreConnection connection(dbPath, "fuzz_migration");
        if (!connection.open() || !MeetingStore(connection.database()).migrateSchema())
            __builtin_trap();
        receiver = std::make_unique<ChunkReceiver>(settings, dbPath);
        ServerSettings server;
        server.host = "127.0.0.1";
        server.port = 0;
        server.apiKey = "cle";
        http = std::make_unique<ChunkHttpServer>(server, receiver.get());
        if (!http->start())
            __builtin_trap();
    }
    QTemporaryDir dir;
    AppSettings settings;
    std::unique_ptr<ChunkReceiver> receiver;
    std::unique_ptr<ChunkHttpServer> http;
};

Endpoint* endpoint = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    endpoint = new Endpoint;   // lives until the process ends
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(endpoint->http->port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            break;
        ::close(fd);
        fd = -1;
        if (attempt == 100)
            __builtin_trap();   // the server stopped accepting
        ::usleep(10000);
    }
    // Closed with a reset: tens of thousands of runs would otherwise use up the loopback ports
    // in TIME_WAIT.
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    for (size_t sent = 0; sent < size;) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    ::shutdown(fd, SHUT_WR);
    char reply[4096];
    size_t received = 0;
    ssize_t n;
    while ((n = ::recv(fd, reply + received % 2048, 2048, 0)) > 0)
        received += size_t(n);
    ::close(fd);
    return 0;
}
