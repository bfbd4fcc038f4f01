/*
 * Checks CheckMailbox and RepairMailbox against mailbox pairs built with cMailbox. FillMailbox
 * writes six messages of different shapes through one writer, reopens the pair and erases one,
 * then returns each original with the number and offsets its append assigned. The damage test
 * corrupts the index or data file of a fresh pair in several ways and expects the check to report
 * the damage. It then repairs the pair and compares each recovered message with its original:
 * texts always, flags only where the record survived. A second test shows that a sound pair checks
 * clean and that repair refuses a mailbox another cMailbox holds open.
 */
#include "StoreTestUtil.h"

#include "base/Files.h"
#include "store/Mailbox.h"
#include "store/MailboxRepair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Pairs a message as built, content included, with whether FillMailbox erases it. Its texts and
// lines are the reference a recovered message must match.
struct cOriginal {
    cMessage Msg;  // as added, content kept
    bool Erased = false;
};

// Builds a message with optional HTML and attachment lines. HasHtml and HasAttachments are set to
// 1 exactly when those lists are non-empty.
cMessage Shaped(const std::string& subject, const std::string& type, cLineList body, cLineList html = {},
                cLineList attachments = {})
{
    cMessage m = MakeMessage(subject, std::move(body));
    // Replaces the headers MakeMessage gave, so every message carries the same From and To with
    // its own Subject and Content-Type.
    m.HeaderLines() = {"From: Ann Example <ann@example.org>", "To: bob@example.org", "Subject: " + subject,
                       "Content-Type: " + type};
    m.HtmlLines() = std::move(html);
    m.HasHtml = m.HtmlLines().empty() ? 0 : 1;
    for (auto& a : attachments) AddAttachmentLine(m, a);
    m.HasAttachments = attachments.empty() ? 0 : 1;
    return m;
}

// Six messages of every shape, the fourth erased; flags set on some.
std::vector<cOriginal> FillMailbox(const std::string& path)
{
    std::vector<cOriginal> all;
    all.push_back({Shaped("plain", "text/plain", {"Hello", "", "second paragraph"})});
    all[0].Msg.Read = 1;
    all[0].Msg.FlagColour = fcRed;
    all.push_back({Shaped("html", "multipart/alternative; boundary=x", {"text part"},
                          {"<html>", "", "<p>hi</p>", "</html>"})});
    all.push_back({Shaped("attached", "multipart/mixed; boundary=y", {"see file"}, {},
                          {"2024/a.pdf", std::string("b.png\x01") + "cid:x"})});
    all[2].Msg.Replied = 1;
    // Marked for erasure, but still appended like the others, so both its block and its record
    // exist in the files.
    all.push_back({Shaped("erased", "text/plain", {"gone"}), true});
    all.push_back({Shaped("htmlonly", "text/html", {}, {"<div>only</div>"})});
    all[4].Msg.Priority = prHigh;
    all[4].Msg.HeaderLines().push_back("X-Priority: 1");
    all.push_back({Shaped("last", "text/plain", {"bye"})});
    cMailbox box;
    EXPECT_TRUE(box.LoadFile(path));
    for (auto& o : all) {
        // AddMessage fills PK and offsets into the message it is given. Only those three are
        // copied back, so the original keeps its content as built.
        cMessage copy = o.Msg;
        // With keep false the appended record is not put in the list, so the erasures below need a
        // reloaded mailbox.
        EXPECT_TRUE(box.AddMessage(copy, false));
        o.Msg.PK = copy.PK;
        o.Msg.DataOffset = copy.DataOffset;
        o.Msg.IndexOffset = copy.IndexOffset;
    }
    // Closing and reloading lists every appended record, and EraseMessage looks numbers up in that
    // list.
    box.Close();
    EXPECT_TRUE(box.LoadFile(path));
    for (auto& o : all) {
        if (o.Erased) {
            EXPECT_TRUE(box.EraseMessage(o.Msg.PK));
        }
    }
    return all;
}

// Damaged pairs of every kind: every message whose blocks are intact comes
// back with its texts; those whose record could still be read keep their
// flags; the old pair is kept aside byte for byte.
TEST(MailboxRepair, EveryMessageWithIntactBlocksComesBack)
{
    // One way of damaging the pair. Expected holds indexes of originals that must come back, in
    // order. FromBlocks holds the subset rebuilt from data blocks, whose flags go unchecked.
    // LoadSeesIt says whether a plain LoadFile already reports the damage.
    struct cCase {
        const char* Name;
        std::function<void(std::string& idx, std::string& qmx, const std::vector<cOriginal>&)> Damage;
        std::vector<int> Expected;   // originals in the repaired mailbox, in order
        std::vector<int> FromBlocks; // of them, those whose record was lost
        bool LoadSeesIt = true;
    };
    // In the first case the erased fourth message returns too: its erase mark lived in a lost
    // record, so its blocks count as live. Cutting the data file inside the fifth block loses the
    // fifth and sixth messages, and none is rebuilt because every record before the cut is intact.
    const cCase cases[] = {
        {"index cut inside the third record",
         [](std::string& idx, std::string&, auto& o) { idx.resize((size_t)o[2].Msg.IndexOffset + 20); },
         {0, 1, 2, 3, 4, 5}, {2, 3, 4, 5}},
        {"data file cut inside the fifth message",
         [](std::string&, std::string& qmx, auto& o) { qmx.resize((size_t)o[4].Msg.DataOffset + 10); }, {0, 1, 2}, {}},
        {"text length of the second record flipped",
         [](std::string& idx, std::string&, auto& o) { PutAt<int32_t>(idx, (size_t)o[1].Msg.IndexOffset + 43, 100000); },
         {0, 1, 2, 4, 5}, {1}},
        {"body length of the third record flipped",
         [](std::string& idx, std::string&, auto& o) {
             // Seven bytes more still lies inside the data file, so LoadFile does not notice the
             // change while the check does. The record stays readable and keeps its flags.
             PutAt<int32_t>(idx, (size_t)o[2].Msg.IndexOffset + 9, o[2].Msg.BodyLength + 7);
         },
         {0, 1, 2, 4, 5}, {}, false},
        {"bytes zeroed in the middle of the index",
         [](std::string& idx, std::string&, auto& o) {
             // Zeroes from byte 40 of the second record to byte 20 of the third, so both are
             // rebuilt. The erased fourth message keeps its readable record and stays erased.
             std::fill(idx.begin() + o[1].Msg.IndexOffset + 40, idx.begin() + o[2].Msg.IndexOffset + 20, '\0');
         },
         {0, 1, 2, 4, 5}, {1, 2}},
    };
    for (const cCase& c : cases) {
        SCOPED_TRACE(c.Name);
        cStoreHome home;
        std::string qmxPath = ChangeFileExt(home.Box(), ".qmx");
        std::vector<cOriginal> originals = FillMailbox(home.Box());
        // The damaged bytes are kept, to be compared with the .damaged copies the repair must
        // leave.
        std::string idx = ReadTestFile(home.Box()), qmx = ReadTestFile(qmxPath);
        c.Damage(idx, qmx, originals);
        WriteTestFile(home.Box(), idx);
        WriteTestFile(qmxPath, qmx);

        cMailboxCheck check;
        std::string error;
        ASSERT_TRUE(CheckMailbox(home.Box(), check, error)) << error;
        EXPECT_FALSE(check.Sound());
        {
            cMailbox box;
            ASSERT_TRUE(box.LoadFile(home.Box()));
            // This cMailbox is closed at the end of the block, before RepairMailbox runs, because
            // a mailbox held open is not repaired.
            EXPECT_EQ(box.IsDamaged(), c.LoadSeesIt);
        }

        cMailboxRepair repair;
        ASSERT_TRUE(RepairMailbox(home.Box(), repair, error)) << error;
        EXPECT_EQ(repair.Recovered, (int)c.Expected.size());
        EXPECT_EQ(repair.FromBlocks, (int)c.FromBlocks.size());
        EXPECT_EQ(repair.DamagedIndex, home.Box() + ".damaged");
        // Both set-aside copies, index and data file, must equal the damaged files byte for byte.
        EXPECT_EQ(ReadTestFile(home.Box() + ".damaged"), idx);
        EXPECT_EQ(ReadTestFile(qmxPath + ".damaged"), qmx);

        ASSERT_TRUE(CheckMailbox(home.Box(), check, error));
        EXPECT_TRUE(check.Sound()) << (check.Problems.empty() ? "" : check.Problems[0]);
        cMailbox box;
        ASSERT_TRUE(box.LoadFile(home.Box()));
        EXPECT_FALSE(box.IsDamaged());
        ASSERT_EQ(box.Count(), (int)c.Expected.size());
        for (size_t i = 0; i < c.Expected.size(); ++i) {
            const cMessage& want = originals[(size_t)c.Expected[i]].Msg;
            SCOPED_TRACE(std::string(want.Subject()));
            cMessage got;
            ASSERT_TRUE(box.GetFullMessage(box.GetPKByIndex((int)i), got));
            EXPECT_EQ(got.Subject(), want.Subject());
            EXPECT_EQ(got.From(), want.From());
            EXPECT_EQ(got.FromAddress(), want.FromAddress());
            EXPECT_EQ(got.To(), want.To());
            EXPECT_EQ(got.HeaderLines(), want.HeaderLines());
            EXPECT_EQ(got.BodyLines(), want.BodyLines());
            EXPECT_EQ(got.HtmlLines(), want.HtmlLines());
            EXPECT_EQ(got.AttachmentList(), want.AttachmentList());
            EXPECT_EQ(got.HasHtml, want.HasHtml);
            EXPECT_EQ(got.HasAttachments, want.HasAttachments);
            EXPECT_EQ(got.Priority, want.Priority);
            // A rebuilt message lost its record, so read state, flags, size and date are compared
            // only for records that survived. Rebuilt ones must come back unread.
            bool rebuilt = std::count(c.FromBlocks.begin(), c.FromBlocks.end(), c.Expected[i]) > 0;
            if (!rebuilt) {
                EXPECT_EQ(got.Read, want.Read);
                EXPECT_EQ(got.Replied, want.Replied);
                EXPECT_EQ(got.FlagColour, want.FlagColour);
                EXPECT_EQ(got.Size, want.Size);
                EXPECT_EQ(got.Date, want.Date);
            } else {
                EXPECT_EQ(got.Read, 0);  // shown as new
            }
        }
        cMessage more = MakeMessage("after repair");
        // The repaired pair must take a new append.
        EXPECT_TRUE(box.AddMessage(more, true));
    }
}

TEST(MailboxRepair, SoundMailboxChecksSoundAndABusyOneIsNotRepaired)
{
    cStoreHome home;
    FillMailbox(home.Box());
    cMailboxCheck check;
    std::string error;
    ASSERT_TRUE(CheckMailbox(home.Box(), check, error));
    EXPECT_TRUE(check.Sound());
    // Six records including the erased one and five live. The data file holds six blocks, because
    // erasing leaves the blocks in place.
    EXPECT_EQ(check.Records, 6);
    EXPECT_EQ(check.Live, 5);
    EXPECT_EQ(check.DataMessages, 6);

    cMailbox holder;
    ASSERT_TRUE(holder.LoadFile(home.Box()));
    std::string idx = ReadTestFile(home.Box());
    cMailboxRepair repair;
    // holder keeps the mailbox open as a writer, so repair fails with an "in use" error and writes
    // nothing.
    EXPECT_FALSE(RepairMailbox(home.Box(), repair, error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    EXPECT_EQ(ReadTestFile(home.Box()), idx);
    EXPECT_FALSE(FileExists(home.Box() + ".damaged"));

    // A mailbox that does not exist fails the check.
    EXPECT_FALSE(CheckMailbox(home.Home() + "Mail/None.idx", check, error));
}

}  // namespace
