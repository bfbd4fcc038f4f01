/*
 * Tests the line layer beneath the protocol clients against cScriptedServer, which plays a fixed
 * script on a local port. It covers the greeting, status-line parsing, time-outs, closed and
 * refused connections, the bound on line length, log suspension, abort and reconnecting. cClient
 * derives from TLitePOP3 only to get a concrete socket, and hooks a cEventRecorder so each test
 * can check afterwards which errors were raised. Refused, unresolvable and negatively greeted
 * connections report kind 1, while time-outs, closed connections and over-long lines report kind
 * 0. Timing checks use a steady clock and leave room for one wait slice.
 */
#include "EventRecorder.h"
#include "ScriptedServer.h"
#include "net/LitePOP3.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Any concrete socket will do for the line layer; POP3's greeting is "+OK".
struct cClient : TLitePOP3 {
    cEventRecorder Events;
    // TimeOut is in seconds, as the timing tests measure. Hooking in the constructor means the
    // greeting read during Connect is already recorded.
    explicit cClient(int port, int timeOut = 5)
    {
        Server = "127.0.0.1";
        Port = port;
        TimeOut = timeOut;
        Events.Hook(*this);
    }
};

}  // namespace

TEST(IsIPAddress, AcceptsOnlyFourDecimalPartsInRange)
{
    struct {
        const char* text;
        bool ip;
    } cases[] = {
        {"192.168.0.1", true}, {"0.0.0.0", true},        {"255.255.255.255", true},
        {"192.168.0.256", false}, {"1.2.3", false},      {"1.2.3.4.5", false},
        {"1..3.4", false},     {"1.2.3.", false},        {"mail.example.com", false},
        {"1.2.3.a", false},    {"", false},              {"-1.2.3.4", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsIPAddress(c.text), c.ip) << c.text;
}

TEST(StrToIntSafe, FallsBackToTheDefault)
{
    EXPECT_EQ(StrToIntSafe("320", -1), 320);
    EXPECT_EQ(StrToIntSafe("", -1), -1);
    EXPECT_EQ(StrToIntSafe("12abc", 0), 0);
    // Eleven digits lie beyond a 32-bit int, so the default comes back, just as for empty input or
    // trailing letters.
    EXPECT_EQ(StrToIntSafe("99999999999", 7), 7);
}

TEST(LiteSocket, ParsesTheFirstLineOfEachResponse)
{
    struct {
        const char* wire;
        const char* code;
        const char* text;
    } cases[] = {
        {"+OK 2 320\r\n", "+OK", "2 320"},
        {"250-SIZE 1000\r\n250 HELP\r\n", "250", "-SIZE 1000"},
        {"250 OK\r\n", "250", "OK"},
        {"-ERR no such message\r\n", "-ERR", "no such message"},
        {"-ERR\r\n", "-ERR", ""},
        {"-ERR-busy\r\n", "-ERR", "-busy"},
        {"+OK\r\n", "+OK", ""},
        {"+OK bare line feed\n", "+OK", "bare line feed"},
        {"354\r\n", "354", ""},
    };
    // Greets, then for each case reads the client's NEXT before sending that case's reply, keeping
    // both sides in step.
    cScriptedServer server([&](cScriptedPeer& p) {
        p.Send("+OK hi\r\n");
        for (const auto& c : cases) {
            p.ReadLine();
            p.Send(c.wire);
        }
    });
    cClient s(server.Port());
    ASSERT_TRUE(s.Connect());
    for (const auto& c : cases) {
        ASSERT_TRUE(s.WriteLine("NEXT"));
        ASSERT_TRUE(s.ReadResponse(true, false)) << c.wire;
        // The text is what follows a separating blank, so a dash right after the code stays in it.
        // A bare LF ends the line just as CR LF does.
        EXPECT_EQ(s.StatusCode(), c.code) << c.wire;
        EXPECT_EQ(s.StatusText(), c.text) << c.wire;
        // The whole reply stays in ReceiveBuffer, line ends and the second 250 line included.
        EXPECT_EQ(s.ReceiveBuffer(), c.wire);
    }
    EXPECT_TRUE(s.Events.Errors.empty());
}

TEST(LiteSocket, GreetingSplitOverChunksIsReadWholeAndLoggedOnce)
{
    cScriptedServer server([](cScriptedPeer& p) {
        // The greeting arrives in two parts 150 ms apart. Connect must wait for the line end, fire
        // OnConnect once and log the joined greeting as a single entry.
        p.Send("+OK POP3 se");
        p.Sleep(150);
        p.Send("rver ready\r\n");
        p.ReadLine();
    });
    cClient s(server.Port());
    int connects = 0;
    s.OnConnect = [&](TLiteSocket*) { ++connects; };
    ASSERT_TRUE(s.Connect());
    EXPECT_TRUE(s.Connected());
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(s.WelcomingMessage(), "+OK POP3 server ready\r\n");
    EXPECT_EQ(s.StatusText(), "POP3 server ready");
    ASSERT_EQ(s.Events.Log.size(), 1u);
    EXPECT_EQ(s.Events.Log[0], "< +OK POP3 server ready\r\n");
}

TEST(LiteSocket, NegativeGreetingFailsWithKindOneAndTheWholeText)
{
    cScriptedServer server([](cScriptedPeer& p) { p.Send("-ERR go away\r\nmore\r\n"); });
    cClient s(server.Port());
    EXPECT_FALSE(s.Connect());
    EXPECT_FALSE(s.Connected());
    ASSERT_EQ(s.Events.Errors.size(), 1u);
    EXPECT_EQ(s.Events.Errors[0].Kind, 1);
    // The error text is everything received, the second line included.
    EXPECT_EQ(s.Events.Errors[0].Text, "-ERR go away\r\nmore\r\n");
}

TEST(LiteSocket, RefusedConnectionFailsWithKindOne)
{
    int port;
    {
        cScriptedServer probe([](cScriptedPeer&) {});
        // The listener is gone once probe is destroyed at the closing brace, leaving a port nobody
        // answers.
        port = probe.Port();
    }  // nobody listens there any more
    cClient s(port);
    EXPECT_FALSE(s.Connect());
    ASSERT_EQ(s.Events.Errors.size(), 1u);
    EXPECT_EQ(s.Events.Errors[0].Kind, 1);
    EXPECT_NE(s.Events.Errors[0].Text.find("refused"), std::string::npos) << s.Events.Errors[0].Text;
}

TEST(LiteSocket, UnresolvableHostFailsWithKindOne)
{
    cClient s(110);
    // The .invalid top-level domain never resolves, so port 110 is never reached.
    s.Server = "no-such-host.invalid";
    EXPECT_FALSE(s.Connect());
    ASSERT_EQ(s.Events.Errors.size(), 1u);
    EXPECT_EQ(s.Events.Errors[0].Kind, 1);
}

TEST(LiteSocket, HostNameIsResolved)
{
    cScriptedServer server([](cScriptedPeer& p) { p.Send("+OK\r\n"); });
    cClient s(server.Port());
    s.Server = "localhost";
    // localhost may resolve to ::1 first; the IPv4 address must still be tried.
    EXPECT_TRUE(s.Connect());
    // The bracketed literal shows that the client's own end of the link is IPv4.
    EXPECT_EQ(s.LocalAddressLiteral(), "[127.0.0.1]");
}

TEST(LiteSocket, SilentServerTimesOutWithKindZero)
{
    cScriptedServer server([](cScriptedPeer& p) {
        p.Send("+OK\r\n");
        p.ReadLine();
        p.Sleep(2600);
    });
    // A 1-second time-out against a server that goes quiet for 2.6 s after reading STAT.
    cClient s(server.Port(), 1);
    ASSERT_TRUE(s.Connect());
    s.WriteLine("STAT");
    auto t0 = Clock::now();
    EXPECT_FALSE(s.ReadResponse(true, false));
    double waited = SecondsSince(t0);
    EXPECT_GE(waited, 1.0);
    EXPECT_LT(waited, 2.5);  // honoured to within one wait slice
    ASSERT_EQ(s.Events.Errors.size(), 1u);
    EXPECT_EQ(s.Events.Errors[0].Kind, 0);
    EXPECT_EQ(s.Events.Errors[0].Text, "A timeout has occured while reading from socket.");
}

TEST(LiteSocket, AnswerJustInsideTheTimeOutSucceeds)
{
    cScriptedServer server([](cScriptedPeer& p) {
        // 1.5 s of silence before the greeting sits inside the 2-second time-out.
        p.Sleep(1500);
        p.Send("+OK late but fine\r\n");
    });
    cClient s(server.Port(), 2);
    EXPECT_TRUE(s.Connect());
    EXPECT_TRUE(s.Events.Errors.empty());
}

TEST(LiteSocket, ServerThatNeverGreetsFailsConnectWithTheTimeOut)
{
    cScriptedServer server([](cScriptedPeer& p) { p.Sleep(2000); });
    cClient s(server.Port(), 1);
    // Connect waits for the greeting under the same time-out and reports it as kind 0, not as the
    // kind 1 of a failed connection.
    EXPECT_FALSE(s.Connect());
    ASSERT_EQ(s.Events.Errors.size(), 1u);
    EXPECT_EQ(s.Events.Errors[0].Kind, 0);
    EXPECT_EQ(s.Events.Errors[0].Text, kTimeoutText);
}

TEST(LiteSocket, ConnectionClosedMidResponseFailsOnceWithoutLooping)
{
    cScriptedServer server([](cScriptedPeer& p) {
        p.Send("+OK\r\n");
        p.ReadLine();
        p.Send("+OK 2 3");  // no line end, then gone
        p.Close();
    });
    // A 30-second time-out, so only the closed connection can end the read within 2 s.
    cClient s(server.Port(), 30);
    ASSERT_TRUE(s.Connect());
    s.WriteLine("STAT");
    auto t0 = Clock::now();
    EXPECT_FALSE(s.ReadResponse(true, false));
    EXPECT_LT(SecondsSince(t0), 2.0);
    ASSERT_EQ(s.Events.Errors.size(), 1u);
    EXPECT_EQ(s.Events.Errors[0].Kind, 0);
    EXPECT_EQ(s.Events.Errors[0].Text, kConnectionClosedText);
    EXPECT_FALSE(s.Connected());
    EXPECT_EQ(s.Events.Disconnects, 1);
    // Further reads fail at once as well.
    EXPECT_FALSE(s.ReadResponse(true, false));
    // The connection was already dropped, so this raises no second OnDisconnect.
    s.Disconnect();
    EXPECT_EQ(s.Events.Disconnects, 1);
}

TEST(LiteSocket, SuspendedLoggingSilencesTransfersButNotMarkers)
{
    cScriptedServer server([](cScriptedPeer& p) {
        p.Send("+OK\r\n");
        p.ReadLine();
        p.Send("+OK secret\r\n");
    });
    cClient s(server.Port());
    ASSERT_TRUE(s.Connect());
    // Clears the greeting entry so only what follows is compared.
    s.Events.Log.clear();
    s.SuspendLogging();
    s.WriteLine("PASS x");
    ASSERT_TRUE(s.ReadResponse(true, false));
    s.LogRead("[marker in]");
    s.LogWrite("[marker out]");
    s.ResumeLogging();
    // Nothing of the PASS exchange is logged, but explicit LogRead and LogWrite calls still are.
    EXPECT_EQ(s.Events.Log, (std::vector<std::string>{"< [marker in]", "> [marker out]"}));
}

TEST(LiteSocket, AbortFromAnotherThreadEndsAPendingRead)
{
    cScriptedServer server([](cScriptedPeer& p) {
        p.Send("+OK\r\n");
        // The server keeps the connection open without answering, so only Abort can end the read
        // before the 30-second time-out.
        p.ReadAll();
    });
    cClient s(server.Port(), 30);
    ASSERT_TRUE(s.Connect());
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        s.Abort();
    });
    auto t0 = Clock::now();
    EXPECT_FALSE(s.ReadResponse(true, false));
    EXPECT_LT(SecondsSince(t0), 2.0);
    // Joined before Disconnect so the other thread has finished with s.
    killer.join();
    s.Disconnect();
}

TEST(LiteSocket, DisconnectFiresBothEventsAndAllowsReconnecting)
{
    cScriptedServer first([](cScriptedPeer& p) { p.Send("+OK one\r\n"); p.ReadAll(); });
    cClient s(first.Port());
    std::vector<std::string> order;
    s.OnBeforeConnect = [&](TLiteSocket*) { order.push_back("before"); };
    s.OnDisconnecting = [&](TLiteSocket*) { order.push_back("disconnecting"); };
    // Replaces the recorder's own OnDisconnect handler, so Events.Disconnects is not counted in
    // this test.
    s.OnDisconnect = [&](TLiteSocket*) { order.push_back("disconnect"); };
    ASSERT_TRUE(s.Connect());
    s.Disconnect();
    EXPECT_FALSE(s.Connected());
    cScriptedServer second([](cScriptedPeer& p) { p.Send("+OK two\r\n"); });
    s.Port = second.Port();
    ASSERT_TRUE(s.Connect());
    EXPECT_EQ(s.WelcomingMessage(), "+OK two\r\n");
    // Disconnect fires OnDisconnecting before OnDisconnect, and the second Connect on the same
    // object fires OnBeforeConnect again.
    EXPECT_EQ(order, (std::vector<std::string>{"before", "disconnecting", "disconnect", "before"}));
}

// A server that never ends its line must not make the client grow without
// bound: every reader gives up past the line bound with kind 0.
TEST(LiteSocket, EndlessLinesFailWithKindZero)
{
    // Three times the line bound with no line end. The second case reaches it inside a UIDL
    // listing, after a good status line.
    const std::string endless(3 * kMaxResponseLine, 'x');
    struct cCase {
        const char* name;
        std::string wire;
        std::function<bool(TLitePOP3&)> read;
    } cases[] = {
        {"status line", "+OK " + endless, [](TLitePOP3& c) { return c.ReadResponse(true, false); }},
        {"UIDL line", "+OK\r\n1 " + endless, [](TLitePOP3& c) {
             std::vector<std::string> ids;
             return c.GetUIDLs(ids);
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        cScriptedServer server([&](cScriptedPeer& p) {
            p.Send("+OK\r\n");
            p.ReadLine();
            p.Send(k.wire);
            p.ReadAll();
        });
        // A 20-second time-out, so the line bound, not time, must end each read.
        cClient s(server.Port(), 20);
        ASSERT_TRUE(s.Connect());
        s.WriteLine("NEXT");
        EXPECT_FALSE(k.read(s));
        ASSERT_EQ(s.Events.Errors.size(), 1u);
        EXPECT_EQ(s.Events.Errors[0].Kind, 0);
        EXPECT_EQ(s.Events.Errors[0].Text, kLineTooLongText);
        EXPECT_TRUE(s.Broken());
        // Reading stops no later than one chunk past the bound.
        EXPECT_LE(s.ReceiveBuffer().size(), kMaxResponseLine + s.ReadChunkSize);
        s.Disconnect();
    }
}

TEST(LiteSocket, LineTrickledSlowerThanTheTimeOutFails)
{
    // Each byte comes well inside the time-out, but the line as a whole
    // does not: that is no progress.
    cScriptedServer server([](cScriptedPeer& p) {
        p.Send("+OK\r\n");
        p.ReadLine();
        // 16 bytes at 250 ms each take about 4 s, twice the 2-second time-out.
        for (int i = 0; i < 16; ++i) {
            p.Send("x");
            p.Sleep(250);
        }
        p.Send("\r\n");
    });
    cClient s(server.Port(), 2);
    ASSERT_TRUE(s.Connect());
    s.WriteLine("STAT");
    auto t0 = Clock::now();
    EXPECT_FALSE(s.ReadResponse(true, false));
    // Under 3.5 s means failing at about 2 s plus one wait slice, long before the line would end.
    EXPECT_LT(SecondsSince(t0), 3.5);
    ASSERT_EQ(s.Events.Errors.size(), 1u);
    EXPECT_EQ(s.Events.Errors[0].Kind, 0);
    EXPECT_EQ(s.Events.Errors[0].Text, kTimeoutText);
    EXPECT_TRUE(s.Broken());
}

TEST(LiteSocket, RefusalLeavesTheConnectionUsable)
{
    cScriptedServer server([](cScriptedPeer& p) {
        p.Send("+OK\r\n");
        p.ReadLine();
        p.Send("-ERR no such message\r\n");
    });
    cClient s(server.Port());
    ASSERT_TRUE(s.Connect());
    s.WriteLine("RETR 9");
    ASSERT_TRUE(s.ReadResponse(true, false));
    EXPECT_EQ(s.StatusCode(), "-ERR");
    // A refusal is a valid answer: ReadResponse succeeds and the connection is not marked broken.
    EXPECT_FALSE(s.Broken());
}
