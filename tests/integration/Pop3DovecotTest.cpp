// The POP3 client against a real Dovecot.

#include "DovecotServer.h"
#include "net/LitePOP3.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

// One Dovecot is shared by all tests. Each test starts with an empty Maildir and a client pointed
// at the server's port. The client's hooks collect errors in errors_ and the raw traffic in log_,
// and assertions print both on failure.
class Pop3Dovecot : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = std::make_unique<cDovecotServer>();
        if (!server_->Start()) startError_ = server_->Error();
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(startError_.empty()) << startError_;
        // Clearing is done while no session is open, because the previous test's TearDown already
        // disconnected its client.
        server_->ClearMailbox();
        pop_.Server = "127.0.0.1";
        pop_.Port = server_->Port();
        pop_.TimeOut = 10;
        pop_.OnError = [this](TLiteSocket*, ErrorTypes kind, const std::string& text) {
            errors_ += std::to_string(kind) + ": " + text + "\n";
        };
        // Read lines arrive with their own line ends. Written commands do not, so one is added to
        // keep the log line by line.
        pop_.OnReadFromSocket = [this](TLiteSocket*, const std::string& t) { log_ += "< " + t; };
        pop_.OnWriteToSocket = [this](TLiteSocket*, const std::string& t) { log_ += "> " + t + "\n"; };
    }

    void TearDown() override { pop_.Disconnect(); }

    void LogIn()
    {
        ASSERT_TRUE(pop_.Connect()) << errors_;
        ASSERT_TRUE(pop_.Login(cDovecotServer::kUser, cDovecotServer::kPassword, true)) << log_ << server_->Log();
    }

    // Turns every LF into CR LF, as POP3 delivers text. For example, "a\nb" gives "a\r\nb".
    static std::string Crlf(const std::string& lf)
    {
        std::string out;
        for (char c : lf) {
            if (c == '\n') out += '\r';
            out += c;
        }
        return out;
    }

    static std::unique_ptr<cDovecotServer> server_;
    static std::string startError_;
    TLitePOP3 pop_;
    std::string errors_, log_;
};

std::unique_ptr<cDovecotServer> Pop3Dovecot::server_;
std::string Pop3Dovecot::startError_;

// Builds the header lines, an empty line, then the body, all with LF ends, which AddMessage stores
// as given.
std::string Message(const std::string& subject, const std::string& body)
{
    return "From: a@example.com\nTo: tester@example.com\nSubject: " + subject + "\n\n" + body;
}

}  // namespace

TEST_F(Pop3Dovecot, LogsInAndMasksThePassword)
{
    LogIn();
    EXPECT_NE(pop_.WelcomingMessage().rfind("+OK", 0), std::string::npos);
    // The password must never appear in the traffic log, even though the login sent it.
    EXPECT_EQ(log_.find(cDovecotServer::kPassword), std::string::npos) << log_;
    EXPECT_TRUE(pop_.Quit());
}

TEST_F(Pop3Dovecot, WrongPasswordIsRejected)
{
    ASSERT_TRUE(pop_.Connect());
    EXPECT_FALSE(pop_.Login(cDovecotServer::kUser, "wrong", true));
    // A rejected login is an answer from the server, not a socket error. OnError stays silent and
    // the connection is not marked broken.
    EXPECT_TRUE(errors_.empty()) << errors_;
    EXPECT_EQ(pop_.StatusCode(), "-ERR");
    EXPECT_FALSE(pop_.StatusText().empty());
    EXPECT_FALSE(pop_.Broken());
}

TEST_F(Pop3Dovecot, StatUidlAndListOfAFilledMailbox)
{
    server_->AddMessage(Message("one", "first\n"));
    server_->AddMessage(Message("two", "second\nbody\n"));
    server_->AddMessage(Message("three", "third\n"));
    LogIn();
    ASSERT_TRUE(pop_.GetStat());
    EXPECT_EQ(pop_.MessageCount, 3);
    std::vector<std::string> ids;
    int progress = 0;
    // Progress is reported once per id, counting 1 up to total in order.
    pop_.UIDLFetchProgress = [&](TLiteSocket*, int i, int total) {
        ++progress;
        EXPECT_EQ(total, 3);
        EXPECT_EQ(i, progress);
    };
    ASSERT_TRUE(pop_.GetUIDLs(ids));
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(progress, 3);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    // The ids stay the same in the next session.
    pop_.Quit();
    pop_.Disconnect();
    LogIn();
    pop_.UIDLFetchProgress = nullptr;
    std::vector<std::string> again;
    ASSERT_TRUE(pop_.GetUIDLs(again));
    EXPECT_EQ(again, ids);
}

TEST_F(Pop3Dovecot, EmptyMailbox)
{
    LogIn();
    ASSERT_TRUE(pop_.GetStat());
    EXPECT_EQ(pop_.MessageCount, 0);
    // The vector is filled with a stale entry to show that GetUIDLs empties it first.
    std::vector<std::string> ids{"x"};
    EXPECT_TRUE(pop_.GetUIDLs(ids));
    EXPECT_TRUE(ids.empty());
}

TEST_F(Pop3Dovecot, RetrievesSmallAndMultiMegabyteMessagesWithDotLines)
{
    std::string small = Message("dots", ".\n..\n.leading dot\n...three\nend.\n");
    std::string big = "From: a@example.com\nSubject: big\n\n";
    for (int i = 0; big.size() < 3 * 1024 * 1024; ++i) {
        big += (i % 7 == 0 ? "." : "") + std::string("line ") + std::to_string(i) + " of a long message with text\n";
        if (i % 1000 == 0) big += ".\n";
    }
    server_->AddMessage(small);
    server_->AddMessage(big);
    LogIn();
    ASSERT_TRUE(pop_.GetStat());
    ASSERT_EQ(pop_.MessageCount, 2);

    std::vector<std::pair<int, std::string>> cases = {{1, small}, {2, big}};
    for (auto& [num, text] : cases) {
        std::ostringstream out;
        int reported = -1, chunks = 0;
        int64_t lastPos = 0;
        pop_.OnBeforeBody = [&](TLiteSocket*, int size) { reported = size; };
        pop_.BodyFetchProgress = [&](TLiteSocket*, int64_t pos, int) {
            ++chunks;
            EXPECT_GE(pos, lastPos);
            lastPos = pos;
        };
        ASSERT_TRUE(pop_.RetrieveMessage(num, false, out)) << errors_;
        std::string expected = Crlf(text);
        // The client's output stops before the final CR LF, which belongs to the terminating dot
        // line.
        expected.resize(expected.size() - 2);  // without the last line end
        EXPECT_EQ(out.str().size(), expected.size()) << num;
        EXPECT_TRUE(out.str() == expected) << num;
        // OnBeforeBody gets the size the server announces, which counts CR LF line ends.
        EXPECT_EQ(reported, (int)Crlf(text).size()) << num;
        if (num == 2) {
            // A read brings at most one chunk, and every chunk but the
            // last is reported.
            EXPECT_GE(chunks, (int)(expected.size() / pop_.ReadChunkSize) - 1);
            EXPECT_GT(chunks, 10);
        }
    }
    EXPECT_EQ(log_.find("line 1 of"), std::string::npos);
}

TEST_F(Pop3Dovecot, TopGivesTheHeaderOnly)
{
    server_->AddMessage(Message("header only", "body text\n"));
    LogIn();
    std::ostringstream out;
    ASSERT_TRUE(pop_.RetrieveMessage(1, true, out));
    // Dovecot ends a header with its empty line.
    EXPECT_EQ(out.str(), "From: a@example.com\r\nTo: tester@example.com\r\nSubject: header only\r\n");
    // The header alone is fetched with TOP n 0.
    EXPECT_NE(log_.find("> TOP 1 0\n"), std::string::npos) << log_;
}

TEST_F(Pop3Dovecot, DeleteTakesEffectOnlyWithQuit)
{
    server_->AddMessage(Message("a", "a\n"));
    server_->AddMessage(Message("b", "b\n"));
    LogIn();
    ASSERT_TRUE(pop_.GetStat());
    ASSERT_EQ(pop_.MessageCount, 2);
    EXPECT_TRUE(pop_.DeleteMessage(1));
    // A second DELE of the same number gets -ERR from the server, so it returns false.
    EXPECT_FALSE(pop_.DeleteMessage(1));  // already marked
    pop_.Disconnect();  // no QUIT: the deletion is dropped

    // After the dropped session, both messages are listed again.
    LogIn();
    ASSERT_TRUE(pop_.GetStat());
    EXPECT_EQ(pop_.MessageCount, 2);
    EXPECT_TRUE(pop_.DeleteMessage(1));
    EXPECT_TRUE(pop_.Quit());
    pop_.Disconnect();

    LogIn();
    ASSERT_TRUE(pop_.GetStat());
    EXPECT_EQ(pop_.MessageCount, 1);
    std::ostringstream out;
    ASSERT_TRUE(pop_.RetrieveMessage(1, false, out));
    EXPECT_NE(out.str().find("Subject: b"), std::string::npos);
}

TEST_F(Pop3Dovecot, RetrievingAMissingMessageFailsWithoutRetr)
{
    LogIn();
    std::ostringstream out;
    // Number 5 is past the end of the empty mailbox. The client refuses before sending RETR and
    // reports no error.
    EXPECT_FALSE(pop_.RetrieveMessage(5, false, out));
    EXPECT_EQ(log_.find("RETR"), std::string::npos);
    EXPECT_TRUE(errors_.empty()) << errors_;
}
