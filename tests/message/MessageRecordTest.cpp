#include "message/Message.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

TEST(MessageRecord, TextsArePackedAsTheIndexStoresThem)
{
    cMessage m;
    EXPECT_EQ(m.PackedTexts(), std::string(11, '\x01'));
    m.SetSubject("Hello");
    m.SetAnsweredRef("Acc/Inbox/5");
    m.SetFrom("A\x01" "B");  // the separator never reaches the stored form
    EXPECT_EQ(m.From(), "A B");
    EXPECT_EQ(m.PackedTexts(), "Hello\x01" "A B" + std::string(10, '\x01') + "Acc/Inbox/5");
    m.SetSubject("");
    EXPECT_EQ(m.Subject(), "");
    EXPECT_EQ(m.AnsweredRef(), "Acc/Inbox/5");

    cMessage back;
    back.SetPackedTexts(m.PackedTexts());
    EXPECT_EQ(back.From(), "A B");
    EXPECT_EQ(back.AnsweredRef(), "Acc/Inbox/5");
    back.SetPackedTexts("only subject");
    EXPECT_EQ(back.Subject(), "only subject");
    EXPECT_EQ(back.AnsweredRef(), "");
}

TEST(MessageRecord, ShownTextsAreOwnedByCopiesAndLeftByMoves)
{
    std::string buffer = "Subj\x01" "From";  // a short stored part
    cMessage shown;
    shown.ViewPackedTexts(buffer.data(), (uint32_t)buffer.size());
    EXPECT_EQ(shown.Subject(), "Subj");
    EXPECT_EQ(shown.From(), "From");
    EXPECT_EQ(shown.AnsweredRef(), "");
    cMessage copy = shown;
    cMessage assigned;
    assigned = shown;
    cMessage edited = shown;
    edited.SetTo("to@x");
    cMessage moved = std::move(edited);
    buffer.assign(buffer.size(), '?');  // the buffer is reused
    for (const cMessage* m : {&copy, &assigned, &moved}) {
        EXPECT_EQ(m->Subject(), "Subj");
        EXPECT_EQ(m->From(), "From");
    }
    EXPECT_EQ(moved.To(), "to@x");
    EXPECT_EQ(moved.PackedTexts(), "Subj\x01" "From\x01\x01\x01\x01" "to@x" + std::string(6, '\x01'));
    EXPECT_EQ(edited.PackedTexts(), std::string(11, '\x01'));  // a moved-from record shows empty texts
    EXPECT_EQ(shown.Subject(), std::string(buffer.size(), '?'));  // still a view
}

TEST(MessageRecord, CopiesNeverShareContent)
{
    cMessage a(true);
    a.BodyLines().push_back("line");
    cMessage b = a;
    b.BodyLines().push_back("more");
    EXPECT_EQ(a.BodyLines().size(), 1u);
    EXPECT_EQ(b.BodyLines().size(), 2u);
    cMessage header;
    header = a;
    header.ReleaseContent();
    EXPECT_FALSE(header.ContentLoaded());
    EXPECT_TRUE(a.ContentLoaded());
}

TEST(MessageRecord, LineListLength)
{
    EXPECT_EQ(LineListLength({}), 0);
    EXPECT_EQ(LineListLength({""}), 0);
    EXPECT_EQ(LineListLength({"ab", "c"}), 5);
}

TEST(MessageRecord, FromRules)
{
    struct {
        const char* from;
        const char* name;
        const char* address;
    } cases[] = {
        {"\"Jane Roe\" <jane@example.org>", "Jane Roe", "jane@example.org"},
        {"jane@example.org (Jane Roe)", "Jane Roe", "jane@example.org"},
        {"jane@example.org", "jane@example.org", "jane@example.org"},
        {"'Single' <s@x.y>", "Single", "s@x.y"},
        {"<only@x.y>", "<only@x.y>", "only@x.y"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(FromNameOf(c.from), c.name) << c.from;
        EXPECT_EQ(FromAddressOf(c.from), c.address) << c.from;
    }
    EXPECT_EQ(FromNameFirstStep("\"Jane\" <j@x>"), "\"Jane\"");
}

TEST(MessageRecord, XPriority)
{
    EXPECT_EQ(PriorityFromXPriority("1 (Highest)"), prHigh);
    EXPECT_EQ(PriorityFromXPriority("5 (Lowest)"), prLow);
    EXPECT_EQ(PriorityFromXPriority("2 (High)"), prNormal);
    EXPECT_EQ(PriorityFromXPriority(""), prNormal);
    EXPECT_EQ(PriorityFromXPriority("urgent"), prNormal);
}

TEST(MessageRecord, AttachmentLines)
{
    cMessage m;
    AddAttachmentLine(m, "2024/photo.jpg\x01" "cid:img1@x");
    EXPECT_TRUE(m.ContentLoaded());
    EXPECT_EQ(m.HasAttachments, 1);
    EXPECT_EQ(AttachmentLocation(m, 0), "2024/photo.jpg");
    EXPECT_EQ(AttachmentContentId(m, 0), "cid:img1@x");
    EXPECT_EQ(AttachmentPath(m, 0, "/att"), "/att/2024/photo.jpg");
    cMessage composed;
    AddAttachmentLine(composed, "/home/me/report.pdf");
    EXPECT_EQ(AttachmentPath(composed, 0, "/att/"), "/home/me/report.pdf");
    std::string loc;
    EXPECT_TRUE(FindAttachmentByContentId(m, "cid:img1@x", loc));
    EXPECT_EQ(loc, "2024/photo.jpg");
    EXPECT_FALSE(FindAttachmentByContentId(m, "img1@x", loc));
}

TEST(MessageRecord, AttachmentEntriesThatLeadElsewhereAreRefused)
{
    // Entries as a file name decoded with control characters puts them into
    // the stored list, behind the received message's own first entry.
    struct { const char* entry; const char* why; } rows[] = {
        {"../../victim/x.txt", "\"..\""},
        {"2024/../../victim/x.txt", "\"..\""},
        {"..", "\"..\""},
        {"/home/victim/secret.pdf", "full path"},
        {"x.txt\x02", "control"},
        {"a\tb.txt", "control"},
        {"", "no file"},
        {" \x01" "cid:x", "no file"},
    };
    for (const auto& r : rows) {
        cMessage m;
        AddAttachmentLine(m, "2024/invoice.pdf\x01x");
        AddAttachmentLine(m, r.entry);
        EXPECT_TRUE(AttachmentEntryProblem(m, 0).empty());
        EXPECT_NE(AttachmentEntryProblem(m, 1).find(r.why), std::string::npos) << r.entry;
        EXPECT_EQ(AttachmentPath(m, 1, "/att/"), "") << r.entry;
    }
    // Names that merely hold dots are sound; so is any full path of a
    // composed message that does not climb.
    cMessage m;
    AddAttachmentLine(m, "2024/..hidden/x..y.txt");
    AddAttachmentLine(m, ".../z");
    EXPECT_EQ(AttachmentPath(m, 0, "/att/"), "/att/2024/..hidden/x..y.txt");
    EXPECT_EQ(AttachmentPath(m, 1, "/att/"), "/att/.../z");
    cMessage composed;
    AddAttachmentLine(composed, "/home/me/a.pdf");
    AddAttachmentLine(composed, "/home/me/../other/b.pdf");
    EXPECT_EQ(AttachmentPath(composed, 0, "/att/"), "/home/me/a.pdf");
    EXPECT_EQ(AttachmentPath(composed, 1, "/att/"), "");
}

TEST(MessageRecord, SaveMessageSource)
{
    cTempDir dir;
    cMessage m(true);
    m.HeaderLines() = {"Subject: x", "From: y"};
    m.BodyLines() = {"body"};
    ASSERT_TRUE(SaveMessageSource(m, dir / "m.txt"));
    EXPECT_EQ(ReadTestFile(dir / "m.txt"), "Subject: x\r\nFrom: y\r\n\r\nbody\r\n");
}

// A mailbox shows its records' texts from its own buffer in a compact form
// that keeps the sender's name and address as places in From. Whatever the
// stored part holds, every text and the stored part itself must read back
// exactly, and the compact form is never longer than what was stored.
TEST(MessageRecord, ShownTextsReadBackExactlyAsStored)
{
    const std::string longFrom = std::string(260, 'x') + " <a@b>";
    const std::string farName = std::string(252, ' ') + "Zed";  // the last place a byte holds
    const std::string cases[] = {
        "Subj\x01\"Ann Lee\" <ann@x.org>\x01" "Ann Lee\x01" "ann@x.org\x01\x01to@y\x01\x01\x01<id@x>\x01\x01" "Acc\x01",
        "Subj\x01" "Ann <ann@x.org>\x01" "Bob\x01" "ann@x.org\x01\x01\x01\x01\x01\x01\x01\x01",   // name elsewhere
        "Subj\x01" "Ann <ann@x.org>\x01\x01" "ann@x.org\x01\x01\x01\x01\x01\x01\x01\x01",        // no name
        "Subj\x01" "Ann <ann@x.org>\x01" "Ann\x01" "ann@x.org",                                    // older: four texts
        "Subj\x01" "Ann <ann@x.org>\x01" "Ann",                                                   // older: three texts
        "old\x01" "Someone <s@example.org>",                                                      // older: two texts
        "",
        "S\x01" "a@b\x01" "a@b\x01" "a@b\x01\x01\x01\x01\x01\x01\x01\x01" "ref\x01" "surplus\x01",  // surplus at the end
        "S\x01" + longFrom + "\x01x\x01" "a@b\x01\x01\x01\x01\x01\x01\x01\x01",                   // From too long for a place
        "S\x01" + farName + "\x01Zed\x01\x01\x01\x01\x01\x01\x01\x01\x01",
        "S\x01" "x Ann <ann@x.org>\x01" "Ann\x01" "ann@x.org\x01\x01\x01\x01\x01\x01\x01\x01",  // name not first
        "S\x01\"a<b\" <a<b>\x01" "a<b\x01" "b\x01\x01\x01\x01\x01\x01\x01\x01",                  // '<' in the name
        "S\x01" "ann@x.org <\x01\x01" "ann@x.org\x01\x01\x01\x01\x01\x01\x01\x01",             // '<' at the end
    };
    for (const std::string& stored : cases) {
        SCOPED_TRACE(stored);
        cMessage plain;
        plain.ViewPackedTexts(stored.data(), (uint32_t)stored.size());
        std::string buffer(stored.size() + 1, '?');
        cMessage shown;
        uint32_t used = shown.ShowPackedTexts(stored, buffer.data());
        EXPECT_LE(used, stored.size());
        EXPECT_EQ(shown.ShownBytes(), used);
        EXPECT_EQ(shown.PackedTexts(), stored);
        EXPECT_EQ(shown.PackedTextsSize(), stored.size());
        for (int t = 0; t < kMsgTextCount; ++t) EXPECT_EQ(shown.Text((eMsgText)t), plain.Text((eMsgText)t)) << t;
        // The buffer moves (a reading that gives back what it did not use).
        std::string moved = buffer;
        buffer.assign(buffer.size(), '?');
        shown.ReshowAt(moved.data());
        EXPECT_EQ(shown.PackedTexts(), stored);
        // A copy owns the stored part; content makes the record's texts its own.
        cMessage copy = shown;
        shown.CreateContent();
        moved.assign(moved.size(), '?');
        EXPECT_EQ(copy.PackedTexts(), stored);
        EXPECT_EQ(shown.PackedTexts(), stored);
        EXPECT_EQ(copy.FromName(), plain.FromName());
    }
    // The compact form leaves out the name and the address.
    cMessage shown;
    std::string buffer(cases[0].size(), '\0');
    EXPECT_EQ(shown.ShowPackedTexts(cases[0], buffer.data()), cases[0].size() - 7 - 9);
}
