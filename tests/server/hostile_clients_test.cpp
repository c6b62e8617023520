// A real plenord attacked over raw sockets: refusals from the headers alone, bodies that would
// grow the process, slow and silent clients next to a phone, and too many header lines.
#include "server_process.h"
#include "support/case_table.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

const QString kKey = "0d9c8b7a6f5e4d3c2b1a09f8e7d6c5b4";

// One client connection over a plain socket.
class RawClient {
public:
    // Connects to the loopback address at once. A failure is only recorded, for the tests to check
    // through isConnected(). An object that is built and then left alone is a silent client, since
    // the socket stays open until the destructor.
    explicit RawClient(int port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(fd); }
    // A copy would close the same descriptor a second time.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool isConnected() const { return connected; }

    // Sends everything unless the server answers or goes away first; true when all was sent.
    bool send(const QByteArray& bytes)
    {
        for (qsizetype done = 0; done < bytes.size();) {
            // A server that refuses from the head answers while the body is still being sent.
            // Looking before each piece of at most 64 KiB stops the sending then; going on could
            // end in a reset that loses the reply.
            if (replyWaiting())
                return false;
            const qsizetype piece = std::min<qsizetype>(bytes.size() - done, 1 << 16);
            // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that
            // would end the test process. The kernel may take less than the piece, so progress is
            // counted by n.
            const ssize_t n = ::send(fd, bytes.constData() + done, size_t(piece), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // The zero time-out makes poll return at once. It also reports a closed or failed connection,
    // so true means a reply or the end.
    bool replyWaiting() const
    {
        pollfd entry{fd, POLLIN, 0};
        return ::poll(&entry, 1, 0) > 0;
    }

    // The status of the reply, 0 when the server closed without one, -1 after the time-out.
    int status(int timeoutMs = 3000)
    {
        QByteArray reply;
        QElapsedTimer timer;
        timer.start();
        // The reply may come in fragments, so reading goes on until the status line is whole.
        while (!reply.contains("\r\n")) {
            pollfd entry{fd, POLLIN, 0};
            // The time left is worked out again in each round, so timeoutMs bounds the whole wait
            // and not each read.
            const int left = int(timeoutMs - timer.elapsed());
            if (left <= 0 || ::poll(&entry, 1, left) <= 0)
                return -1;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // The server closed or reset the connection. What came before still counts: "HTTP/1.1
            // " is 9 characters long, so mid(9, 3) of "HTTP/1.1 413 ..." gives 413.
            if (n <= 0)
                return reply.startsWith("HTTP/1.1 ") ? reply.mid(9, 3).toInt() : 0;
            reply.append(buffer, n);
        }
        return reply.startsWith("HTTP/1.1 ") ? reply.mid(9, 3).toInt() : 0;
    }

    // True when the server closed the connection within the time.
    bool closedWithin(int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            pollfd entry{fd, POLLIN, 0};
            const int left = int(timeoutMs - timer.elapsed());
            if (left <= 0 || ::poll(&entry, 1, left) <= 0)
                return false;
            char buffer[4096];
            // Bytes of a reply are read and dropped, as only the end matters. A return of 0 is an
            // orderly close and a negative one a reset; both count as closed.
            if (::recv(fd, buffer, sizeof buffer, 0) <= 0)
                return true;
        }
    }

    // Public because the trickling test sends single bytes on it directly, without the early stop
    // of send().
    int fd;

private:
    bool connected = false;
};

// Each extra header must bring its own CRLF; the last CRLF added here ends the head. The boundary
// xyz must match the one written in the body parts below.
QByteArray uploadHead(const QByteArray& extraHeaders)
{
    return "POST /api/chunk HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Content-Type: multipart/form-data; boundary=xyz\r\n"
        + extraHeaders + "\r\n";
}

QByteArray keyHeader() { return "X-Api-Key: " + kKey.toUtf8() + "\r\n"; }

// A multipart body whose audio part is that many bytes: what the parser would keep.
const QByteArray kAudioPartHead =
    "--xyz\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"a.ogg\"\r\n\r\n";
// The leading CRLF belongs to the boundary, not to the audio.
const QByteArray kClosing = "\r\n--xyz--\r\n";

// A gzip stream of a multipart body with that many MiB of zero bytes of audio. After a full
// flush deflate writes the same bytes for every further MiB of zeros, so they are repeated
// rather than computed; the trailer's check value then covers two MiB only, which no reader
// notices before it has inflated everything.
QByteArray gzipOfZeros(int mebibytes)
{
    z_stream stream{};
    // The window bits are 15 + 16: the largest window, with 16 added to ask for a gzip wrapper.
    deflateInit2(&stream, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    char buffer[1 << 16];
    // Feeds all the input through a 64 KiB buffer. A buffer filled to the end may mean that more
    // output is pending, so deflate is called until it leaves room. The const_cast only serves the
    // zlib interface; deflate does not write to its input.
    auto pour = [&](const QByteArray& bytes, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
        stream.avail_in = uInt(bytes.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, int(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    pour(kAudioPartHead, Z_NO_FLUSH);
    // The full flush ends on a byte boundary and forgets the earlier data. What follows refers to
    // nothing before it, which is what makes it fit for copying.
    pour(zeros, Z_FULL_FLUSH);
    // Marks where the second MiB begins in the output, so that mid(start) is exactly the part to
    // repeat.
    const qsizetype start = out.size();
    pour(zeros, Z_FULL_FLUSH);
    const QByteArray repeated = out.mid(start);
    // Two MiB are already compressed, so the count starts at 2: for 2048 MiB the loop adds 2046
    // copies.
    for (int i = 2; i < mebibytes; ++i)
        out += repeated;
    pour(kClosing, Z_FINISH);
    deflateEnd(&stream);
    return out;
}

QByteArray chunkFrame(const QByteArray& bytes)
{
    // The size line is in hexadecimal and leaves out both CRLFs: a chunk of 1 MiB starts with
    // "100000".
    return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
}

// A chunked multipart body with that many bytes of audio, in chunks of one MiB.
QByteArray chunkedBody(qint64 size)
{
    const QByteArray frame = chunkFrame(QByteArray(1 << 20, 'x'));
    QByteArray body = chunkFrame(kAudioPartHead);
    // A full frame takes 1048586 bytes: 6 hex digits, the data and two CRLFs. The extra 256 bytes
    // hold the two small chunks and the end mark, so the body need not grow while it is filled.
    body.reserve(qsizetype(size / (1 << 20) * frame.size() + 256));
    // A size that is not a whole number of MiB is rounded up to the next one.
    for (qint64 sent = 0; sent < size; sent += 1 << 20)
        body += frame;
    return body + chunkFrame(kClosing) + "0\r\n\r\n";
}

class HostileClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings must be there before the start; without them plenord would only create them
        // and exit.
        writeLoopbackSettings(data.path(), kKey);
        server = std::make_unique<ServerProcess>(data.path(), runtime.path());
        server->start({"--service", data.path()});
        ASSERT_TRUE(server->waitForLog("prêt : "));
        port = server->readyPort();
        ASSERT_GT(port, 0);
    }
    void TearDown() override
    {
        server->terminate();
        // Waits for the end of the process before the fixture removes the folders it works in.
        server->waitForExit();
    }

    // A field of /proc/<pid>/status in kB: VmRSS now, VmHWM the peak.
    long memoryKb(const char* field) const
    {
        QFile status(QString("/proc/%1/status").arg(server->raw().processId()));
        status.open(QIODevice::ReadOnly);
        for (const QByteArray& line : status.readAll().split('\n')) {
            // The field is passed with its colon, and one more character is skipped after it:
            // "VmHWM:", a tab and "51234 kB" give 51234. A missing field or process ends in -1,
            // which the test's check for a positive value catches.
            if (line.startsWith(field))
                return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').first().toLong();
        }
        return -1;
    }

    // An ordinary request with the right key and no audio, sent beside or after the bad ones to
    // show that the server still serves.
    CurlReply phoneRecord() const
    {
        return curlPost(port, kKey, {"reunion=20250101_120000", "index=0", "last=false", "type=entreprise"});
    }

    QTemporaryDir data;
    QTemporaryDir runtime;
    std::unique_ptr<ServerProcess> server;
    int port = 0;
};

struct HeadCase {
    const char* name;
    QByteArray head;   // sent alone: the body never follows
    int status;
};

// Each row runs as a test of its own, with a fresh server.
class RefusedFromTheHeadTest : public HostileClientTest, public ::testing::WithParamInterface<HeadCase> {};

TEST_P(RefusedFromTheHeadTest, AnsweredAtOnceWithoutTheBody)
{
    RawClient client(port);
    ASSERT_TRUE(client.isConnected());
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(client.send(GetParam().head));
    // A server that waited for the body would send nothing, and status() would give -1 after its 2
    // seconds. The elapsed time must also stay below one second.
    EXPECT_EQ(client.status(2000), GetParam().status);
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(phoneRecord().status, 200);
}

// The rows also fix which refusal wins when several apply: gzip without a key gives 415 and not
// 401, and an unknown path or method gives 404 without asking for a key. The wrong key differs
// from the right one in its last digit only. The length 5368709120 is 5 GiB, more than 32 bits can
// hold.
INSTANTIATE_TEST_SUITE_P(
    Heads, RefusedFromTheHeadTest,
    ::testing::Values(
        HeadCase{"no_key", uploadHead("Content-Length: 2097152\r\n"), 401},
        HeadCase{"wrong_key", uploadHead("X-Api-Key: 0d91d45becc652a149448dd3d4e4ff43\r\nContent-Length: 2097152\r\n"),
                 401},
        HeadCase{"no_key_asking_to_continue", uploadHead("Expect: 100-continue\r\nContent-Length: 2097152\r\n"), 401},
        HeadCase{"gzip_without_key", uploadHead("Content-Encoding: gzip\r\nContent-Length: 2097152\r\n"), 415},
        HeadCase{"gzip_with_key", uploadHead(keyHeader() + "Content-Encoding: gzip\r\nContent-Length: 2097152\r\n"),
                 415},
        HeadCase{"deflate_chunked", uploadHead(keyHeader() + "Content-Encoding: deflate\r\nTransfer-Encoding: chunked\r\n"),
                 415},
        HeadCase{"brotli_asking_to_continue",
                 uploadHead(keyHeader() + "Expect: 100-continue\r\nContent-Encoding: br\r\nContent-Length: 9000\r\n"), 415},
        HeadCase{"transfer_coding_other_than_chunked",
                 uploadHead(keyHeader() + "Transfer-Encoding: gzip, chunked\r\n"), 501},
        HeadCase{"declared_far_over_the_limit", uploadHead(keyHeader() + "Content-Length: 5368709120\r\n"), 413},
        HeadCase{"length_not_a_number", uploadHead(keyHeader() + "Content-Length: 12abc\r\n"), 400},
        HeadCase{"no_length_at_all", uploadHead(keyHeader()), 411},
        HeadCase{"body_posted_elsewhere",
                 "POST /ailleurs HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4000000\r\n\r\n", 404},
        HeadCase{"body_put_on_the_upload_path",
                 "PUT /api/chunk HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4000000\r\n\r\n", 404}),
    rowName);

TEST_F(HostileClientTest, LargeChunkAskingToContinueIsStored)
{
    QTemporaryDir files;
    const QString audio = files.filePath("bloc.ogg");
    QFile file(audio);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("OggS" + QByteArray(1900000, '\x02'));   // curl asks "Expect: 100-continue" above 1 MiB
    // Closed before curl reads it, as part of the data may still be in the buffer of the QFile.
    file.close();
    const CurlReply reply =
        curlPost(port, kKey, {"reunion=20250101_120000", "index=1", "last=false", "audio=@" + audio});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "ok");
}

TEST_F(HostileClientTest, ChunkedBodiesAreHeldToTheLimitAndTheProcessStaysSmall)
{
    // VmHWM is a high-water mark, so memory taken and given back between the two readings still
    // shows.
    const long peakBefore = memoryKb("VmHWM:");
    ASSERT_GT(peakBefore, 0);

    // A small chunked upload is a normal one.
    const QByteArray record = "--xyz\r\nContent-Disposition: form-data; name=\"reunion\"\r\n\r\n20250101_120000\r\n"
                              "--xyz\r\nContent-Disposition: form-data; name=\"index\"\r\n\r\n0\r\n"
                              "--xyz\r\nContent-Disposition: form-data; name=\"last\"\r\n\r\nfalse\r\n--xyz--\r\n";
    {
        RawClient client(port);
        // The whole body travels in one chunk, and the chunk of size 0 ends it.
        ASSERT_TRUE(
            client.send(uploadHead(keyHeader() + "Transfer-Encoding: chunked\r\n") + chunkFrame(record) + "0\r\n\r\n"));
        EXPECT_EQ(client.status(), 200);
    }

    // No length is declared, so the server can only find the excess by counting what arrives. The
    // shift turns MiB into bytes: 8 << 20 is 8388608.
    for (const qint64 mib : {8, 64, 256}) {
        RawClient client(port);
        // The result of send() is left aside on purpose: it is false when the refusal arrives
        // before the end of the body, and the status tells what matters.
        client.send(uploadHead(keyHeader() + "Transfer-Encoding: chunked\r\n") + chunkedBody(mib << 20));
        EXPECT_EQ(client.status(), 413) << mib << " MiB chunked";
    }

    // The bomb sent whole, without a key and with one: refused, never inflated.
    const QByteArray bomb = gzipOfZeros(2048);   // 2 GiB once inflated
    // Both rounds expect 415, so the refusal rests on the encoding and not on the key.
    for (const QByteArray& key : {QByteArray(), keyHeader()}) {
        RawClient client(port);
        client.send(uploadHead(key + "Content-Encoding: gzip\r\nContent-Length: " + QByteArray::number(bomb.size())
                               + "\r\n")
                    + bomb);
        EXPECT_EQ(client.status(), 415);
    }

    // A sized body over the limit that is sent all the same.
    {
        RawClient client(port);
        // The declared 67108864 bytes are the 64 MiB that follow.
        client.send(uploadHead(keyHeader() + "Content-Length: 67108864\r\n") + QByteArray(64 << 20, 'y'));
        EXPECT_EQ(client.status(), 413);
    }

    EXPECT_EQ(phoneRecord().status, 200);
    const long peakAfter = memoryKb("VmHWM:");
    std::printf("plenord peak memory: %ld kB before, %ld kB after (gzip bomb %lld bytes)\n", peakBefore, peakAfter,
                qint64(bomb.size()));
    // The limit is 64 MiB, in kB. Holding the 256 MiB body or inflating the gzip stream would go
    // past it.
    EXPECT_LT(peakAfter - peakBefore, 64 * 1024);
}

TEST_F(HostileClientTest, SlowAndSilentClientsDoNotDelayThePhone)
{
    // Held by pointer because RawClient can be neither copied nor moved.
    std::vector<std::unique_ptr<RawClient>> trickling;
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 16; ++i) {
        trickling.push_back(std::make_unique<RawClient>(port));
        silent.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(trickling.back()->isConnected() && silent.back()->isConnected());
    }
    // The key and the length are valid, so slowness is the only thing wrong with these requests.
    const QByteArray head = uploadHead(keyHeader() + "Content-Length: 100\r\n");
    std::atomic<bool> done{false};
    // Each trickling client gets one byte of the head about every second. The head has some 160
    // bytes, so it would take well over two minutes to complete.
    std::thread trickle([&] {
        for (int i = 0; !done && i < head.size(); ++i) {
            for (auto& client : trickling)
                ::send(client->fd, head.constData() + i, 1, MSG_NOSIGNAL);
            // The second is slept in steps of 100 ms so that the thread soon notices done.
            for (int step = 0; step < 10 && !done; ++step)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // Gives the first bytes time to leave, so the slow requests are under way when the phone
    // calls.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    QElapsedTimer timer;
    timer.start();
    const CurlReply reply = phoneRecord();
    const qint64 phoneMs = timer.elapsed();
    std::printf("phone answered in %lld ms beside 16 trickling and 16 silent connections\n", phoneMs);
    EXPECT_EQ(reply.status, 200);
    // A server that dealt with one connection at a time would still be waiting on the 32 opened
    // earlier.
    EXPECT_LT(phoneMs, 2000);

    // Heads not complete within the deadline are dropped.
    EXPECT_TRUE(trickling.front()->closedWithin(8000));
    // Opened together with the trickling clients, so its deadline should be about over too and a
    // short wait is enough.
    EXPECT_TRUE(silent.front()->closedWithin(2000));
    // Must come before the join, otherwise the thread would go on sending its head to the end.
    done = true;
    trickle.join();
}

struct LinesCase {
    const char* name;
    int headerLines;
    int status;   // 0: dropped, with or without a reply
};

class HeaderLinesTest : public HostileClientTest, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(HeaderLinesTest, AHundredHeaderLinesAtMost)
{
    QByteArray head = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // Starts at 1 because the Host line already counts: 100 lines are Host and 99 fillers. The
    // request line is not counted.
    for (int i = 1; i < GetParam().headerLines; ++i)
        head += "X-Filler-" + QByteArray::number(i) + ": a\r\n";
    RawClient client(port);
    client.send(head + "\r\n");
    // Above the limit a close without reply (0), a time-out (-1) and an error status all pass;
    // only 200 is ruled out.
    const int status = client.status();
    if (GetParam().status)
        EXPECT_EQ(status, GetParam().status);
    else
        EXPECT_NE(status, 200);
}

// The rows 100 and 101 stand on either side of the limit; 20000 goes far beyond it.
INSTANTIATE_TEST_SUITE_P(Lines, HeaderLinesTest,
                         ::testing::Values(LinesCase{"one_hundred", 100, 200}, LinesCase{"one_hundred_and_one", 101, 0},
                                           LinesCase{"twenty_thousand", 20000, 0}),
                         rowName);

} // namespace
