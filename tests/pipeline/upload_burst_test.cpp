// Many phones connecting at the same moment: every connection waits its turn in the listen
// queue instead of being dropped (a dropped connection costs the phone a second or more).
#include "pipeline/chunk_http_server.h"
#include "pipeline/chunk_receiver.h"

#include "receiver_fixture.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

class UploadBurstTest : public DataFolderTest {};

TEST_F(UploadBurstTest, SixtyFourClientsAtOnceAllServedWithoutRetry)
{
    ChunkReceiver receiver(settings, dbPath);
    ServerSettings server;
    server.host = "127.0.0.1";
    server.port = 0;
    server.apiKey = "5f0c4d3e2b1a09f8e7d6c5b4a3928170";
    ChunkHttpServer http(server, &receiver);
    ASSERT_TRUE(http.start());

    constexpr int kClients = 64;
    std::vector<double> times(kClients, -1.0);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", http.port());
            client.set_connection_timeout(10, 0);
            const auto start = std::chrono::steady_clock::now();
            const auto reply = client.Get("/api/health");
            if (reply && reply->status == 200)
                times[size_t(c)] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        });
    }
    for (auto& client : clients)
        client.join();
    http.stop();
    for (int c = 0; c < kClients; ++c)
        EXPECT_GE(times[size_t(c)], 0.0) << "client " << c << " got no reply";
    // A connection dropped from a full queue is tried again by the client's system after one second.
    EXPECT_LT(*std::max_element(times.begin(), times.end()), 900.0);
}

} // namespace
