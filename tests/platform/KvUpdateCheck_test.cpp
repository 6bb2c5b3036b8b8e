// The update check against a TLS server of our own on 127.0.0.1: what it sends,
// how it reads replies, and that every failure is reported as one.
#include "platform/KvMessages.h"
#include "platform/KvTlsConnection.h"
#include "platform/KvUpdateCheck.h"

#include "support/KvTlsTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/socket.h>

namespace
{
using Mode = KvTlsTestServer::Mode;
using Clock = std::chrono::steady_clock;

const char* const kFailed =
    "Unable to check for updates.\nMake sure you are connected to the Internet.";
const char* const kUpToDate =
    "You're up-to-date!\n\n2.0.4 Build 602 is currently the newest version available.";
const char* const kNewBuild = "A new version is available!\n\n2.0.4 Build 603 is now available,\n"
                              "you have 2.0.4 Build 602.\n\nWould you like to download it now?";
const char* const kNewVersion = "A new version is available!\n\n2.0.5 Build 603 is now available,\n"
                                "you have 2.0.4 Build 602.\n\nWould you like to download it now?";
// Has neither a content length nor chunked encoding, so a reply built on it is complete only once
// the server closes.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";

// Selects the identity the server presents. Only good is expected to get through the handshake.
enum class Cert
{
    good,
    wrongName,
    untrusted
};

// One scripted reply and the outcome it must give. The cases fill the fields by position, so one
// that sets a late field such as cert has to spell out message and mode before it.
struct Case
{
    const char* name;
    std::vector<std::string> reply;
    // 0 is a failed check, 1 an available release and 2 an up-to-date program.
    int status;
    const char* message = nullptr; // nullptr: the failure message
    Mode mode = Mode::reply;
    Cert cert = Cert::good;
    const char* host = "127.0.0.1";
};

std::string repeated(char c, std::size_t n)
{
    return std::string(n, c);
}

// The body is read line by line: a line "version" or "build" announces the value on the next line.
// Order does not matter, a later value replaces an earlier one, other lines are skipped, and both
// values are needed. A value whose line is not ended does not count. The framed replies carry a
// body of 25 bytes, given as Content-Length 25 or as chunk size 19 in hexadecimal. In the
// oversized reply the filler alone takes 80000 bytes, so the version lines behind it must not be
// used.
const std::vector<Case> kCases = {
    {"same release", {kOk + "version\n2.0.4\nbuild\n602\r\n"}, 2, kUpToDate},
    {"newer build", {kOk + "version\n2.0.4\nbuild\n603\r\n"}, 1, kNewBuild},
    {"tokens in another order", {kOk + "build\n603\nversion\n2.0.5\r\n"}, 1, kNewVersion},
    {"later line overrides",
     {kOk + "version\n1.0\nbuild\n1\r\nversion\n2.0.5\nbuild\n603\r\n"},
     1,
     kNewVersion},
    {"tokens after other lines",
     {kOk + "hello\r\n\r\nversion\n2.0.4\nbuild\n602\r\nbye"},
     2,
     kUpToDate},
    {"tokens split by a space", {kOk + "version 2.0.5\r\n"}, 0},
    {"build missing", {kOk + "version\n2.0.5\r\n"}, 0},
    {"no final line end", {kOk + "version\n2.0.4\nbuild\n603"}, 0},
    {"empty body", {kOk}, 0},
    {"not HTTP", {"version\n2.0.4\nbuild\n603\r\n"}, 0},
    {"error status line", {"HTTP/1.1 404 Not Found\r\n\r\nversion\n2.0.5\nbuild\n603\r\n"}, 0},
    {"server error",
     {"HTTP/1.1 500 Internal Server Error\r\n\r\nversion\n2.0.5\nbuild\n603\r\n"},
     0},
    {"status 2000 is no 200", {"HTTP/1.1 2000 OK\r\n\r\nversion\n2.0.5\nbuild\n603\r\n"}, 0},
    {"reply over several records",
     {"HTTP/1.1 200 OK\r\n", "Content-Type: text/plain\r\n\r\n", "vers", "ion\n2.0", ".4\nbuild\n6",
      "03\r\n"},
     1,
     kNewBuild},
    {"content length, connection kept open",
     {"HTTP/1.1 200 OK\r\nContent-Length: 25\r\n\r\n", "version\n2.0.4\nbuild\n602\r\n"},
     2,
     kUpToDate,
     Mode::replyAndStayOpen},
    {"chunked, connection kept open",
     {"HTTP/1.1 200 OK\r\nTransfer-Encoding: "
      "chunked\r\n\r\n19\r\nversion\n2.0.4\nbuild\n603\r\n\r\n",
      "0\r\n\r\n"},
     1,
     kNewBuild,
     Mode::replyAndStayOpen},
    {"shorter than its content length",
     {"HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\nversion\n2.0.4\nbuild\n603\r\n"},
     0},
    {"longer than the reply limit",
     {kOk + repeated('x', 40000), repeated('y', 40000) + "\r\nversion\n2.0.4\nbuild\n603\r\n"},
     0},
    {"closes after the handshake", {}, 0, nullptr, Mode::closeAfterHandshake},
    {"closes at accept", {}, 0, nullptr, Mode::closeAtAccept},
    {"no listener", {}, 0, nullptr, Mode::noListener},
    {"untrusted certificate",
     {kOk + "version\n2.0.4\nbuild\n602\r\n"},
     0,
     nullptr,
     Mode::reply,
     Cert::untrusted},
    {"certificate for another address",
     {kOk + "version\n2.0.4\nbuild\n602\r\n"},
     0,
     nullptr,
     Mode::reply,
     Cert::wrongName},
    {"host name",
     {kOk + "version\n2.0.4\nbuild\n602\r\n"},
     2,
     kUpToDate,
     Mode::reply,
     Cert::good,
     "localhost"},
    {"certificate for another host name",
     {kOk + "version\n2.0.4\nbuild\n602\r\n"},
     0,
     nullptr,
     Mode::reply,
     Cert::wrongName,
     "localhost"},
    {"untrusted certificate for the host name",
     {kOk + "version\n2.0.4\nbuild\n602\r\n"},
     0,
     nullptr,
     Mode::reply,
     Cert::untrusted,
     "localhost"},
};

// The certificates are created once and shared by all tests of this suite. identity() and
// endpoint() read them through pki, so both may be called only between SetUpTestSuite and
// TearDownTestSuite.
class UpdateCheck : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { pki = new KvTestPki; }
    static void TearDownTestSuite()
    {
        delete pki;
        pki = nullptr;
    }

    static const KvTestIdentity& identity(Cert cert)
    {
        switch (cert)
        {
        case Cert::wrongName:
            return pki->wrongName;
        case Cert::untrusted:
            return pki->untrusted;
        default:
            return pki->server;
        }
    }

    // Points the check at the test server and at the authority file created with the certificates,
    // without which even the good one would be refused. The default limit keeps a hanging case
    // short; tests about time pass their own.
    static KvUpdateEndpoint endpoint(const std::string& host, std::uint16_t port,
                                     std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        KvUpdateEndpoint e;
        e.host = host;
        e.port = port;
        e.caFile = pki->caFile;
        e.timeLimit = limit;
        return e;
    }

    static KvTestPki* pki;
};
KvTestPki* UpdateCheck::pki = nullptr;

TEST_F(UpdateCheck, AnswersEachReplyAndSendsTheRequestExactly)
{
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a new server, so the recorded request and server name belong to this case
        // alone. It is built first because the endpoint needs its port.
        KvTlsTestServer server(identity(c.cert), c.mode, c.reply);
        const UpdateCheckResult result =
            runUpdateCheck(endpoint(c.host, server.port), "Parvatone2", "2.0.4");
        EXPECT_EQ(result.status, c.status);
        // Every failure must show the same text, whatever its cause. A case with status 1 or 2 but
        // no message would have its text left unchecked.
        if (c.status == 0 || c.message)
        {
            EXPECT_EQ(result.message, c.message ? c.message : kFailed);
        }
        // A request is expected only from these cases. With a refused certificate, or a server
        // that hangs up or does not listen, there is no full exchange to compare.
        const bool handshakeDone =
            c.cert == Cert::good && (c.mode == Mode::reply || c.mode == Mode::replyAndStayOpen);
        if (!handshakeDone) continue;
        // The caller passes only name and version; the check adds build 602 itself. The Host line
        // carries no port, although the server's port is passed in the endpoint.
        EXPECT_EQ(server.request(), std::string("GET /version-check?name=Parvatone2&version=2.0.4"
                                                "&build=602 HTTP/1.1\r\nHost: ") +
                                        c.host + "\r\n\r\n");
        // The name is sent for SNI; an address never is.
        EXPECT_EQ(server.serverName(), c.host == std::string("localhost") ? "localhost" : "");
    }
}

TEST_F(UpdateCheck, CapsServerTextsAt32Characters)
{
    KvTlsTestServer server(
        pki->server, Mode::reply,
        {kOk + "version\n" + repeated('9', 100) + "\nbuild\n" + repeated('8', 40) + "\r\n"});
    const UpdateCheckResult result =
        runUpdateCheck(endpoint("127.0.0.1", server.port), "Parvatone2", "2.0.4");
    ASSERT_EQ(result.status, 1);
    // The server sent 100 nines and 40 eights, and 32 of each remain. The cut does not turn the
    // reply into a failure.
    EXPECT_EQ(result.message, "A new version is available!\n\n" + repeated('9', 32) + " Build " +
                                  repeated('8', 32) +
                                  " is now available,\nyou have 2.0.4 Build 602.\n\n"
                                  "Would you like to download it now?");
}

TEST_F(UpdateCheck, ShowsServerTextLiterally)
{
    // Version and build are printf conversions here. Used as a format, the message would make %s
    // and %n work on arguments that were never passed.
    KvTlsTestServer server(pki->server, Mode::reply, {kOk + "version\n%s%n%x\nbuild\n%n\r\n"});
    const UpdateCheckResult result =
        runUpdateCheck(endpoint("127.0.0.1", server.port), "Parvatone2", "2.0.4");
    ASSERT_EQ(result.status, 1);
    KvRecordingMessageSink sink;
    sink.answer = true;
    setMessageSink(&sink);
    // As the about panel shows it.
    EXPECT_TRUE(askYesNo("%s", result.message.c_str()));
    // The sink is a local, so it is unregistered before the ASSERT below, which could leave the
    // test and end its life while still in use.
    setMessageSink(nullptr);
    ASSERT_EQ(sink.entries().size(), 1u);
    EXPECT_EQ(sink.entries()[0].text, result.message);
    EXPECT_NE(result.message.find("%s%n%x Build %n is now available"), std::string::npos);
}

TEST_F(UpdateCheck, SilentPeerFailsWithinTheTimeLimit)
{
    using namespace std::chrono;
    for (Mode mode : {Mode::silent, Mode::replyAndStayOpen})
    {
        // A peer that never answers the handshake, and one that answers without
        // framing and never closes.
        KvTlsTestServer server(pki->server, mode, {kOk + "version\n2.0.4\nbuild\n603\r\n"});
        const auto start = Clock::now();
        const UpdateCheckResult result = runUpdateCheck(
            endpoint("127.0.0.1", server.port, milliseconds(400)), "Parvatone2", "2.0.4");
        const auto took = Clock::now() - start;
        // In the second mode the version lines do arrive, but with no framing and no close the
        // reply never counts as complete, so it must not be used when time runs out.
        EXPECT_EQ(result.status, 0);
        // Ending sooner would mean the check failed for some reason other than the limit.
        EXPECT_GE(took, milliseconds(400));
        // Far below a peer that is never given up on; loose enough for a loaded CI machine.
        EXPECT_LT(took, milliseconds(4000));
    }
}

TEST_F(UpdateCheck, CancelEndsAWaitAtOnce)
{
    using namespace std::chrono;
    // With a silent peer and a limit of 30 seconds, only the signal raised after 100 ms can end
    // the check within the 5 seconds allowed below.
    KvTlsTestServer server(pki->server, Mode::silent, {});
    KvCancelSignal cancel;
    std::thread canceller(
        [&]
        {
            std::this_thread::sleep_for(milliseconds(100));
            cancel.raise();
        });
    const auto start = Clock::now();
    const UpdateCheckResult result = runUpdateCheck(endpoint("127.0.0.1", server.port, seconds(30)),
                                                    "Parvatone2", "2.0.4", &cancel);
    // The thread refers to cancel, so it must have ended before cancel goes out of scope.
    canceller.join();
    EXPECT_EQ(result.status, 0);
    EXPECT_LT(Clock::now() - start, seconds(5));
}

TEST_F(UpdateCheck, NoHostTouchesNoNetwork)
{
    KvUpdateEndpoint none;
    // The built-in endpoint has no host either, so a check made with it has to end in the ordinary
    // failure message as well.
    EXPECT_TRUE(kvDefaultUpdateEndpoint().host.empty());
    const UpdateCheckResult result = runUpdateCheck(none, "Parvatone2", "2.0.4");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.message, kFailed);
}

TEST_F(UpdateCheck, UnknownHostFails)
{
    // A working server with a valid reply is listening, which leaves the name lookup as the only
    // cause of failure.
    KvTlsTestServer server(pki->server, Mode::reply, {kOk + "version\n2.0.4\nbuild\n602\r\n"});
    // .invalid never resolves (RFC 6761).
    EXPECT_EQ(runUpdateCheck(endpoint("no-such-host.invalid", server.port, std::chrono::seconds(3)),
                             "Parvatone2", "2.0.4")
                  .status,
              0);
}

TEST(UpdateSocket, WritesToAClosedPeerNeverRaiseSigpipe)
{
    // SIGPIPE is not blocked or ignored here: a plain write() would end the test.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::close(pair[1]);
    // The BIO is used directly on one end of a socket pair, without TLS, so the results below are
    // those of the socket callbacks alone.
    KvTlsConnection::SocketState state{pair[0], false};
    bio_method_st* method = KvTlsConnection::makeSocketMethod();
    ASSERT_NE(method, nullptr);
    BIO* bio = KvTlsConnection::makeSocketBio(method, &state);
    ASSERT_NE(bio, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(BIO_write(bio, "hello", 5), -1);
    // A retry flag would ask the caller to wait and write again to a peer that is gone.
    EXPECT_FALSE(BIO_should_retry(bio));
    char byte;
    // On the read side the closed peer is an ordinary end of data: 0 bytes with the end-of-file
    // state, not -1.
    EXPECT_EQ(BIO_read(bio, &byte, 1), 0);
    EXPECT_EQ(BIO_eof(bio), 1);
    // The BIO still uses the method table while it is being freed, so the table goes second.
    BIO_free(bio);
    BIO_meth_free(method);
    ::close(pair[0]);
}

TEST(UpdateReply, IsCompleteByItsOwnFramingOrAtClose)
{
    struct Row
    {
        const char* reply;
        bool closed;
        bool complete;
    };
    // An unfinished header is never complete, even at close. Without framing, "abc" is complete
    // only at close. With a length of 3, two bytes are never enough, while three are enough on an
    // open connection. The header name matches in lower case too, and spaces around the number are
    // ignored. A negative or overlong length stays incomplete even at close. Chunked data needs
    // its final 0 chunk, and the 404 is complete as soon as its header ends.
    const Row rows[] = {
        {"HTTP/1.1 200 OK\r\n", true, false},
        {"HTTP/1.1 200 OK\r\n\r\nabc", false, false},
        {"HTTP/1.1 200 OK\r\n\r\nabc", true, true},
        {"HTTP/1.1 200 OK\r\ncontent-length:  3 \r\n\r\nab", false, false},
        {"HTTP/1.1 200 OK\r\ncontent-length:  3 \r\n\r\nab", true, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", false, true},
        {"HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\nabc", true, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nabc", true, false},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", false, false},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", false, true},
        {"HTTP/1.1 404 Not Found\r\n\r\n", false, true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(updateReplyComplete(row.reply, row.closed), row.complete) << row.reply;
}
} // namespace
