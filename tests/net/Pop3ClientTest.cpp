/*
 * Drives TLitePOP3's commands against scripted local servers and checks what the client sends,
 * returns, logs and reports through its events. It covers login and password masking, STAT, UIDL,
 * retrieval with dot-stuffing removed however the input is split, delete and quit, refusals of
 * STLS answers and of plain logins, and commands sent ahead. cPop hooks a cEventRecorder with a
 * 3-second time-out. Retrieve runs one LIST-then-retrieve exchange for message 3 and gathers its
 * outcome into a cRetrieval. In the pipelining tests every command goes out through a Send call
 * first; then each answer is read with the matching Read call in the order sent, while
 * CommandsAhead counts the answers still unread.
 */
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

// Sends text in pieces of n bytes with a pause in between, so the client
// sees them as separate reads.
void SendInPieces(cScriptedPeer& p, const std::string& text, size_t n, int pauseMs = 2)
{
    // With 10 bytes and n = 3 this sends 3, 3, 3 and 1 bytes. n must not be zero, or i would never
    // advance.
    for (size_t i = 0; i < text.size(); i += n) {
        p.Send(text.substr(i, n));
        p.Sleep(pauseMs);
    }
}

}  // namespace

TEST(Pop3Client, LoginMasksThePasswordInTheLog)
{
    cScriptedServer server([](cScriptedPeer& p) {
        p.Send("+OK\r\n");
        p.ReadLine();
        p.Send("+OK user\r\n");
        p.ReadLine();
        p.Send("+OK logged in\r\n");
    });
    cPop c(server.Port());
    int loggedIn = 0;
    c.OnLoggedIn = [&](TLiteSocket*) { ++loggedIn; };
    ASSERT_TRUE(c.Connect());
    // The true flag makes Login send PASS after USER. The server sees the real password while the
    // log shows only asterisks.
    EXPECT_TRUE(c.Login("joe", "s3cret", true));
    EXPECT_EQ(loggedIn, 1);
    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"USER joe", "PASS s3cret"}));
    EXPECT_EQ(c.Events.JoinedLog().find("s3cret"), std::string::npos);
    EXPECT_NE(c.Events.JoinedLog().find("> PASS ********"), std::string::npos);
}

TEST(Pop3Client, LoginWithoutPasswordSendsOnlyUser)
{
    cScriptedServer server([](cScriptedPeer& p) {
        p.Send("+OK\r\n");
        p.ReadLine();
        p.Send("+OK\r\n");
        p.ReadAll();
    });
    cPop c(server.Port());
    ASSERT_TRUE(c.Connect());
    // With the flag false, only USER is sent.
    EXPECT_TRUE(c.Login("joe", "pw", false));
    c.Disconnect();
    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"USER joe"}));
}

TEST(Pop3Client, RejectedLoginIsFalseWithoutAnErrorEvent)
{
    cScriptedServer server([](cScriptedPeer& p) {
        p.Send("+OK\r\n");
        p.ReadLine();
        p.Send("+OK\r\n");
        p.ReadLine();
        p.Send("-ERR [AUTH] Authentication failed.\r\n");
    });
    cPop c(server.Port());
    ASSERT_TRUE(c.Connect());
    EXPECT_FALSE(c.Login("joe", "bad", true));
    // A refused password is a normal answer, so Login is false yet no error event is raised.
    EXPECT_TRUE(c.Events.Errors.empty());
}

TEST(Pop3Client, StatReadsTheMessageCount)
{
    struct {
        const char* answer;
        bool ok;
        int count;
    } cases[] = {
        {"+OK 2 320\r\n", true, 2},
        {"+OK 0 0\r\n", true, 0},
        {"+OK\r\n", false, -1},
        {"-ERR busy\r\n", false, -2},  // count untouched
    };
    cScriptedServer server([&](cScriptedPeer& p) {
        p.Send("+OK\r\n");
        for (const auto& c : cases) {
            p.ReadLine();
            p.Send(c.answer);
        }
    });
    cPop c(server.Port());
    ASSERT_TRUE(c.Connect());
    for (const auto& k : cases) {
        // Reset before each case so an untouched count shows as -2. A bare "+OK" fails and sets
        // -1, while "-ERR" leaves the count alone.
        c.MessageCount = -2;
        EXPECT_EQ(c.GetStat(), k.ok) << k.answer;
        EXPECT_EQ(c.MessageCount, k.count) << k.answer;
    }
}

TEST(Pop3Client, UidlListingGivesTheSameListHoweverItIsSplit)
{
    const std::string listing = "+OK\r\n1 a1\r\n2 bb22\r\n7 abc def\r\n10 last\r\n.\r\n";
    // The whole listing at once, then pieces of 1, 3 and 7 bytes, each against a fresh server.
    for (size_t piece : {listing.size(), size_t(1), size_t(3), size_t(7)}) {
        cScriptedServer server([&](cScriptedPeer& p) {
            p.Send("+OK\r\n");
            p.ReadLine();
            SendInPieces(p, listing, piece);
        });
        cPop c(server.Port());
        c.MessageCount = 4;
        std::vector<std::pair<int, int>> progress;
        c.UIDLFetchProgress = [&](TLiteSocket*, int i, int total) { progress.push_back({i, total}); };
        ASSERT_TRUE(c.Connect());
        std::vector<std::string> ids;
        ASSERT_TRUE(c.GetUIDLs(ids)) << piece;
        // The id is everything after the first blank, inner blanks kept. Message numbers such as 7
        // and 10 do not change the order.
        EXPECT_EQ(ids, (std::vector<std::string>{"a1", "bb22", "abc def", "last"})) << piece;
        // Progress counts entries 1 to 4 against MessageCount, not the message numbers in the
        // listing.
        EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    }
}

TEST(Pop3Client, UidlWithNoMessagesIsAnEmptyList)
{
    cScriptedServer server([](cScriptedPeer& p) {
        p.Send("+OK\r\n");
        p.ReadLine();
        p.Send("+OK\r\n");
        p.Sleep(50);
        // The terminator comes 50 ms after the status line, so the end of the list arrives in a
        // separate read.
        p.Send(".\r\n");
    });
    cPop c(server.Port());
    ASSERT_TRUE(c.Connect());
    std::vector<std::string> ids{"stale"};
    EXPECT_TRUE(c.GetUIDLs(ids));
    // GetUIDLs clears whatever ids held before.
    EXPECT_TRUE(ids.empty());
}

namespace {

struct cRetrieval {
    bool Ok = false;
    std::string Text;
    std::vector<std::string> ClientLines;
    // -1 means OnBeforeBody never fired.
    int SizeReported = -1;
    int Progress = 0;
    int AfterBody = 0;
    std::string Log;
};

// One retrieval of message 3 against a server that answers LIST with
// listAnswer and the retrieval with body (status line included), sent in
// pieces of piece bytes.
cRetrieval Retrieve(const std::string& listAnswer, const std::string& body, bool headersOnly,
                    size_t piece = 0, int pauseMs = 2)
{
    cScriptedServer server([&](cScriptedPeer& p) {
        p.Send("+OK\r\n");
        p.ReadLine();
        p.Send(listAnswer);
        // A refused LIST ends the script, since the client must not go on to retrieve.
        if (listAnswer.rfind("+OK", 0) != 0) return;
        p.ReadLine();
        // A piece of 0 sends the body in one write.
        SendInPieces(p, body, piece ? piece : body.size(), pauseMs);
    });
    cPop c(server.Port());
    cRetrieval r;
    c.OnBeforeBody = [&](TLiteSocket*, int size) { r.SizeReported = size; };
    c.BodyFetchProgress = [&](TLiteSocket*, int64_t, int) { ++r.Progress; };
    c.OnAfterBody = [&](TLiteSocket*) { ++r.AfterBody; };
    // A failed connection returns r with Ok still false.
    if (!c.Connect()) return r;
    std::ostringstream out;
    r.Ok = c.RetrieveMessage(3, headersOnly, out);
    r.Text = out.str();
    r.ClientLines = server.Lines();
    r.Log = c.Events.JoinedLog();
    return r;
}

}  // namespace

TEST(Pop3Client, RetrievalRemovesByteStuffingAcrossAnySplit)
{
    const std::string wire =
        "+OK 120 octets\r\n"
        "Subject: dots\r\n"
        "\r\n"
        "..\r\n"
        "...\r\n"
        "..text\r\n"
        "a . in the middle\r\n"
        ".\r\n";
    // One dot comes off each stuffed line, a dot elsewhere stays, and the CR LF before the
    // terminator is dropped.
    const std::string expected = "Subject: dots\r\n\r\n.\r\n..\r\n.text\r\na . in the middle";
    // Every piece size, so that line ends and dots fall on every place of
    // the words the scan reads.
    for (size_t piece = 0; piece <= wire.size(); ++piece) {
        cRetrieval r = Retrieve("+OK 3 120\r\n", wire, false, piece);
        ASSERT_TRUE(r.Ok) << piece;
        EXPECT_EQ(r.Text, expected) << piece;
        // The size comes from the LIST answer "+OK 3 120", not from the retrieval's own status
        // line.
        EXPECT_EQ(r.SizeReported, 120);
        EXPECT_EQ(r.AfterBody, 1);
    }
}

TEST(Pop3Client, RetrievalKeepsBareLineFeedsAndLoneCarriageReturns)
{
    const std::string wire = "+OK\r\nA\nB\rC\r\n.\r\r\n.\n\r\n.\r\n";
    for (size_t piece = 0; piece <= wire.size(); ++piece) {
        cRetrieval r = Retrieve("+OK 3 10\r\n", wire, false, piece);
        ASSERT_TRUE(r.Ok) << piece;
        // Only CR LF ends a line here; a bare LF or a lone CR passes through as data.
        EXPECT_EQ(r.Text, "A\nB\rC\r\n\r\r\n.\n") << piece;
    }
}

TEST(Pop3Client, HeadersOnlySendsTopAndReportsNoBodyProgress)
{
    std::string wire = "+OK\r\nFrom: a@b\r\nSubject: s\r\n.\r\n";
    cRetrieval r = Retrieve("+OK 3 999\r\n", wire, true, 4);
    ASSERT_TRUE(r.Ok);
    // Headers only sends TOP with 0 body lines after the LIST.
    EXPECT_EQ(r.ClientLines, (std::vector<std::string>{"LIST 3", "TOP 3 0"}));
    EXPECT_EQ(r.Text, "From: a@b\r\nSubject: s");
    EXPECT_EQ(r.Progress, 0);
}

TEST(Pop3Client, FullRetrievalReportsProgressForEveryChunkButTheLast)
{
    std::string body(5000, 'x');
    std::string wire = "+OK\r\n" + body + "\r\n.\r\n";
    // A server that sends 1,000 bytes at a time makes 6 chunks of 5,010 bytes.
    cRetrieval r = Retrieve("+OK 3 5002\r\n", wire, false, 1000, 40);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.ClientLines, (std::vector<std::string>{"LIST 3", "RETR 3"}));
    EXPECT_EQ(r.Text, body);
    EXPECT_EQ(r.Progress, 5);
}

TEST(Pop3Client, UnreadableSizeStillRetrievesAndReportsZero)
{
    cRetrieval r = Retrieve("+OK 3\r\n", "+OK\r\nHi\r\n.\r\n", false);
    ASSERT_TRUE(r.Ok);
    // A LIST answer with no size still lets the retrieval run, and OnBeforeBody is given 0.
    EXPECT_EQ(r.SizeReported, 0);
    EXPECT_EQ(r.Text, "Hi");
}

TEST(Pop3Client, EmptyMessageIsAcceptedAsEmpty)
{
    // The terminator follows the status line directly.
    cRetrieval r = Retrieve("+OK 3 0\r\n", "+OK 0 octets\r\n.\r\n", false);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Text, "");
}

TEST(Pop3Client, RefusedListSkipsTheRetrieval)
{
    cRetrieval r = Retrieve("-ERR no such message\r\n", "", false);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.ClientLines, (std::vector<std::string>{"LIST 3"}));
    // No RETR is sent and OnBeforeBody never fires.
    EXPECT_EQ(r.SizeReported, -1);
}

TEST(Pop3Client, MessageTextNeverReachesTheLog)
{
    cRetrieval r = Retrieve("+OK 3 20\r\n", "+OK\r\nSECRET BODY\r\n.\r\n", false);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Log.find("SECRET"), std::string::npos) << r.Log;
    // The log holds markers in place of the content. The CR LF ends the marker text, and the
    // following line feed is the recorder's entry separator.
    EXPECT_NE(r.Log.find("> RETR 3\n< [Message content follows]\n< [Message content received]\r\n\n"),
              std::string::npos)
        << r.Log;
}

TEST(Pop3Client, ConnectionLostMidMessageFailsAndResumesLogging)
{
    cScriptedServer server([](cScriptedPeer& p) {
        p.Send("+OK\r\n");
        p.ReadLine();
        p.Send("+OK 1 100\r\n");
        p.ReadLine();
        p.Send("+OK\r\nhalf a mess");
        p.Close();
    });
    cPop c(server.Port());
    ASSERT_TRUE(c.Connect());
    std::ostringstream out;
    EXPECT_FALSE(c.RetrieveMessage(1, false, out));
    // Logging, suspended for the message text, is back on after the failure.
    EXPECT_TRUE(c.LoggingEnabled());
    ASSERT_EQ(c.Events.Errors.size(), 1u);
    EXPECT_EQ(c.Events.Errors[0].Kind, 0);
}

TEST(Pop3Client, DeleteAndQuitSendTheirCommands)
{
    cScriptedServer server([](cScriptedPeer& p) {
        p.Send("+OK\r\n");
        p.ReadLine();
        p.Send("+OK deleted\r\n");
        p.ReadLine();
        p.Send("-ERR already deleted\r\n");
        p.ReadLine();
        p.Send("+OK bye\r\n");
    });
    cPop c(server.Port());
    ASSERT_TRUE(c.Connect());
    EXPECT_TRUE(c.DeleteMessage(12));
    // The server's refusal of a second delete makes DeleteMessage false.
    EXPECT_FALSE(c.DeleteMessage(12));
    EXPECT_TRUE(c.Quit());
    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"DELE 12", "DELE 12", "QUIT"}));
}

TEST(Pop3Client, StlsAnswerWithBytesBehindItIsRefused)
{
    // Whatever follows "+OK" in the same read came before the handshake, in
    // the clear; taking it as the server's first encrypted answer would let
    // anyone on the way speak for the server.
    cScriptedServer server([](cScriptedPeer& p) {
        p.Send("+OK\r\n");
        p.ReadLine();
        // The CAPA listing advertises STLS, so Connect goes on to send it.
        p.Send("+OK\r\nSTLS\r\n.\r\n");
        p.ReadLine();
        // "+OK injected" arrives in the same send as the STLS answer.
        p.Send("+OK begin TLS\r\n+OK injected\r\n");
        p.ReadAll();
    });
    cPop c(server.Port());
    c.Security = kSecurityStartTls;
    EXPECT_FALSE(c.Connect());
    EXPECT_FALSE(c.Connected());
    // Joined first so the server's lines are complete when read.
    server.Join();
    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"CAPA", "STLS"}));
    ASSERT_EQ(c.Events.Errors.size(), 1u);
    EXPECT_NE(c.Events.Errors[0].Text.find("before the TLS handshake"), std::string::npos) << c.Events.Errors[0].Text;
}

TEST(Pop3Client, NoPasswordInTheClearUnlessAllowed)
{
    cScriptedServer server([](cScriptedPeer& p) {
        p.Send("+OK\r\n");
        p.ReadAll();
    });
    cPop c(server.Port());
    c.AllowPlainLogin = false;
    ASSERT_TRUE(c.Connect());
    // With plain login disallowed on this unencrypted connection, Login fails without sending even
    // USER.
    EXPECT_FALSE(c.Login("joe", "s3cret", true));
    c.Disconnect();
    server.Join();
    EXPECT_TRUE(server.Lines().empty());
}

// ---- commands sent ahead, and the listings a fetch asks for once (CAPA, LIST) ----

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
            // The server reads all four commands before answering any, so the client must send
            // them all first.
            for (int i = 0; i < 4; ++i) p.ReadLine();
            for (size_t i = 0; i < wire.size(); i += piece) {
                p.Send(wire.substr(i, piece));
                // Pauses only when the wire is split, so each piece arrives in its own read.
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
        // The first argument is the size passed on to OnBeforeBody.
        EXPECT_TRUE(c.ReadRetrieved(30, one));
        EXPECT_EQ(one.str(), "Subject: one\r\n\r\n.dot");
        EXPECT_EQ(sizeReported, 30);
        // A refused retrieval returns false but leaves the connection usable, with the next answer
        // in place.
        EXPECT_FALSE(c.ReadRetrieved(40, two));
        EXPECT_EQ(c.StatusCode(), "-ERR");
        EXPECT_FALSE(c.Broken());
        EXPECT_TRUE(c.ReadDeleted());
        EXPECT_TRUE(c.ReadRetrieved(0, three));
        EXPECT_EQ(three.str(), "Subject: three\r\n\r\nlast");
        // Every command sent ahead has had its answer read.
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
    // A cut inside a message, unlike a refusal, marks the connection broken.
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
    // Matching goes by the first word and ignores case. "pipelining" matches, and SASL matches,
    // but PLAIN, a later word, does not.
    EXPECT_TRUE(TLitePOP3::HasCapability(caps, "PIPELINING"));
    EXPECT_TRUE(TLitePOP3::HasCapability(caps, "SASL"));
    EXPECT_FALSE(TLitePOP3::HasCapability(caps, "PLAIN"));
    ASSERT_TRUE(c.GetStat());
    std::vector<int64_t> sizes;
    ASSERT_TRUE(c.GetSizes(sizes));
    // STAT announced 3 messages, so the list has three entries: 100, then -1 for message 2's
    // unreadable size, then 300 with its extra word ignored. Messages 4 and 10^12 lie outside the
    // count, and the stray line is skipped.
    EXPECT_EQ(sizes, (std::vector<int64_t>{100, -1, 300}));
    // A server older than CAPA refuses it and the conversation goes on.
    EXPECT_FALSE(c.GetCapabilities(caps));
    // The refusal clears caps and leaves the connection usable.
    EXPECT_TRUE(caps.empty());
    EXPECT_FALSE(c.Broken());
}
