// The upload endpoint on loopback, spoken to by a real HTTP client and by raw sockets.
#include "pipeline/chunk_http_server.h"
#include "pipeline/chunk_receiver.h"

#include "receiver_fixture.h"
#include "support/case_table.h"
#include "support/log_capture.h"

#include <httplib.h>

#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>

namespace {

using case_table::operator<<;

// Starts a real server on a loopback port for each test and checks both its replies and what
// reached the store. Well-formed uploads go through the httplib client; requests that such a
// client would not produce are written byte by byte to a socket. The server hands uploads to a
// ChunkReceiver it holds by raw pointer, so the receiver has to exist before the server starts and
// until it stops. Tests of refusals usually end with a health request, which shows that the server
// still answers.
const char kKey[] = "5f0c4d3e2b1a09f8e7d6c5b4a3928170";

// An empty file name makes a part a plain text field. The audio part carries one, and the server
// relies on that to see it as a file.
httplib::MultipartFormDataItems chunkItems(int index, bool last, const std::string& audio)
{
    return {{"reunion", "20250101_120000", "", ""},
            {"index", std::to_string(index), "", ""},
            {"last", last ? "true" : "false", "", ""},
            {"audio", audio, "bloc.ogg", "audio/ogg"}};
}

class ChunkHttpServerTest : public DataFolderTest {
protected:
    // Port 0 lets the system pick a free port, which is read back from http->port() for the
    // client. Calling this again replaces the receiver first, so a server still running on the old
    // one has to be stopped beforehand.
    void startServer(const std::string& key)
    {
        receiver = std::make_unique<ChunkReceiver>(settings, dbPath);
        ServerSettings server;
        server.host = "127.0.0.1";
        server.port = 0;
        server.apiKey = key;
        http = std::make_unique<ChunkHttpServer>(server, receiver.get());
        ASSERT_TRUE(http->start());
        ASSERT_GT(http->port(), 0);
        client = std::make_unique<httplib::Client>("127.0.0.1", http->port());
    }
    void SetUp() override
    {
        DataFolderTest::SetUp();
        startServer(kKey);
    }
    void TearDown() override
    {
        // The client goes first so that its connection is closed, then the server is stopped while
        // the receiver it points to still exists. The null check covers a start that failed before
        // the server was created.
        client.reset();
        if (http)
            http->stop();
    }

    httplib::Result post(const httplib::MultipartFormDataItems& items, const std::string& key = kKey)
    {
        httplib::Headers headers;
        // An empty key leaves the header out altogether, so a missing key and a wrong one can both
        // be tested.
        if (!key.empty())
            headers.emplace("X-Api-Key", key);
        return client->Post("/api/chunk", headers, items);
    }

    // Sends raw bytes and returns the status line's code, or 0 when the server closed without one.
    int rawRequest(const QByteArray& bytes)
    {
        bool connected = false;
        const QByteArray reply = rawReply(bytes, &connected);
        if (!connected)
            return -1;
        // The code sits after the nine characters of "HTTP/1.1 ", so "HTTP/1.1 401 Unauthorized"
        // gives 401. A failed connection is reported as -1 to keep it apart from a close without a
        // status line.
        return reply.startsWith("HTTP/1.1 ") ? reply.mid(9, 3).toInt() : 0;
    }

    // Sends raw bytes and returns the reply as written, read up to the end of its body or the close.
    QByteArray rawReply(const QByteArray& bytes, bool* connected = nullptr)
    {
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", quint16(http->port()));
        const bool open = socket.waitForConnected(3000);
        if (connected)
            *connected = open;
        if (!open)
            return {};
        socket.write(bytes);
        socket.waitForBytesWritten(3000);
        QByteArray reply;
        // Each wait lasts up to 3 seconds and fails on a close or on silence, which also ends the
        // loop. The Content-Length test lets a reply on a connection left open return without that
        // delay.
        while (socket.waitForReadyRead(3000)) {
            reply += socket.readAll();
            const qsizetype headEnd = reply.indexOf("\r\n\r\n");
            // The head is cut at headEnd + 2 to keep the line break of its last header. The
            // pattern needs it when Content-Length comes last, as in the 415 and 404 replies
            // below.
            const QRegularExpressionMatch length =
                QRegularExpression("\r\nContent-Length: (\\d+)\r\n").match(QString::fromLatin1(reply.left(headEnd + 2)));
            // The 4 stands for the blank-line sequence between head and body: a reply is complete
            // at headEnd + 4 + Content-Length bytes.
            if (headEnd >= 0 && length.hasMatch() && reply.size() >= headEnd + 4 + length.captured(1).toLongLong())
                break;
        }
        return reply + socket.readAll();
    }

    // The health address is asked for without a key, so this also holds for a server configured
    // with an empty one.
    void expectServing()
    {
        auto health = client->Get("/api/health");
        ASSERT_TRUE(health);
        EXPECT_EQ(health->status, 200);
        EXPECT_EQ(health->body, "ok");
    }

    // Members are destroyed in reverse order, so the client and the server go before the receiver
    // that the server points to.
    std::unique_ptr<ChunkReceiver> receiver;
    std::unique_ptr<ChunkHttpServer> http;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(ChunkHttpServerTest, PhoneSequenceIsStored)
{
    auto start = post({{"reunion", "20250101_120000", "", ""}, {"index", "0", "", ""}, {"last", "false", "", ""},
                       {"type", "entreprise", "", ""}, {"participants", "Jean, Marie", "", ""},
                       {"modele", std::string("PK\x03\x04template", 12), "modele.docx", "application/octet-stream"}});
    ASSERT_TRUE(start);
    EXPECT_EQ(start->status, 200);
    EXPECT_EQ(start->body, "ok");
    EXPECT_EQ(start->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    for (int i = 1; i <= 3; ++i) {
        auto reply = post(chunkItems(i, i == 3, "OggS chunk " + std::to_string(i)));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200) << reply->body;
    }
    MeetingRow row;
    ASSERT_TRUE(store().meetingByReference("20250101_120000", row));
    EXPECT_EQ(row.typeCode, "entreprise");
    EXPECT_EQ(row.lastIndex, 3);
    EXPECT_TRUE(QFile::exists(dir.filePath("20250101_120000/modele.docx")));
    EXPECT_TRUE(QFile::exists(dir.filePath("20250101_120000/bloc_0003.ogg")));
}

TEST_F(ChunkHttpServerTest, KeyIsCheckedBeforeAnythingElse)
{
    // Four near misses of the 32-character key: no header, the first 31 characters, one character
    // too many, and the right length with the last character changed. A comparison that accepted a
    // prefix would let one of them through.
    for (const std::string& key : {std::string(), std::string(kKey).substr(0, 31), std::string(kKey) + "0",
                                   std::string(kKey).substr(0, 31) + "1"}) {
        auto reply = post(chunkItems(1, false, "OggS"), key);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 401);
        EXPECT_EQ(reply->body, "clé secrète absente ou incorrecte");
    }
    auto invalid = post({{"index", "1", "", ""}}, "wrong");
    EXPECT_EQ(invalid->status, 401) << "the key comes before validation";
    expectServing();
    MeetingRow row;
    EXPECT_FALSE(store().meetingByReference("20250101_120000", row)) << "a refused upload changes nothing";
}

TEST_F(ChunkHttpServerTest, EmptyConfiguredKeyRefusesEveryUpload)
{
    // startServer replaces the receiver, so the server using it must be stopped first.
    http->stop();
    startServer("");
    // An empty key sent against an empty configured key would match in a plain comparison. Both
    // this request, which has no header, and the next one with some other key must get 401.
    auto reply = post(chunkItems(1, false, "OggS"), "");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 401);
    EXPECT_EQ(post(chunkItems(1, false, "OggS"), "anything")->status, 401);
    expectServing();
}

TEST_F(ChunkHttpServerTest, ValidationErrorsAreAnsweredWith400)
{
    auto textAudio = post({{"reunion", "20250101_120000", "", ""}, {"index", "1", "", ""}, {"last", "false", "", ""},
                           {"audio", "OggS text part", "", ""}});
    ASSERT_TRUE(textAudio);
    EXPECT_EQ(textAudio->status, 400);
    EXPECT_EQ(textAudio->body, "fichier audio absent") << "a text part named audio is no file";

    // The second reunion value is invalid and must be ignored. Index 100000 is the highest
    // accepted here; 100001 below is refused, which fixes the bound from both sides.
    auto first = post({{"reunion", "20250101_120000", "", ""}, {"reunion", "bad", "", ""}, {"index", "100000", "", ""},
                       {"last", "true", "", ""}, {"audio", "OggS", "a.ogg", ""}});
    EXPECT_EQ(first->status, 200) << "the first part of a name counts";

    auto index = post({{"reunion", "20250101_120000", "", ""}, {"index", "100001", "", ""}, {"last", "false", "", ""}});
    EXPECT_EQ(index->status, 400);
    EXPECT_EQ(index->body, "champ index absent ou invalide");
}

TEST_F(ChunkHttpServerTest, ReceiverFailureIsAnsweredWith500)
{
    QFile(dir.filePath("20250101_120000")).open(QIODevice::WriteOnly);   // a file where the folder goes
    LogCapture log;
    auto reply = post(chunkItems(1, false, "OggS"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 500);
    EXPECT_EQ(reply->body, "écriture du fichier impossible") << "no path of the server in the reply";
    // The full path belongs in the server's log, once, while the reply above carries the bare
    // message.
    const std::string path = dir.filePath("20250101_120000/bloc_0001.ogg").toStdString();
    EXPECT_EQ(log.count("réunion 20250101_120000 : bloc 1 non enregistré (écriture du fichier impossible : " + path + ")"), 1);
}

struct RawCase {
    const char* name;
    QByteArray request;
    int status;                 // 0: the server may just close
};

// A negative declaredLength means the real size of the body; a larger one announces bytes that are
// not sent. extraHeader goes in as it is between two header lines, so it must bring its own line
// break.
QByteArray multipartRequest(const QByteArray& contentType, const QByteArray& body, qint64 declaredLength = -1,
                            const QByteArray& extraHeader = {})
{
    return "POST /api/chunk HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Api-Key: " + QByteArray(kKey) + "\r\nContent-Type: "
        + contentType + "\r\nContent-Length: " + QByteArray::number(declaredLength < 0 ? body.size() : declaredLength)
        + "\r\n" + extraHeader + "Connection: close\r\n\r\n" + body;
}

// A complete upload that the server accepts, as WellFormedRawRequestIsAccepted shows. The broken
// cases change one thing around it, so a refusal can be put down to that change.
const QByteArray kGoodBody = "--xyz\r\nContent-Disposition: form-data; name=\"reunion\"\r\n\r\n20250101_120000\r\n"
                             "--xyz\r\nContent-Disposition: form-data; name=\"index\"\r\n\r\n1\r\n"
                             "--xyz\r\nContent-Disposition: form-data; name=\"last\"\r\n\r\nfalse\r\n"
                             "--xyz\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"a.ogg\"\r\n\r\nOggS1234\r\n"
                             "--xyz--\r\n";

class RawRequestTest : public ChunkHttpServerTest, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawRequestTest, BrokenRequestsGetAClearReplyAndTheServerGoesOn)
{
    const int status = rawRequest(GetParam().request);
    if (GetParam().status)
        EXPECT_EQ(status, GetParam().status);
    else
        EXPECT_NE(status, 200);
    expectServing();
    // Row 1 would be the first chunk stored, so its absence shows that no part of the request
    // reached the table.
    ChunkRow row;
    EXPECT_FALSE(store().chunkById(1, row)) << "nothing half-written";
}

// The first 150 bytes of the good body end inside the header of the third part, and the declared
// length matches the cut, so the form is broken but the request is complete. With 500 bytes
// announced and not sent, the server may close without a reply. A body of 4194305 bytes is one
// more than 4 MiB.
INSTANTIATE_TEST_SUITE_P(
    Requests, RawRequestTest,
    ::testing::Values(
        RawCase{"truncated_multipart", multipartRequest("multipart/form-data; boundary=xyz", kGoodBody.left(150)), 400},
        RawCase{"missing_boundary", multipartRequest("multipart/form-data", kGoodBody), 400},
        RawCase{"body_shorter_than_declared",
                multipartRequest("multipart/form-data; boundary=xyz", kGoodBody, kGoodBody.size() + 500), 0},
        RawCase{"huge_header_line",
                multipartRequest("multipart/form-data; boundary=xyz", kGoodBody, -1,
                                 "X-Filler: " + QByteArray(20000, 'a') + "\r\n"),
                0},
        RawCase{"body_over_the_limit",
                multipartRequest("multipart/form-data; boundary=xyz", QByteArray(4194305, 'b')), 413},
        RawCase{"not_multipart", multipartRequest("application/x-www-form-urlencoded", "reunion=20250101_120000&index=1"),
                400}),
    rowName);

struct WireCase {
    const char* name;
    QByteArray request;
    QByteArray reply;   // every byte the server writes
};

class WireReplyTest : public ChunkHttpServerTest, public ::testing::WithParamInterface<WireCase> {};

// A refusal from the head alone is a bare status; the others are text with its content type.
TEST_P(WireReplyTest, RefusalIsWrittenExactly)
{
    EXPECT_EQ(rawReply(GetParam().request), GetParam().reply);
}

// Host counts as the first header line, so the loop starts at 1: a count of 101 gives Host and
// X-Filler-1 to X-Filler-100.
QByteArray headerLines(int count)
{
    QByteArray head = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 1; i < count; ++i)
        head += "X-Filler-" + QByteArray::number(i) + ": a\r\n";
    return head + "\r\n";
}

// The comparison is exact, so header order and spacing matter. The no_key request announces
// 2097152 bytes and sends none: its 401 has to come from the head, without waiting for the body.
// Content-Length counts UTF-8 bytes, so the 33 characters of the key message make 35, as each
// accented letter takes two.
INSTANTIATE_TEST_SUITE_P(
    Replies, WireReplyTest,
    ::testing::Values(
        WireCase{"compressed_body",
                 multipartRequest("multipart/form-data; boundary=xyz", kGoodBody, -1, "Content-Encoding: gzip\r\n"),
                 "HTTP/1.1 415 Unsupported Media Type\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        WireCase{"body_posted_elsewhere", "POST /ailleurs HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 40\r\n\r\n",
                 "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        WireCase{"more_than_a_hundred_header_lines", headerLines(101),
                 "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        WireCase{"no_key", "POST /api/chunk HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2097152\r\n\r\n",
                 "HTTP/1.1 401 Unauthorized\r\nConnection: close\r\nContent-Length: 35\r\n"
                 "Content-Type: text/plain; charset=utf-8\r\n\r\nclé secrète absente ou incorrecte"},
        WireCase{"invalid_form",
                 multipartRequest("multipart/form-data; boundary=xyz",
                                  "--xyz\r\nContent-Disposition: form-data; name=\"reunion\"\r\n\r\n20250101_120000\r\n"
                                  "--xyz\r\nContent-Disposition: form-data; name=\"index\"\r\n\r\n100001\r\n--xyz--\r\n"),
                 "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 30\r\n"
                 "Content-Type: text/plain; charset=utf-8\r\n\r\nchamp index absent ou invalide"}),
    rowName);

TEST_F(ChunkHttpServerTest, WellFormedRawRequestIsAccepted)
{
    EXPECT_EQ(rawRequest(multipartRequest("multipart/form-data; boundary=xyz", kGoodBody)), 200);
}

TEST_F(ChunkHttpServerTest, BusyPortFailsTheStart)
{
    ServerSettings taken;
    taken.host = "127.0.0.1";
    // The first server is listening on this port, so the second must fail to bind, report port 0
    // and leave the first one working.
    taken.port = http->port();
    ChunkHttpServer second(taken, receiver.get());
    EXPECT_FALSE(second.start());
    EXPECT_EQ(second.port(), 0);
    expectServing();
}

} // namespace
