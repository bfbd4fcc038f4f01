// The SMTP client against a real aiosmtpd server that requires AUTH.

#include "SmtpServer.h"
#include "base/TextUtils.h"
#include "message/MailUtils.h"
#include "store/MessageSettings.h"
#include "store/OutgoingSettings.h"
#include "message/ParseMessage.h"
#include "net/LiteSMTP.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// One aiosmtpd server serves the whole suite. Each test gets its own TLiteSMTP client whose hooks
// record every line and error into the fixture. SetUp empties the server's recorded mail, so
// Received() shows only the current test's messages.
class SmtpAiosmtpd : public ::testing::Test {
protected:
    // Runs once before the first test. A failed start does not abort here; the reason is kept in
    // startError_, so every test then fails in SetUp with the server's log as its message.
    static void SetUpTestSuite()
    {
        server_ = std::make_unique<cSmtpServer>();
        if (!server_->Start()) startError_ = server_->Error();
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override
    {
        // An ASSERT in SetUp ends the test before its body runs, so no test talks to a server that
        // did not start.
        ASSERT_TRUE(startError_.empty()) << startError_;
        server_->Clear();
        smtp_.Server = "127.0.0.1";
        smtp_.Port = server_->Port();
        smtp_.TimeOut = 10;
        // Each OnError call is kept in order as its kind and text; the tests compare the kind with
        // plain numbers such as 1 and 8.
        smtp_.OnError = [this](TLiteSocket*, ErrorTypes kind, const std::string& text) {
            errors_.push_back({kind, text});
        };
        smtp_.OnReadFromSocket = [this](TLiteSocket*, const std::string& t) { log_ += "< " + t; };
        smtp_.OnWriteToSocket = [this](TLiteSocket*, const std::string& t) { log_ += "> " + t + "\n"; };
    }

    // Disconnecting here leaves the server free for the next test even when an assertion ended
    // this one early.
    void TearDown() override { smtp_.Disconnect(); }

    // Builds the failure text: each recorded error as "kind: text" on its own line, then the whole
    // conversation, so an error of kind 8 reads "8: ..." followed by the "> " and "< " lines.
    std::string ErrorText() const
    {
        std::string all;
        for (const auto& e : errors_) all += std::to_string(e.first) + ": " + e.second + "\n";
        return all + log_;
    }

    // Static members, because the static suite set-up and tear-down must reach the server and its
    // start error.
    static std::unique_ptr<cSmtpServer> server_;
    static std::string startError_;
    TLiteSMTP smtp_;
    std::vector<std::pair<int, std::string>> errors_;
    std::string log_;
};

std::unique_ptr<cSmtpServer> SmtpAiosmtpd::server_;
std::string SmtpAiosmtpd::startError_;

}  // namespace

// Connect sends the greeting itself. HELO must carry the loopback address as a bracketed literal
// and be answered directly by a 250 line.
TEST_F(SmtpAiosmtpd, HeloIsAnsweredWith250)
{
    ASSERT_TRUE(smtp_.Connect()) << ErrorText();
    EXPECT_NE(log_.find("> HELO [127.0.0.1]\n< 250 "), std::string::npos) << log_;
}

// The same client connects twice, once for each method. Clearing log_ in each round makes the
// masking checks see only that round's conversation, so the hooks must have received the
// credentials masked for both methods.
TEST_F(SmtpAiosmtpd, BothAuthMethodsAcceptTheRightSecretAndMaskIt)
{
    for (bool plain : {true, false}) {
        log_.clear();
        ASSERT_TRUE(smtp_.Connect()) << ErrorText();
        bool ok = plain ? smtp_.AuthPlain(cSmtpServer::kUser, cSmtpServer::kPassword)
                        : smtp_.AuthLogin(cSmtpServer::kUser, cSmtpServer::kPassword);
        EXPECT_TRUE(ok) << (plain ? "PLAIN " : "LOGIN ") << ErrorText();
        EXPECT_EQ(smtp_.StatusCode(), "235");
        EXPECT_EQ(log_.find("cDR4"), std::string::npos) << log_;  // base64 of the password's start
        EXPECT_EQ(log_.find("c2VuZGVy"), std::string::npos) << log_;  // base64 of the user name
        smtp_.Disconnect();
    }
    EXPECT_TRUE(errors_.empty()) << ErrorText();
}

// errors_ is cleared in each round, so each method must raise exactly one error, of kind 1, whose
// text names authentication.
TEST_F(SmtpAiosmtpd, BothAuthMethodsRefuseAWrongSecretWithKindOne)
{
    for (bool plain : {true, false}) {
        errors_.clear();
        ASSERT_TRUE(smtp_.Connect()) << ErrorText();
        bool ok = plain ? smtp_.AuthPlain(cSmtpServer::kUser, "wrong") : smtp_.AuthLogin(cSmtpServer::kUser, "wrong");
        EXPECT_FALSE(ok);
        ASSERT_EQ(errors_.size(), 1u) << ErrorText();
        EXPECT_EQ(errors_[0].first, 1);
        EXPECT_NE(errors_[0].second.find("Authentication"), std::string::npos) << errors_[0].second;
        smtp_.Disconnect();
    }
}

// The client never authenticates, so the server answers with 530. SendMessage reports this as one
// error of kind 8 whose text starts with "530" (rfind at position 0 is a starts-with test), and
// nothing is stored.
TEST_F(SmtpAiosmtpd, WithoutAuthTheServerRefusesTheTransaction)
{
    ASSERT_TRUE(smtp_.Connect());
    EXPECT_FALSE(smtp_.SendMessage({"Subject: x", "", "x"}, "me@example.com", {"you@example.com"}));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0].first, 8);
    EXPECT_EQ(errors_[0].second.rfind("530", 0), 0u) << errors_[0].second;
    EXPECT_TRUE(server_->Received().empty());
}

// The first message has lines that are, or begin with, dots, plus one entry holding its own CR LF.
// The server's Data has transparency dots removed and must equal the entries joined by CR LF,
// followed by one more CR LF after the last line.
TEST_F(SmtpAiosmtpd, SendsToSeveralRecipientsWithDotLinesIntactAndResetsBetweenMessages)
{
    ASSERT_TRUE(smtp_.Connect());
    ASSERT_TRUE(smtp_.AuthLogin(cSmtpServer::kUser, cSmtpServer::kPassword)) << ErrorText();
    std::vector<std::string> first = {"From: me@example.com", "Subject: first", "", ".", "..", ".leading",
                                      "two\r\n.lines in one entry", "end"};
    ASSERT_TRUE(smtp_.SendMessage(first, "me@example.com", {"a@example.com", "b@example.com", "c@example.org"}))
        << ErrorText();
    std::vector<std::string> second = {"Subject: second", "", "only for d"};
    ASSERT_TRUE(smtp_.SendMessage(second, "other@example.com", {"d@example.com"})) << ErrorText();
    smtp_.Disconnect();
    // Disconnect sends QUIT, and the server's 221 reply must follow it in the log.
    EXPECT_NE(log_.find("> QUIT\n< 221"), std::string::npos) << log_;

    // Two separate envelopes: the second message's sender and single recipient show that none of
    // the first transaction's three recipients survived into it.
    auto got = server_->Received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].MailFrom, "me@example.com");
    EXPECT_EQ(got[0].RcptTos, (std::vector<std::string>{"a@example.com", "b@example.com", "c@example.org"}));
    EXPECT_EQ(got[0].Data,
              "From: me@example.com\r\nSubject: first\r\n\r\n.\r\n..\r\n.leading\r\ntwo\r\n.lines in one entry\r\n"
              "end\r\n\r\n");
    // RSET left nothing of the first transaction behind.
    EXPECT_EQ(got[1].MailFrom, "other@example.com");
    EXPECT_EQ(got[1].RcptTos, (std::vector<std::string>{"d@example.com"}));
    EXPECT_EQ(got[1].Data, "Subject: second\r\n\r\nonly for d\r\n\r\n");
}

// The second recipient starts with "refuse", which the server refuses with 550. The client must
// stop before DATA, so log_ holds no "DATA" at all, and must report the reply text, CR LF
// included, as one error of kind 8.
TEST_F(SmtpAiosmtpd, RefusedRecipientFailsWithKindEightAndSendsNothing)
{
    ASSERT_TRUE(smtp_.Connect());
    ASSERT_TRUE(smtp_.AuthPlain(cSmtpServer::kUser, cSmtpServer::kPassword)) << ErrorText();
    EXPECT_FALSE(smtp_.SendMessage({"x"}, "me@example.com", {"a@example.com", "refuse@example.com"}));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0].first, 8);
    EXPECT_EQ(errors_[0].second, "550 5.1.1 No such user here\r\n");
    EXPECT_EQ(log_.find("DATA"), std::string::npos);
    EXPECT_TRUE(server_->Received().empty());
}

// 20000 lines, with every fifth one (i = 0, 5, 10, ...) starting with a dot, so 4000 lines need
// dot-stuffing. expected is built alongside: every line followed by CR LF, then one final CR LF.
TEST_F(SmtpAiosmtpd, LargeMessageArrivesWhole)
{
    ASSERT_TRUE(smtp_.Connect());
    ASSERT_TRUE(smtp_.AuthPlain(cSmtpServer::kUser, cSmtpServer::kPassword)) << ErrorText();
    std::vector<std::string> body = {"Subject: big", ""};
    std::string expected = "Subject: big\r\n\r\n";
    for (int i = 0; i < 20000; ++i) {
        body.push_back((i % 5 == 0 ? "." : "") + std::string("line ") + std::to_string(i) +
                       " with some text to make it longer");
        expected += body.back() + "\r\n";
    }
    expected += "\r\n";
    int progress = 0;
    // The hook must be called once per line, in order. pos counts 1, 2, ... up to body.size(),
    // which is 20002 with the two header lines, and total always equals body.size().
    smtp_.OnSendProgress = [&](TLiteSocket*, int pos, int total) {
        ++progress;
        EXPECT_EQ(total, (int)body.size());
        EXPECT_EQ(pos, progress);
    };
    ASSERT_TRUE(smtp_.SendMessage(body, "me@example.com", {"a@example.com"})) << ErrorText();
    EXPECT_EQ(progress, (int)body.size());
    auto got = server_->Received();
    ASSERT_EQ(got.size(), 1u);
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing both strings, which are
    // close to a megabyte each.
    EXPECT_TRUE(got[0].Data == expected);
}

TEST_F(SmtpAiosmtpd, CraftedMessageDeliversOneMessageToTheIntendedRecipientsOnly)
{
    // Texts as a hostile received message could bring them to "Unsent"
    // through a redirect: line breaks decoded into header fields, bare line
    // breaks in the body, a line too long for the wire.
    cTestHome home;
    // The header texts embed CR LF followed by header or command text, and the organization holds
    // a whole fake transaction. The body entries hide bare LF and bare CR breaks, and the last
    // entry is a 1500-character line.
    cMessage m(true);
    m.SetFrom("Al <al@example.com>\r\nBcc: thief@example.net");
    m.SetFromAddress("al@example.com");
    m.SetTo("bo@example.com, cy@example.org");
    m.SetSubject("Hi\r\nBcc: thief@example.net");
    m.SetOrganization("Org\r\n\r\n.\r\nMAIL FROM:<thief@example.net>\r\nRCPT TO:<victim@example.net>\r\nDATA");
    m.SetMessageId("<a@example.com>");
    const std::string longLine(1500, 'x');
    m.BodyLines() = {"one", "two\n.\nMAIL FROM:<thief@example.net>\nRCPT TO:<victim@example.net>\nDATA\nSubject: second",
                     "three\r.\rQUIT", longLine};
    ASSERT_TRUE(smtp_.Connect());
    ASSERT_TRUE(smtp_.AuthPlain(cSmtpServer::kUser, cSmtpServer::kPassword)) << ErrorText();
    // BuildOutgoingText turns the message into wire lines, and the envelope recipients come from
    // To alone.
    cLineList lines = BuildOutgoingText(m, OutgoingSettingsFor(m));
    ASSERT_TRUE(smtp_.SendMessage(lines, std::string(m.FromAddress()), SplitAddresses(m.To()))) << ErrorText();
    // Envelope addresses that would smuggle a command are refused outright.
    EXPECT_FALSE(smtp_.SendMessage(lines, "al@example.com>\r\nRCPT TO:<thief@example.net", {"bo@example.com"}));
    EXPECT_FALSE(smtp_.SendMessage(lines, "al@example.com", {"bo@example.com>\nRCPT TO:<thief@example.net"}));
    EXPECT_EQ(errors_.size(), 2u) << ErrorText();
    smtp_.Disconnect();

    // Exactly one message arrives, with the intended envelope and no line over 998 characters.
    // Parsed back, it has no Bcc, the subject's CR LF has become two spaces, and the body is split
    // at each bare LF or CR, with the long line whole again.
    auto got = server_->Received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].MailFrom, "al@example.com");
    EXPECT_EQ(got[0].RcptTos, (std::vector<std::string>{"bo@example.com", "cy@example.org"}));
    for (const std::string& l : SplitLines(got[0].Data)) EXPECT_LE(l.size(), 998u);
    cMessage back(true);
    ParseMessageText(got[0].Data, back, ParseSettingsFromOptions());
    EXPECT_EQ(back.Bcc(), "");
    EXPECT_EQ(back.Subject(), "Hi  Bcc: thief@example.net");
    EXPECT_EQ(back.BodyLines(), (cLineList{"one", "two", ".", "MAIL FROM:<thief@example.net>",
                                           "RCPT TO:<victim@example.net>", "DATA", "Subject: second", "three", ".",
                                           "QUIT", longLine}));
}
