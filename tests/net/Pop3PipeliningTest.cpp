// Commands sent ahead, and the listings a fetch asks for once (CAPA, LIST).

#include "EventRecorder.h"
#include "ScriptedServer.h"
#include "net/LitePOP3.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct cPop : TLitePOP3 {
    cEventRecorder Events;
    explicit cPop(int port)
    {
        Server = "127.0.0.1";
        Port = port;
        TimeOut = 3;
        Events.Hook(*this);
    }
};

}  // namespace

TEST(Pop3Pipelining, AnswersAreSplitAtTheirEndsHoweverTheyArrive)
{
    // Two messages, a refusal and a DELE answer back to back: each read
    // must stop at its own end and leave the rest to the next.
    const std::string wire =
        "+OK 30 octets\r\nSubject: one\r\n\r\n..dot\r\n.\r\n"
        "-ERR message 2 is locked\r\n"
        "+OK deleted\r\n"
        "+OK\r\nSubject: three\r\n\r\nlast\r\n.\r\n";
    for (size_t piece : {wire.size(), size_t(1), size_t(7)}) {
        SCOPED_TRACE(piece);
        cScriptedServer server([&](cScriptedPeer& p) {
            p.Send("+OK\r\n");
            for (int i = 0; i < 4; ++i) p.ReadLine();
            for (size_t i = 0; i < wire.size(); i += piece) {
                p.Send(wire.substr(i, piece));
                if (piece < wire.size()) p.Sleep(1);
            }
            p.ReadLine();
            p.Send("+OK bye\r\n");
        });
        cPop c(server.Port());
        ASSERT_TRUE(c.Connect());
        ASSERT_TRUE(c.SendRetrieves({1, 2}));
        ASSERT_TRUE(c.SendDelete(1));
        ASSERT_TRUE(c.SendRetrieve(3));
        EXPECT_EQ(c.CommandsAhead(), 4);
        int sizeReported = -1;
        c.OnBeforeBody = [&](TLiteSocket*, int size) { sizeReported = size; };

        std::ostringstream one, two, three;
        EXPECT_TRUE(c.ReadRetrieved(30, one));
        EXPECT_EQ(one.str(), "Subject: one\r\n\r\n.dot");
        EXPECT_EQ(sizeReported, 30);
        EXPECT_FALSE(c.ReadRetrieved(40, two));
        EXPECT_EQ(c.StatusCode(), "-ERR");
        EXPECT_FALSE(c.Broken());
        EXPECT_TRUE(c.ReadDeleted());
        EXPECT_TRUE(c.ReadRetrieved(0, three));
        EXPECT_EQ(three.str(), "Subject: three\r\n\r\nlast");
        EXPECT_EQ(c.CommandsAhead(), 0);
        EXPECT_TRUE(c.Quit());
        EXPECT_EQ(c.StatusText(), "bye");
        EXPECT_EQ(server.Lines(), (std::vector<std::string>{"RETR 1", "RETR 2", "DELE 1", "RETR 3", "QUIT"}));
        // The message text stays out of the log, as with one command at a time.
        EXPECT_EQ(c.Events.JoinedLog().find("Subject"), std::string::npos);
    }
}

TEST(Pop3Pipelining, ConnectionLostInAMessageSentAheadFailsAsBroken)
{
    cScriptedServer server([](cScriptedPeer& p) {
        p.Send("+OK\r\n");
        p.ReadLine();
        p.ReadLine();
        p.Send("+OK\r\nfirst\r\n.\r\n+OK\r\nhalf of the sec");
        p.Close();
    });
    cPop c(server.Port());
    ASSERT_TRUE(c.Connect());
    c.SendRetrieve(1);
    c.SendRetrieve(2);
    std::ostringstream one, two;
    EXPECT_TRUE(c.ReadRetrieved(0, one));
    EXPECT_FALSE(c.ReadRetrieved(0, two));
    EXPECT_TRUE(c.Broken());
}

TEST(Pop3Pipelining, CapabilitiesAndSizesTakeWhatTheyCanUseFromTheListing)
{
    cScriptedServer server([](cScriptedPeer& p) {
        p.Send("+OK\r\n");
        p.ReadLine();
        p.Send("+OK Capability list follows\r\nUSER\r\npipelining\r\nSASL PLAIN LOGIN\r\n.\r\n");
        p.ReadLine();
        p.Send("+OK 3 600\r\n");
        p.ReadLine();
        // A size that is no number, a message STAT did not announce (which
        // must not make room for 10^12 entries), extra words, a stray line.
        p.Send("+OK\r\n1 100\r\n2 abc\r\n1000000000000 5\r\n4 50\r\n3 300 extra\r\njunk\r\n.\r\n");
        p.ReadLine();
        p.Send("-ERR no CAPA here\r\n");
    });
    cPop c(server.Port());
    ASSERT_TRUE(c.Connect());
    std::vector<std::string> caps;
    ASSERT_TRUE(c.GetCapabilities(caps));
    EXPECT_EQ(caps, (std::vector<std::string>{"USER", "pipelining", "SASL PLAIN LOGIN"}));
    EXPECT_TRUE(TLitePOP3::HasCapability(caps, "PIPELINING"));
    EXPECT_TRUE(TLitePOP3::HasCapability(caps, "SASL"));
    EXPECT_FALSE(TLitePOP3::HasCapability(caps, "PLAIN"));
    ASSERT_TRUE(c.GetStat());
    std::vector<int64_t> sizes;
    ASSERT_TRUE(c.GetSizes(sizes));
    EXPECT_EQ(sizes, (std::vector<int64_t>{100, -1, 300}));
    // A server older than CAPA refuses it and the conversation goes on.
    EXPECT_FALSE(c.GetCapabilities(caps));
    EXPECT_TRUE(caps.empty());
    EXPECT_FALSE(c.Broken());
}
