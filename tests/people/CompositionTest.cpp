/*
 * Tests how a message is prepared for writing, validated, saved, reopened and redirected. The
 * CompositionTest fixture saves a "Work" account with a name, an address and an organization, then
 * builds the folder tree. StoreSource puts a received message into Work/Inbox and returns its
 * "account/folder/PK" reference, which replies, forwards and redirects take as MessageRef.
 * PrepareComposition fills a cComposeDraft from parameters and options, SaveComposedMessage stores
 * the draft in Unfinished or Unsent and records where, and Messages reads a folder back to check
 * what was stored.
 */
#include "people/Composition.h"

#include "base/DateTime.h"
#include "base/Files.h"
#include "context/AppContext.h"
#include "context/Options.h"
#include "message/MailUtils.h"
#include "people/Account.h"
#include "people/Signatures.h"
#include "store/Mailbox.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace {

class CompositionTest : public ::testing::Test {
protected:
    // Runs after cTestHome is constructed, so the account goes into the test's own home; the tree
    // is built after saving so the Work folders can be resolved.
    void SetUp() override
    {
        cAccountSettings s;
        s.Name = "Ann Author";
        s.Email = "ann@work.org";
        s.Organization = "ACME";
        ASSERT_TRUE(SaveAccountSettings("Work", s));
        tree.BuildFolderTree();
    }
    // Stores a received message in Work/Inbox and returns its reference.
    std::string StoreSource(const std::string& subject, const std::vector<std::string>& attachments = {})
    {
        cMessage m(true);
        m.SetFrom("Bob <bob@x.org>");
        m.SetFromName("Bob");
        m.SetFromAddress("bob@x.org");
        m.SetTo("ann@work.org");
        m.SetSubject(subject);
        m.SetAccount("Work");
        m.Date = EncodeDateTime(2025, 3, 4, 10, 5);
        m.HeaderLines() = {"From: Bob <bob@x.org>", "To: ann@work.org", "Cc: carl@y.org", "Subject: " + subject};
        m.SetCc("carl@y.org");
        m.BodyLines() = {"first", "second"};
        for (const auto& a : attachments) AddAttachmentLine(m, a);
        m.HasAttachments = attachments.empty() ? 0 : 1;
        cMailbox box;
        EXPECT_TRUE(box.LoadFile(Node("Work/Inbox")->Info.Path));
        EXPECT_TRUE(box.AddMessage(m, false));
        // The reference uses the PK that AddMessage gave the message.
        return "Work/Inbox/" + std::to_string(m.PK);
    }
    cFolderNode* Node(const std::string& path) { return ResolveNodePath(tree, path); }
    // Returns every message of the folder in full, or none if its mailbox file cannot be loaded.
    std::vector<cMessage> Messages(const std::string& path)
    {
        std::vector<cMessage> out;
        cMailbox box;
        if (!box.LoadFile(Node(path)->Info.Path)) return out;
        for (int i = 0; i < box.Count(); ++i) {
            cMessage m;
            box.GetFullMessage(box.GetPKByIndex(i), m);
            out.push_back(std::move(m));
        }
        return out;
    }
    static std::vector<std::string> Texts(const cComposeBody& b) { return b.Plain(); }

    cTestHome home;
    cFolderTree tree;
};

TEST_F(CompositionTest, NoAccountOpensNothing)
{
    // Without any account, PrepareComposition fails and shows a message.
    RemoveTree(App().Loc.MailFolder + "Work");
    tree.BuildFolderTree();
    cComposeDraft d;
    EXPECT_FALSE(PrepareComposition(tree, {}, {}, d));
    EXPECT_EQ(home.Ui().LastText(), "You cannot compose mail until you've create an account");
}

TEST_F(CompositionTest, NewMessageWithDateLineAndDefaultSignature)
{
    ASSERT_TRUE(AddSignature("Sig", {"-- ", "Ann"}));
    cComposeOptions o;
    o.InsertDateTime = true;
    cComposeParams p;
    // DateLine supplies the date text, which is used because InsertDateTime is on.
    p.DateLine = "3/4/25 10:05";
    p.Flags = cfToGiven | cfSubjectGiven | cfAttachmentGiven;
    p.To = "bob@x.org";
    p.Attachment = "/tmp/a.bin";
    cComposeDraft d;
    ASSERT_TRUE(PrepareComposition(tree, p, o, d));
    EXPECT_EQ(d.From, "Ann Author <ann@work.org>");
    EXPECT_EQ(d.Organization, "ACME");
    EXPECT_EQ(d.To, "bob@x.org");
    EXPECT_EQ(d.Focus, eComposeFocus::Subject);  // To given, subject empty
    EXPECT_EQ(d.Attachments, std::vector<std::string>{"/tmp/a.bin"});
    // The body holds the date line, three blank lines with the caret on the second of them (index
    // 2), then the signature, whose lines are tagged as Signature.
    EXPECT_EQ(Texts(d.Body), (cLineList{"3/4/25 10:05", "", "", "", "-- ", "Ann"}));
    EXPECT_EQ(d.Body.Caret, 2u);
    EXPECT_EQ(d.Body.Lines[4].Tone, eTextTone::Signature);
}

TEST_F(CompositionTest, ReplyQuotesWithIntroAndSignatureBelowOrAbove)
{
    ASSERT_TRUE(AddSignature("Sig", {"Ann"}));
    std::string ref = StoreSource("Re: hello");
    cComposeParams p;
    p.Mode = eComposeMode::Reply;
    p.MessageRef = ref;
    cComposeOptions o;
    cComposeDraft d;
    ASSERT_TRUE(PrepareComposition(tree, p, o, d));
    // The subject already starts with "Re:", so the reply gets the counted form "Re:[2]".
    EXPECT_EQ(d.Subject, "Re:[2] hello");
    EXPECT_EQ(d.To, "bob@x.org");
    // A plain reply leaves CC empty even though the source had one.
    EXPECT_EQ(d.Cc, "");
    EXPECT_EQ(d.AnsweredRef, ref);
    const std::string intro = " Bob <bob@x.org> wrote on " + FormatShortDateTime(EncodeDateTime(2025, 3, 4, 10, 5)) + ":";
    // The reply is laid out as the intro, a blank, the quoted lines, then blanks with the caret at
    // index 5, the signature and a final blank.
    EXPECT_EQ(Texts(d.Body), (cLineList{intro, "", "> first", "> second", "", "", "", "Ann", ""}));
    EXPECT_EQ(d.Body.Caret, 5u);  // below the quote, above the signature

    o.ReplyAboveQuote = true;
    // ReplyAboveQuote puts the caret on the first line and the signature before the intro and the
    // quote.
    ASSERT_TRUE(PrepareComposition(tree, p, o, d));
    EXPECT_EQ(Texts(d.Body), (cLineList{"", "", "Ann", "", intro, "", "> first", "> second"}));
    EXPECT_EQ(d.Body.Caret, 0u);

    // Quoting switched off: only the signature; "Reply quoted" quotes anyway.
    o = cComposeOptions();
    o.QuoteReplies = false;
    ASSERT_TRUE(PrepareComposition(tree, p, o, d));
    EXPECT_EQ(Texts(d.Body), (cLineList{"", "", "Ann"}));
    // cfForceQuote brings the quote back, so index 2 holds the first quoted line after the intro
    // and a blank.
    p.Flags = cfForceQuote;
    ASSERT_TRUE(PrepareComposition(tree, p, o, d));
    EXPECT_EQ(d.Body.Lines.at(2).Text, "> first");

    // Reply all: the sender in To, the others in CC, the own address left out.
    p.Flags = cfReplyToAll;
    ASSERT_TRUE(PrepareComposition(tree, p, o, d));
    EXPECT_EQ(d.To, "bob@x.org");
    EXPECT_EQ(d.Cc, "carl@y.org");
}

TEST_F(CompositionTest, ForwardKeepsSenderInToAndCarriesAttachments)
{
    std::string file = home / "report.pdf";
    WriteTestFile(file, "pdf");
    std::string ref = StoreSource("hello", {file});
    cComposeParams p;
    p.Mode = eComposeMode::Forward;
    p.MessageRef = ref;
    cComposeDraft d;
    ASSERT_TRUE(PrepareComposition(tree, p, {}, d));
    // Forwarding prefixes "FW: " and carries the source's attachment as a file path.
    EXPECT_EQ(d.Subject, "FW: hello");
    EXPECT_EQ(d.To, "bob@x.org");
    EXPECT_EQ(d.Attachments, std::vector<std::string>{file});

    // A reference to no stored message makes preparation fail.
    p.MessageRef = "Work/Inbox/999999";
    EXPECT_FALSE(PrepareComposition(tree, p, {}, d));
}

TEST_F(CompositionTest, ValidationStopsStoring)
{
    cComposeDraft d;
    // A fresh draft has no recipient, so saving to Unsent fails with a message and stores nothing.
    ASSERT_TRUE(PrepareComposition(tree, {}, {}, d));
    EXPECT_FALSE(SaveComposedMessage(tree, d, {}, spUnsent, true, nullptr));
    EXPECT_EQ(home.Ui().LastText(), "You must specify the recipient!");
    EXPECT_TRUE(Messages("Work/Unsent").empty());
    d.To = "bob@x.org";
    d.From = " ";
    std::string text;
    // CompositionProblem names the field at fault: a blank From, and once From is fixed, a cleared
    // Account.
    EXPECT_EQ(CompositionProblem(d, text), eComposeField::From);
    d.From = "Ann <ann@work.org>";
    d.Account.clear();
    EXPECT_EQ(CompositionProblem(d, text), eComposeField::Account);
}

TEST_F(CompositionTest, SaveTwiceThenSendLaterKeepsOneCopy)
{
    cComposeDraft d;
    ASSERT_TRUE(PrepareComposition(tree, {}, {}, d));
    d.To = "bob@x.org";
    d.Subject = "draft";
    d.Body.Append("one");
    ASSERT_TRUE(SaveComposedMessage(tree, d, {}, spUnfinished, false, nullptr));
    int32_t first = d.StoredPK;
    d.Body.Append("two");
    // A second save of a stored draft replaces the first copy: the PK changes, but Unfinished
    // holds one message with both lines.
    ASSERT_TRUE(SaveComposedMessage(tree, d, {}, spUnfinished, false, nullptr));
    EXPECT_NE(d.StoredPK, first);
    auto unfinished = Messages("Work/Unfinished");
    ASSERT_EQ(unfinished.size(), 1u);
    EXPECT_EQ(unfinished[0].BodyLines(), (cLineList{"one", "two"}));

    // Saving to Unsent removes the Unfinished copy, records the new place in StoredMailbox and
    // StoredPK, and marks the stored message read.
    ASSERT_TRUE(SaveComposedMessage(tree, d, {}, spUnsent, true, nullptr));
    EXPECT_TRUE(Messages("Work/Unfinished").empty());
    auto unsent = Messages("Work/Unsent");
    ASSERT_EQ(unsent.size(), 1u);
    EXPECT_EQ(d.StoredMailbox, "Work/Unsent");
    EXPECT_EQ(d.StoredPK, unsent[0].PK);
    EXPECT_EQ(unsent[0].Subject(), "draft");
    EXPECT_EQ(unsent[0].Read, 1);
}

TEST_F(CompositionTest, ContinueEditingAndEditAsNew)
{
    cComposeDraft d;
    ASSERT_TRUE(PrepareComposition(tree, {}, {}, d));
    d.To = "bob@x.org";
    d.Cc = "carl@y.org";
    d.Subject = "later";
    d.Priority = prHigh;
    d.Body.Append("text");
    ASSERT_TRUE(SaveComposedMessage(tree, d, {}, spUnfinished, false, nullptr));
    const std::string ref = d.StoredRef();

    cComposeDraft again;
    // With false the reopened draft keeps its stored reference, and CC, priority and body come
    // back.
    ASSERT_TRUE(PrepareContinueEditing(tree, ref, false, again));
    EXPECT_TRUE(again.IsStored);
    EXPECT_EQ(again.StoredRef(), ref);
    EXPECT_EQ(again.Cc, "carl@y.org");
    EXPECT_EQ(again.Priority, prHigh);
    EXPECT_EQ(again.Body.Plain(), cLineList{"text"});

    cComposeDraft copy;
    // With true the draft is a copy that is not stored, so saving it adds a second message.
    ASSERT_TRUE(PrepareContinueEditing(tree, ref, true, copy));
    EXPECT_FALSE(copy.IsStored);
    ASSERT_TRUE(SaveComposedMessage(tree, copy, {}, spUnfinished, false, nullptr));
    EXPECT_EQ(Messages("Work/Unfinished").size(), 2u);  // the first stays
}

TEST_F(CompositionTest, BuiltMessageCarriesNoTypedLineBreakIntoHeaders)
{
    std::string file = home / "data.bin";
    WriteTestFile(file, std::string(100, 'x'));
    cComposeDraft d;
    ASSERT_TRUE(PrepareComposition(tree, {}, {}, d));
    // A typed CR and LF each become a space, so "\r\n" leaves two spaces and "\n" one, and no
    // header line starts with the text after a break.
    d.To = "bob@x.org\r\nBcc: victim@z.org";
    d.Subject = "hi\nX-Evil: 1";
    d.Attachments = {file, home / "missing.bin"};
    d.Body.Append("body");
    cMessage m = BuildComposedMessage(d, {}, NowDateTime());
    EXPECT_EQ(m.To(), "bob@x.org  Bcc: victim@z.org");
    EXPECT_EQ(m.Subject(), "hi X-Evil: 1");
    for (const auto& l : m.HeaderLines()) {
        EXPECT_NE(l.rfind("Bcc:", 0), 0u) << l;
        EXPECT_NE(l.rfind("X-Evil", 0), 0u) << l;
    }
    // The missing file adds nothing to the size, while the existing one is counted and marks the
    // message as having attachments; the organization comes from the account.
    EXPECT_EQ(m.Size, 6 + 100);  // "body" CR LF and the file that exists
    EXPECT_EQ(m.HasAttachments, 1);
    EXPECT_EQ(m.Organization(), "ACME");
}

TEST_F(CompositionTest, RedirectStoresCopyWithNewRecipient)
{
    std::string ref = StoreSource("fyi");
    std::string newRef;
    // Redirecting stores a copy in Work/Unsent with To replaced, in the header line as well, and
    // CC cleared; From, subject and body are kept, and the source stays in the Inbox.
    ASSERT_TRUE(RedirectToAddress(tree, ref, "dora@q.org", newRef, nullptr));
    auto unsent = Messages("Work/Unsent");
    ASSERT_EQ(unsent.size(), 1u);
    const cMessage& m = unsent[0];
    EXPECT_EQ(newRef, "Work/Unsent/" + std::to_string(m.PK));
    EXPECT_EQ(m.To(), "dora@q.org");
    EXPECT_EQ(m.Cc(), "");
    EXPECT_EQ(m.Subject(), "fyi");
    EXPECT_EQ(m.From(), "Bob <bob@x.org>");
    EXPECT_EQ(m.HeaderLines().at(1), "To: dora@q.org");
    EXPECT_EQ(m.BodyLines(), (cLineList{"first", "second"}));
    EXPECT_EQ(Messages("Work/Inbox").size(), 1u);
}

}  // namespace
