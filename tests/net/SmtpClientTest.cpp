/*
 * Checks TLiteSMTP against scripted servers for the exact command lines it writes, the errors it
 * reports with their kind and text, and what its log shows. Each test first builds a server
 * script, then a cSmtp aimed at that server's port, and compares server.Lines() only after the
 * client is done, because Lines() waits for the script to end. The Send helper plays a server that
 * accepts almost everything and gathers commands, the raw data section, progress calls, errors and
 * the log into one cTransaction.
 */
#include "EventRecorder.h"
#include "ScriptedServer.h"
#include "net/LiteSMTP.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Hooks the recorder into the client so that every error and log line of a test ends up in Events.
struct cSmtp : TLiteSMTP {
    cEventRecorder Events;
    explicit cSmtp(int port, const char* server = "127.0.0.1")
    {
        Server = server;
        Port = port;
        TimeOut = 3;
        Events.Hook(*this);
    }
};

// Greets and accepts HELO.
void Greet(cScriptedPeer& p)
{
    p.Send("220 fake ESMTP\r\n");
    p.ReadLine();
    p.Send("250 fake\r\n");
}

// A multi-line EHLO reply that arrives in three reads.
void SlowEhloReply(cScriptedPeer& p)
{
    // The SIZE value is cut across two sends with pauses between them, so a client that parsed
    // only what had arrived would see "250-SIZE 1000" and no final line; it must read on until the
    // "250 " line.
    p.Send("250-fake greets you\r\n250-SIZE 1000");
    p.Sleep(100);
    p.Send("0000\r\n250-8BITMIME\r\n");
    p.Sleep(100);
    p.Send("250 AUTH LOGIN PLAIN\r\n");
}

}  // namespace

TEST(SmtpClient, HeloNamesTheLocalAddress)
{
    cScriptedServer server([](cScriptedPeer& p) {
        Greet(p);
        // The client's Disconnect sends QUIT, which this line reads.
        p.ReadLine();
        p.Send("221 bye\r\n");
    });
    cSmtp c(server.Port());
    ASSERT_TRUE(c.Connect());
    c.Disconnect();
    EXPECT_TRUE(c.Events.Errors.empty());
    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"HELO [127.0.0.1]", "QUIT"}));
}

TEST(SmtpClient, EhloOverIPv6NamesTheIPv6Literal)
{
    cScriptedServer server(
        [](cScriptedPeer& p) {
            Greet(p);
            p.ReadLine();
            p.Send("250 ok\r\n");
            p.ReadLine();
            p.Send("235 ok\r\n");
        },
        true);
    // Listening() is false when no IPv6 socket could be created or bound, so the test is skipped
    // rather than failed.
    if (!server.Listening()) GTEST_SKIP() << "no IPv6 loopback here";
    cSmtp c(server.Port(), "::1");  // a name for the resolver, not a dotted address
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(c.AuthPlain("u", "p"));
    auto lines = server.Lines();
    ASSERT_GE(lines.size(), 2u);
    // The literal puts an IPv6: tag inside the brackets, which for ::1 gives three colons in a
    // row.
    EXPECT_EQ(lines[0], "HELO [IPv6:::1]");
    EXPECT_EQ(lines[1], "ehlo [IPv6:::1]");
}

TEST(SmtpClient, RefusedHeloFailsWithKindOne)
{
    cScriptedServer server([](cScriptedPeer& p) {
        p.Send("220 fake\r\n");
        p.ReadLine();
        p.Send("501 who are you\r\n");
    });
    cSmtp c(server.Port());
    EXPECT_FALSE(c.Connect());
    ASSERT_EQ(c.Events.Errors.size(), 1u);
    EXPECT_EQ(c.Events.Errors[0].Kind, 1);
    // Here the error text is the whole raw reply with its CR LF, whereas the refused AUTH PLAIN
    // below reports only the text after the code.
    EXPECT_EQ(c.Events.Errors[0].Text, "501 who are you\r\n");
}

TEST(SmtpClient, AuthPlainWaitsForTheWholeEhloReplyAndMasksTheSecret)
{
    cScriptedServer server([](cScriptedPeer& p) {
        Greet(p);
        p.ReadLine();
        SlowEhloReply(p);
        p.ReadLine();
        p.Send("235 2.7.0 Authentication successful\r\n");
    });
    cSmtp c(server.Port());
    ASSERT_TRUE(c.Connect());
    // An empty user name still gives a valid line, as the expected encoding below shows.
    EXPECT_TRUE(c.AuthPlain("", "pw"));
    auto lines = server.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "ehlo [127.0.0.1]");
    // NUL, an empty user name, NUL, "pw".
    EXPECT_EQ(lines[2], "auth PLAIN AABwdw==");
    std::string log = c.Events.JoinedLog();
    EXPECT_EQ(log.find("AABwdw=="), std::string::npos) << log;
    EXPECT_NE(log.find("> auth PLAIN ********"), std::string::npos) << log;
    // The EHLO reply is logged as one text, all of it.
    EXPECT_NE(log.find("< 250-fake greets you\r\n250-SIZE 10000000\r\n250-8BITMIME\r\n250 AUTH LOGIN PLAIN\r\n"),
              std::string::npos)
        << log;
}

TEST(SmtpClient, AuthPlainRefusedFailsWithKindOneAndTheStatusText)
{
    cScriptedServer server([](cScriptedPeer& p) {
        Greet(p);
        p.ReadLine();
        // A one-line EHLO reply, so the refusal test does not depend on how multi-line replies are
        // read.
        p.Send("250 fake\r\n");
        p.ReadLine();
        p.Send("535 5.7.8 Authentication credentials invalid\r\n");
    });
    cSmtp c(server.Port());
    ASSERT_TRUE(c.Connect());
    EXPECT_FALSE(c.AuthPlain("u", "wrong"));
    ASSERT_EQ(c.Events.Errors.size(), 1u);
    EXPECT_EQ(c.Events.Errors[0].Kind, 1);
    EXPECT_EQ(c.Events.Errors[0].Text, "5.7.8 Authentication credentials invalid");
}

TEST(SmtpClient, AuthLoginWaitsForTheWholeEhloReplyAndMasksBothSecrets)
{
    cScriptedServer server([](cScriptedPeer& p) {
        Greet(p);
        p.ReadLine();
        SlowEhloReply(p);
        p.ReadLine();
        // Each 334 prompt is answered with one client line; the test checks those lines and that
        // neither of them reaches the log.
        p.Send("334 VXNlcm5hbWU6\r\n");
        p.ReadLine();
        p.Send("334 UGFzc3dvcmQ6\r\n");
        p.ReadLine();
        p.Send("235 ok\r\n");
    });
    cSmtp c(server.Port());
    ASSERT_TRUE(c.Connect());
    EXPECT_TRUE(c.AuthLogin("alice", "wonder"));
    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"HELO [127.0.0.1]", "ehlo [127.0.0.1]", "auth LOGIN",
                                                        "YWxpY2U=", "d29uZGVy"}));
    std::string log = c.Events.JoinedLog();
    EXPECT_EQ(log.find("YWxpY2U="), std::string::npos) << log;
    EXPECT_EQ(log.find("d29uZGVy"), std::string::npos) << log;
    EXPECT_TRUE(c.Events.Errors.empty());
}

TEST(SmtpClient, AuthLoginRefusals)
{
    // In the first case AUTH LOGIN is refused outright, so the script never reads credentials; in
    // the second the refusal comes only after the password.
    struct {
        const char* answerToAuth;
        const char* answerToPassword;
        const char* error;
    } cases[] = {
        {"504 unrecognized authentication type\r\n", nullptr, "unrecognized authentication type"},
        {"334 VXNlcm5hbWU6\r\n", "535 bad credentials\r\n", "bad credentials"},
    };
    for (const auto& k : cases) {
        // The script captures k by reference, which is sound because the server is destroyed, and
        // its thread joined, at the end of each iteration before k changes.
        cScriptedServer server([&](cScriptedPeer& p) {
            Greet(p);
            p.ReadLine();
            p.Send("250 fake\r\n");
            p.ReadLine();
            p.Send(k.answerToAuth);
            // Returning ends the script, and the server then closes the connection.
            if (!k.answerToPassword) return;
            p.ReadLine();
            p.Send("334 UGFzc3dvcmQ6\r\n");
            p.ReadLine();
            p.Send(k.answerToPassword);
        });
        cSmtp c(server.Port());
        ASSERT_TRUE(c.Connect());
        EXPECT_FALSE(c.AuthLogin("u", "p"));
        ASSERT_EQ(c.Events.Errors.size(), 1u);
        EXPECT_EQ(c.Events.Errors[0].Kind, 1);
        EXPECT_EQ(c.Events.Errors[0].Text, k.error);
    }
}

namespace {

// Collects everything one SendMessage run left behind, so that tests compare plain values.
struct cTransaction {
    bool Ok = false;
    std::vector<std::string> Commands;
    std::string Data;  // what came between DATA and the end of data, inclusive
    std::vector<cEventRecorder::cError> Errors;
    std::vector<std::pair<int, int>> Progress;
    std::string Log;
};

// A server that answers every command with 250 (DATA with 354, a RCPT for
// refused with refusal) and returns the raw data section.
cTransaction Send(const std::vector<std::string>& body, const std::vector<std::string>& rcpts,
                  const std::string& refused = "", const char* refusal = "550 no such user\r\n")
{
    // Written by the script thread and read only after server.Lines() has joined that thread.
    std::string data;
    cScriptedServer server([&](cScriptedPeer& p) {
        Greet(p);
        for (;;) {
            std::string line = p.ReadLine();
            // An empty line here means the client has gone, because no command is empty.
            if (line.empty()) return;
            if (line == "DATA") {
                p.Send("354 go ahead\r\n");
                // The data lines are not commands: keep them out of Lines.
                size_t commands = p.Lines.size();
                for (std::string chunk; (chunk = p.ReadLine()) != ".";) {
                    // An empty body line also reads as empty; it is told apart from a closed
                    // connection because only a returned line grows Lines, and the count is reset
                    // to the command count after every chunk.
                    if (chunk.empty() && p.Lines.size() == commands) return;  // client gone
                    data += chunk + "\r\n";
                    // Drops the data line that ReadLine has just recorded.
                    p.Lines.resize(commands);
                }
                p.Lines.resize(commands);
                p.Send("250 queued\r\n");
            } else if (line == "RCPT TO:<" + refused + ">") {
                p.Send(refusal);
            } else if (line == "QUIT") {
                p.Send("221 bye\r\n");
                return;
            } else {
                p.Send("250 ok\r\n");
            }
        }
    });
    cSmtp c(server.Port());
    cTransaction t;
    c.OnSendProgress = [&](TLiteSocket*, int pos, int total) { t.Progress.push_back({pos, total}); };
    // A failed Connect returns a transaction with Ok false and nothing else filled in.
    if (!c.Connect()) return t;
    t.Ok = c.SendMessage(body, "me@here", rcpts);
    c.Disconnect();
    t.Commands = server.Lines();
    t.Data = data;
    t.Errors = c.Events.Errors;
    t.Log = c.Events.JoinedLog();
    return t;
}

}  // namespace

TEST(SmtpClient, SendsATransactionWithDotStuffing)
{
    std::vector<std::string> body = {"Subject: hi", "", ".", "..x", "multi\r\n.line\r\nentry", "end"};
    cTransaction t = Send(body, {"a@x", "b@y"});
    ASSERT_TRUE(t.Ok);
    EXPECT_EQ(t.Commands, (std::vector<std::string>{"HELO [127.0.0.1]", "MAIL FROM:<me@here>", "RCPT TO:<a@x>",
                                                    "RCPT TO:<b@y>", "DATA", "RSET", "QUIT"}));
    // The data ends with an empty line before the terminating dot.
    EXPECT_EQ(t.Data, "Subject: hi\r\n\r\n..\r\n...x\r\nmulti\r\n..line\r\nentry\r\nend\r\n\r\n");
    // One progress call per body entry: six entries end with the pair (6, 6).
    EXPECT_EQ(t.Progress.size(), 6u);
    EXPECT_EQ(t.Progress.back(), std::make_pair(6, 6));
    EXPECT_EQ(t.Log.find("Subject: hi"), std::string::npos);
    EXPECT_NE(t.Log.find("> [Message body being sent...]\n> [Message body sent]\n"), std::string::npos) << t.Log;
}

TEST(SmtpClient, NoRecipientsGoesStraightToData)
{
    cTransaction t = Send({"x"}, {});
    ASSERT_TRUE(t.Ok);
    EXPECT_EQ(t.Commands, (std::vector<std::string>{"HELO [127.0.0.1]", "MAIL FROM:<me@here>", "DATA", "RSET", "QUIT"}));
}

TEST(SmtpClient, EmptyBodySendsOnlyTheEndOfData)
{
    cTransaction t = Send({}, {"a@x"});
    ASSERT_TRUE(t.Ok);
    // Only the empty line before the dot is sent, and no entry means no progress call.
    EXPECT_EQ(t.Data, "\r\n");
    EXPECT_TRUE(t.Progress.empty());
}

TEST(SmtpClient, RefusedRecipientEndsTheTransactionWithKindEight)
{
    for (const char* refusal : {"550 no such user\r\n", "251 User not local; will forward\r\n"}) {
        // Even the 251 reply, a 2xx code, ends the transaction: c@x is never offered, no DATA is
        // sent, and the error text is the raw reply.
        cTransaction t = Send({"x"}, {"a@x", "bad@x", "c@x"}, "bad@x", refusal);
        EXPECT_FALSE(t.Ok) << refusal;
        EXPECT_EQ(t.Commands, (std::vector<std::string>{"HELO [127.0.0.1]", "MAIL FROM:<me@here>", "RCPT TO:<a@x>",
                                                        "RCPT TO:<bad@x>", "QUIT"}));
        ASSERT_EQ(t.Errors.size(), 1u);
        EXPECT_EQ(t.Errors[0].Kind, 8);
        EXPECT_EQ(t.Errors[0].Text, refusal);
    }
}

TEST(SmtpClient, CancelledStopsTheBodyWithoutAnError)
{
    cScriptedServer server([](cScriptedPeer& p) {
        Greet(p);
        p.ReadLine();
        p.Send("250 ok\r\n");
        p.ReadLine();
        p.Send("354 go\r\n");
        // Drains everything until the client closes, so the body's writes never block.
        p.ReadAll();
    });
    cSmtp c(server.Port());
    ASSERT_TRUE(c.Connect());
    c.OnSendProgress = [&](TLiteSocket* s, int pos, int) {
        if (pos == 2) static_cast<TLiteSMTP*>(s)->Cancelled = true;
    };
    int progress = 0;
    // Takes a copy of the cancelling handler before it is replaced, so the counting wrapper below
    // calls it.
    auto inner = c.OnSendProgress;
    c.OnSendProgress = [&](TLiteSocket* s, int pos, int total) {
        ++progress;
        inner(s, pos, total);
    };
    EXPECT_FALSE(c.SendMessage({"1", "2", "3", "4"}, "me@here", {}));
    // Cancelling while the second entry is reported stops the body there: two progress calls, not
    // four.
    EXPECT_EQ(progress, 2);
    EXPECT_TRUE(c.Events.Errors.empty());
    // Logging is still on after a cancelled body.
    EXPECT_TRUE(c.LoggingEnabled());
}

TEST(SmtpClient, EnvelopeAddressesThatCouldEndTheCommandAreRefusedBeforeAnythingIsWritten)
{
    const std::string cases[] = {"a@x>\r\nRCPT TO:<evil@x", "a@x\nRCPT TO:<evil@x>", "a@x\rDATA",
                                 std::string("a@x\0b", 5), "a@x> SIZE=1", "<a@x"};
    for (const std::string& bad : cases) {
        for (bool asSender : {true, false}) {
            std::string sender = asSender ? bad : "me@here";
            std::vector<std::string> rcpts = asSender ? std::vector<std::string>{"a@x"}
                                                      : std::vector<std::string>{"a@x", bad};
            cScriptedServer server([](cScriptedPeer& p) {
                Greet(p);
                // Answers QUIT with 221 and any other line with 250 until the client goes.
                for (std::string line; !(line = p.ReadLine()).empty();)
                    p.Send(line == "QUIT" ? "221 bye\r\n" : "250 ok\r\n");
            });
            cSmtp c(server.Port());
            ASSERT_TRUE(c.Connect());
            EXPECT_FALSE(c.SendMessage({"x"}, sender, rcpts));
            c.Disconnect();
            // Only HELO and QUIT reach the server even when the bad address is the second
            // recipient, so every address is checked before MAIL FROM is sent.
            EXPECT_EQ(server.Lines(), (std::vector<std::string>{"HELO [127.0.0.1]", "QUIT"}));
            ASSERT_EQ(c.Events.Errors.size(), 1u);
            EXPECT_EQ(c.Events.Errors[0].Kind, 8);
            EXPECT_NE(c.Events.Errors[0].Text.find(asSender ? "sender address" : "recipient address"),
                      std::string::npos) << c.Events.Errors[0].Text;
            // The error shows the address without breaking its own line.
            EXPECT_EQ(c.Events.Errors[0].Text.find_first_of(std::string_view("\r\n\0", 3)), std::string::npos);
        }
    }
}

TEST(SmtpClient, BareLineBreaksGoOutAsCrLfAndDotsAfterThemAreStuffed)
{
    // Bare LF or CR in an entry: a server that ends lines at either would
    // otherwise see a lone "." and then commands of the message's choosing.
    std::vector<std::string> body = {"Subject: x", "", "a\n.\nMAIL FROM:<evil@x>", "b\r.c", "d\r\n.e\n", ".\r"};
    cTransaction t = Send(body, {"a@x"});
    ASSERT_TRUE(t.Ok);
    // Traced: "a\n.\nMAIL..." gives "a", "..", "MAIL..."; "b\r.c" gives "b", "..c"; the trailing
    // break of "d\r\n.e\n" and of ".\r" adds an empty line; the last "\r\n" is the empty line
    // before the dot.
    EXPECT_EQ(t.Data, "Subject: x\r\n\r\na\r\n..\r\nMAIL FROM:<evil@x>\r\nb\r\n..c\r\nd\r\n..e\r\n\r\n..\r\n\r\n\r\n");
    // The MAIL FROM line from the body reaches the server only as data, never as a command.
    EXPECT_EQ(t.Commands, (std::vector<std::string>{"HELO [127.0.0.1]", "MAIL FROM:<me@here>", "RCPT TO:<a@x>",
                                                    "DATA", "RSET", "QUIT"}));
}

TEST(SmtpClient, EndlessEhloReplyFailsWithKindZero)
{
    // Short continuation lines that never end the reply grow it as surely
    // as one endless line.
    std::string lines;
    while (lines.size() < 3 * kMaxResponseLine) lines += "250-STILL GOING\r\n";
    cScriptedServer server([&](cScriptedPeer& p) {
        Greet(p);
        p.ReadLine();
        p.Send(lines);
        // Keeps the connection open until the client closes it, so the failure must come from the
        // length limit and not from the end of the stream.
        p.ReadAll();
    });
    cSmtp c(server.Port());
    ASSERT_TRUE(c.Connect());
    EXPECT_FALSE(c.AuthPlain("u", "pw"));
    ASSERT_FALSE(c.Events.Errors.empty());
    // Uses back() because more than one error may be reported; the last one is the length failure,
    // with kind 0.
    EXPECT_EQ(c.Events.Errors.back().Kind, 0);
    EXPECT_EQ(c.Events.Errors.back().Text, kLineTooLongText);
    // Calls TLiteSocket's Disconnect by name to close the connection, which lets the script's
    // ReadAll return.
    c.TLiteSocket::Disconnect();
}
