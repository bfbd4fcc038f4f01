/*
 * Tests cMailbox, which stores a mailbox as an index file of records and a data file of message
 * blocks. Each record is fixed fields followed by packed texts; each block is followed by a
 * separator line. Appends write the data block before its record, while erasing and soft edits
 * rewrite record bytes in place. Compaction copies live blocks and records into a pair in the
 * temporary folder and swaps it in, and a .compacting marker lets the next opening finish an
 * interrupted swap. Further tests cover one writer beside readers, readers rereading a growing
 * index, damaged indexes opening read-only, and appends cut at every byte.
 */
#include "StoreTestUtil.h"

#include "base/Files.h"
#include "store/Mailbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <unistd.h>

namespace {

// The line that ends every message block in the data file; its 21 bytes are checked below.
const std::string kSep = "???@QM_SEPARATOR???\r\n";

TEST(Mailbox, FirstMessageIsStoredByteExact)
{
    cStoreHome home;
    ASSERT_TRUE(CreateEmptyMailbox(home.Box()));
    EXPECT_EQ(FileSizeOf(home.Box()), 0);
    EXPECT_EQ(FileSizeOf(ChangeFileExt(home.Box(), ".qmx")), 0);
    cMailbox box;
    ASSERT_TRUE(box.LoadFile(home.Box()));
    cMessage m = MakeMessage("Hello");
    m.Read = 1;
    m.FlagColour = fcBlue;
    m.Priority = prHigh;
    // Current is the number the next appended message receives; after the append the counter
    // stands one higher.
    int32_t expectedPK = App().Counter.Current();
    ASSERT_TRUE(box.AddMessage(m, true));
    EXPECT_EQ(m.PK, expectedPK);
    EXPECT_EQ(App().Counter.Current(), expectedPK + 1);
    // After an append with keep true, the message passed in no longer holds its content.
    EXPECT_FALSE(m.ContentLoaded());

    std::string texts = "Hello\x01"
                        "Ann Example <ann@example.org>\x01"
                        "Ann Example\x01"
                        "ann@example.org\x01\x01"
                        "bob@example.org\x01\x01\x01\x01\x01\x01";
    std::string idx = ReadTestFile(home.Box());
    // A record is 47 fixed bytes, then the packed texts, then a closing CR LF: 49 plus the text
    // length.
    ASSERT_EQ(idx.size(), 49 + texts.size());
    // Byte 0 is the erase mark, 0 for a live record.
    EXPECT_EQ(idx[0], 0);
    std::string headerText = "From: Ann Example <ann@example.org>\r\nSubject: Hello";
    // The header length counts the header text without its final CR LF. Body length is at 9, the
    // values MakeMessage supplies at 17 and 21, the data offset at 29 (0 for the first block),
    // flag bytes from 33, the number at 39 and the text length at 43.
    EXPECT_EQ(ReadAt<int32_t>(idx, 1), (int32_t)headerText.size());
    EXPECT_EQ(ReadAt<int32_t>(idx, 5), 0);  // attachments
    EXPECT_EQ(ReadAt<int32_t>(idx, 9), 2);  // "Hi"
    EXPECT_EQ(ReadAt<int32_t>(idx, 13), 0);
    EXPECT_EQ(ReadAt<int32_t>(idx, 17), 1234);
    EXPECT_EQ(ReadAt<double>(idx, 21), 45000.5);
    EXPECT_EQ(ReadAt<int32_t>(idx, 29), 0);
    EXPECT_EQ(idx[33], 1);  // Read
    EXPECT_EQ(idx[34], 0);
    EXPECT_EQ(idx[35], 0);
    EXPECT_EQ(idx[36], 0);
    EXPECT_EQ(idx[37], fcBlue);
    EXPECT_EQ(idx[38], prHigh);
    EXPECT_EQ(ReadAt<int32_t>(idx, 39), expectedPK);
    EXPECT_EQ(ReadAt<int32_t>(idx, 43), (int32_t)texts.size());
    // The texts are joined by \x01 in a fixed order; empty texts stay as empty fields.
    EXPECT_EQ(idx.substr(47, texts.size()), texts);
    EXPECT_EQ(idx.substr(47 + texts.size()), "\r\n");

    std::string data = ReadTestFile(ChangeFileExt(home.Box(), ".qmx"));
    // Every line ends in CR LF, and an empty line follows the header, the body and the HTML part.
    // Empty HTML and attachment lists add no lines, and the separator ends the block.
    EXPECT_EQ(data, headerText + "\r\n" + "\r\n" + "Hi\r\n" + "\r\n" + "\r\n" + kSep);
    EXPECT_EQ(kSep.size(), 21u);
}

TEST(Mailbox, SecondMessageFollowsTheFirstAndReloadsIdentically)
{
    cStoreHome home;
    cMailbox box;
    ASSERT_TRUE(box.LoadFile(home.Box()));  // a missing pair is created
    cMessage a = MakeMessage("A"), b = MakeMessage("B", {"x", "", "y"});
    AddAttachmentLine(b, "2024/file.pdf");
    AddAttachmentLine(b, std::string("pic.png\x01") + "cid:part1@x");
    b.HtmlLines() = {"<p>hi</p>"};
    b.HasHtml = 1;
    ASSERT_TRUE(box.AddMessage(a, true));
    int64_t dataAfterA = FileSizeOf(ChangeFileExt(home.Box(), ".qmx"));
    ASSERT_TRUE(box.AddMessage(b, true));
    // The second record starts where the first ends, 49 bytes past the first's texts. Its block
    // starts at the data file's size after the first append.
    EXPECT_EQ(b.IndexOffset, 49 + (int32_t)a.PackedTexts().size());
    EXPECT_EQ(b.DataOffset, dataAfterA);
    EXPECT_EQ(ReadTestFile(ChangeFileExt(home.Box(), ".qmx")).substr((size_t)dataAfterA),
              std::string("From: Ann Example <ann@example.org>\r\nSubject: B\r\n\r\n"
                          "x\r\n\r\ny\r\n\r\n<p>hi</p>\r\n\r\n2024/file.pdf\r\n"
                          "pic.png\x01"
                          "cid:part1@x\r\n???@QM_SEPARATOR???\r\n"));
    box.Close();

    cMailbox again;
    ASSERT_TRUE(again.LoadFile(home.Box()));
    ASSERT_EQ(again.Count(), 2);
    cMessage full;
    ASSERT_TRUE(again.GetFullMessage(again.GetPKByIndex(1), full));
    EXPECT_EQ(full.Subject(), "B");
    EXPECT_EQ(full.BodyLines(), (cLineList{"x", "", "y"}));
    EXPECT_EQ(full.HtmlLines(), (cLineList{"<p>hi</p>"}));
    EXPECT_EQ(full.AttachmentList().size(), 2u);
    // Index 1 is the second attachment line; its content id is the part after the \x01.
    EXPECT_EQ(AttachmentContentId(full, 1), "cid:part1@x");
    // Only the From and Subject lines MakeMessage gave are stored.
    EXPECT_EQ(full.HeaderLines().size(), 2u);
    EXPECT_TRUE(full.ContentLoaded());
    // The shared header record stays a header record.
    EXPECT_FALSE(again.GetMessageByIndex(1)->ContentLoaded());
}

TEST(Mailbox, TrailingEmptyLinesAreLostAndEmptyListsStoreNothing)
{
    cStoreHome home;
    cMailbox box;
    ASSERT_TRUE(box.LoadFile(home.Box()));
    cMessage m = MakeMessage("S", {"text", "", ""});
    m.HtmlLines() = {""};  // one empty line: length 0, as an empty list
    ASSERT_TRUE(box.AddMessage(m, false));
    EXPECT_EQ(m.HtmlLength, 0);
    EXPECT_EQ(m.BodyLength, 8);  // "text\r\n\r\n" minus its final CR LF
    EXPECT_TRUE(m.ContentLoaded());  // without keep the caller keeps it
    EXPECT_EQ(box.Count(), 0);      // ... and the list does not show it
    box.Close();
    ASSERT_TRUE(box.LoadFile(home.Box()));
    cMessage full;
    ASSERT_TRUE(box.GetFullMessage(box.GetPKByIndex(0), full));
    // Three body lines went in and two come back: the last empty line does not survive.
    EXPECT_EQ(full.BodyLines(), (cLineList{"text", ""}));
    EXPECT_TRUE(full.HtmlLines().empty());
}

TEST(Mailbox, EraseFlipsOneByteAndKeepsTheData)
{
    cStoreHome home;
    cMailbox box;
    ASSERT_TRUE(box.LoadFile(home.Box()));
    cMessage m = MakeMessage("Gone");
    ASSERT_TRUE(box.AddMessage(m, true));
    std::string before = ReadTestFile(home.Box());
    int64_t dataLen = FileSizeOf(ChangeFileExt(home.Box(), ".qmx"));
    EXPECT_FALSE(box.EraseMessage(m.PK + 100));  // not there: no error shown
    EXPECT_EQ(home.Ui().Count("message"), 0u);
    ASSERT_TRUE(box.EraseMessage(m.PK));
    EXPECT_EQ(box.Count(), 0);
    std::string after = ReadTestFile(home.Box());
    ASSERT_EQ(after.size(), before.size());
    // Only the erase mark changes, from 0 to 1; every other byte of the record stays as it was.
    EXPECT_EQ(after[0], 1);
    EXPECT_EQ(after.substr(1), before.substr(1));
    box.Close();
    ASSERT_TRUE(box.LoadFile(home.Box()));
    EXPECT_EQ(box.Count(), 0);
    // Erasing does not shrink the data file, even across a reload.
    EXPECT_EQ(FileSizeOf(ChangeFileExt(home.Box(), ".qmx")), dataLen);
}

TEST(Mailbox, SoftModifyOfReadChangesExactlyOneByte)
{
    cStoreHome home;
    cMailbox box;
    ASSERT_TRUE(box.LoadFile(home.Box()));
    cMessage a = MakeMessage("A"), b = MakeMessage("B");
    ASSERT_TRUE(box.AddMessage(a, true));
    ASSERT_TRUE(box.AddMessage(b, true));
    std::string before = ReadTestFile(home.Box());

    // Through the shared record, and through a separate full copy.
    cMessage* shared = box.GetMessageByPK(b.PK);
    ASSERT_NE(shared, nullptr);
    shared->Read = 1;
    // Only the Read byte changes, at offset 33 of b's record.
    ASSERT_TRUE(box.ModifyMessage_Soft(b.PK, *shared));
    std::string after = ReadTestFile(home.Box());
    size_t diffs = 0;
    for (size_t i = 0; i < before.size(); ++i) diffs += before[i] != after[i];
    EXPECT_EQ(diffs, 1u);
    EXPECT_EQ(after[b.IndexOffset + 33], 1);

    cMessage copy;
    ASSERT_TRUE(box.GetFullMessage(a.PK, copy));
    copy.FlagColour = fcRed;
    copy.DataOffset = 999;  // stored offsets are kept
    ASSERT_TRUE(box.ModifyMessage_Soft(a.PK, copy));
    // The soft modify leaves the copy passed to it without content.
    EXPECT_FALSE(copy.ContentLoaded());
    EXPECT_EQ(box.GetMessageByPK(a.PK)->FlagColour, fcRed);
    EXPECT_EQ(box.GetMessageByPK(a.PK)->DataOffset, 0);

    // A text that changed length cannot be written in place.
    copy.SetSubject("A much longer subject");
    EXPECT_FALSE(box.ModifyMessage_Soft(a.PK, copy));
    EXPECT_NE(home.Ui().LastText().find("In ModifyMessage_Soft (): '"), std::string::npos);
    // An unknown number is refused as well.
    EXPECT_FALSE(box.ModifyMessage_Soft(12345678, copy));

    box.Close();
    ASSERT_TRUE(box.LoadFile(home.Box()));
    EXPECT_EQ(box.GetMessageByPK(a.PK)->FlagColour, fcRed);
    // Flags written in place survive closing and reloading.
    EXPECT_EQ(box.GetMessageByPK(b.PK)->Read, 1);
}

TEST(Mailbox, LookUpByNumber)
{
    cStoreHome home;
    cMailbox box;
    ASSERT_TRUE(box.LoadFile(home.Box()));
    EXPECT_EQ(box.GetMessageByPK(1), nullptr);  // empty list
    std::vector<int32_t> pks;
    for (int i = 0; i < 7; ++i) {
        cMessage m = MakeMessage("M" + std::to_string(i));
        ASSERT_TRUE(box.AddMessage(m, true));
        pks.push_back(m.PK);
    }
    // After this erasure six records remain live, indexes 0 to 5, so index 6 below is out of
    // range.
    ASSERT_TRUE(box.EraseMessage(pks[3]));
    for (size_t i = 0; i < pks.size(); ++i) {
        cMessage* m = box.GetMessageByPK(pks[i]);
        if (i == 3) EXPECT_EQ(m, nullptr);
        else {
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->Subject(), "M" + std::to_string(i));
        }
    }
    // Numbers just outside the range held find nothing. Neither these lookups nor the failed full
    // read below show a message.
    EXPECT_EQ(box.GetMessageByPK(pks.front() - 1), nullptr);
    EXPECT_EQ(box.GetMessageByPK(pks.back() + 1), nullptr);
    cMessage full;
    EXPECT_FALSE(box.GetFullMessage(pks.back() + 1, full));
    EXPECT_EQ(home.Ui().Count("message"), 0u);
    // Out of range index: reported with its prefix.
    EXPECT_EQ(box.GetMessageByIndex(6), nullptr);
    EXPECT_NE(home.Ui().LastText().find("In cMailbox.GetMessageByIndex (): '"), std::string::npos);
    // A negative index yields number 0 without failing.
    EXPECT_EQ(box.GetPKByIndex(-1), 0);
}

TEST(Mailbox, NumbersAscendInEveryMailboxAndNeverRepeat)
{
    // Numbers come in blocks per writable opening; two mailboxes filled in
    // turn, one of them closed and opened again between runs, must still
    // each read in ascending order, with no number given out twice.
    cStoreHome home;
    // A second mailbox beside the test one: its name is the test mailbox's with the extension
    // dropped and 2.idx appended.
    const std::string other = ChangeFileExt(home.Box(), "") + "2.idx";
    ASSERT_TRUE(CreateEmptyMailbox(other));
    std::vector<int32_t> all;
    cMailbox b;
    ASSERT_TRUE(b.LoadFile(other));
    // b stays open across all three runs, while each run opens a new cMailbox on the test mailbox.
    for (int run = 0; run < 3; ++run) {
        cMailbox a;
        ASSERT_TRUE(a.LoadFile(home.Box()));
        for (int i = 0; i < 40; ++i) {
            cMessage m = MakeMessage("a" + std::to_string(i)), n = MakeMessage("b" + std::to_string(i));
            ASSERT_TRUE(a.AddMessage(m, true));
            ASSERT_TRUE(b.AddMessage(n, true));
            all.push_back(m.PK);
            all.push_back(n.PK);
        }
    }
    b.Close();
    for (const std::string& name : {home.Box(), other}) {
        cMailbox box;
        ASSERT_TRUE(box.OpenForReading(name));
        // Three runs of 40 appends give each mailbox 120 messages.
        ASSERT_EQ(box.Count(), 120);
        for (int i = 1; i < box.Count(); ++i) EXPECT_LT(box.GetPKByIndex(i - 1), box.GetPKByIndex(i)) << name;
        for (int i = 0; i < box.Count(); ++i) EXPECT_NE(box.GetMessageByPK(box.GetPKByIndex(i)), nullptr);
    }
    std::sort(all.begin(), all.end());
    // After sorting the numbers of both mailboxes, no two neighbours are equal, so no number was
    // given out twice.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    // Every number handed out is below the counter's current value.
    EXPECT_LT(all.back(), App().Counter.Current());
}

TEST(Mailbox, ModifyMessageGivesANewNumberAtTheEnd)
{
    cStoreHome home;
    cMailbox box;
    ASSERT_TRUE(box.LoadFile(home.Box()));
    cMessage a = MakeMessage("A"), b = MakeMessage("B");
    ASSERT_TRUE(box.AddMessage(a, true));
    ASSERT_TRUE(box.AddMessage(b, true));
    cMessage edit = MakeMessage("A, edited and longer");
    // An unknown number is refused.
    EXPECT_FALSE(box.ModifyMessage(999999, edit));
    ASSERT_TRUE(box.ModifyMessage(a.PK, edit));
    // The edited message gets a number above b's and moves to the end of the list; its old number
    // no longer finds anything.
    EXPECT_GT(edit.PK, b.PK);
    ASSERT_EQ(box.Count(), 2);
    EXPECT_EQ(box.GetMessageByIndex(1)->Subject(), "A, edited and longer");
    EXPECT_EQ(box.GetMessageByPK(a.PK), nullptr);
}

TEST(Mailbox, SeparatorByteInTextsBecomesABlank)
{
    cStoreHome home;
    cMailbox box;
    ASSERT_TRUE(box.LoadFile(home.Box()));
    cMessage m = MakeMessage(std::string("bad\x01subject"));
    m.SetAnsweredRef(std::string("Acc/Inbox\x01/7"));
    // \x01 separates the packed texts, so one inside a text would split it and shift every later
    // text. Each one is stored as a space, and the To text after the subject still reads
    // correctly.
    ASSERT_TRUE(box.AddMessage(m, true));
    box.Close();
    ASSERT_TRUE(box.LoadFile(home.Box()));
    ASSERT_EQ(box.Count(), 1);
    EXPECT_EQ(box.GetMessageByIndex(0)->Subject(), "bad subject");
    EXPECT_EQ(box.GetMessageByIndex(0)->To(), "bob@example.org");
    EXPECT_EQ(box.GetMessageByIndex(0)->AnsweredRef(), "Acc/Inbox /7");
}

TEST(Mailbox, OpensByTheIndexNameWhateverTheExtension)
{
    cStoreHome home;
    cMailbox box;
    ASSERT_TRUE(box.LoadFile(ChangeFileExt(home.Box(), ".qmx")));
    // FileName reports the index name even when the data file name was given, and the missing pair
    // is created under that name.
    EXPECT_EQ(box.FileName(), home.Box());
    EXPECT_TRUE(FileExists(home.Box()));
}

TEST(Mailbox, ASecondWriterIsRefused)
{
    cStoreHome home;
    cMailbox first, second;
    ASSERT_TRUE(first.LoadFile(home.Box()));
    // A second writer's LoadFile fails and reports the mailbox as in use by another writer.
    EXPECT_FALSE(second.LoadFile(home.Box()));
    EXPECT_NE(home.Ui().LastText().find("In cMailbox.LoadFile (): '"), std::string::npos);
    EXPECT_NE(home.Ui().LastText().find("in use by another writer"), std::string::npos);
    // A closed object answers with failure and touches nothing.
    cMessage m = MakeMessage("x");
    EXPECT_FALSE(second.AddMessage(m, true));
    EXPECT_EQ(second.Count(), 0);
    // Creating an empty mailbox over one held open is refused too.
    EXPECT_FALSE(CreateEmptyMailbox(home.Box()));
    EXPECT_NE(home.Ui().LastText().find("In CreateEmptyMailbox (): '"), std::string::npos);
    first.Close();
    // Once the first writer closes, the second can load the mailbox.
    EXPECT_TRUE(second.LoadFile(home.Box()));
}

TEST(Mailbox, ReadersWorkBesideTheWriterAndNeverWrite)
{
    cStoreHome home;
    cMailbox writer, reader;
    ASSERT_TRUE(writer.LoadFile(home.Box()));
    cMessage m = MakeMessage("first");
    ASSERT_TRUE(writer.AddMessage(m, true));
    ASSERT_TRUE(reader.OpenForReading(home.Box()));
    // A reader opens beside the open writer and sees its appended message.
    EXPECT_TRUE(reader.IsReadOnly());
    ASSERT_EQ(reader.Count(), 1);
    cMessage full;
    EXPECT_TRUE(reader.GetFullMessage(m.PK, full));
    std::string before = ReadTestFile(ChangeFileExt(home.Box(), ".idx"));
    cMessage other = MakeMessage("second");
    EXPECT_FALSE(reader.AddMessage(other, true));
    EXPECT_FALSE(reader.EraseMessage(m.PK));
    // Writes through a reader fail with a reading-only message and leave the index unchanged.
    EXPECT_NE(home.Ui().LastText().find("reading only"), std::string::npos);
    EXPECT_EQ(ReadTestFile(ChangeFileExt(home.Box(), ".idx")), before);
    reader.Close();
    // A missing mailbox is not created by a reader.
    cMailbox none;
    EXPECT_FALSE(none.OpenForReading(home.Home() + "Mail/Nothing.idx"));
    EXPECT_FALSE(FileExists(home.Home() + "Mail/Nothing.idx"));
}

// A reader that keeps its records while a writer appends and erases, then
// reads the index again into the buffers of its first reading: every text of
// every record must come back intact, the short text part of an old record
// included, and no erased record may shift the texts of the ones after it.
TEST(Mailbox, ReloadAfterAppendsFromAnotherHandleKeepsEveryText)
{
    cStoreHome home;
    cMailbox writer;
    ASSERT_TRUE(writer.LoadFile(home.Box()));
    // Every third subject is long, so the index spans more than one block of
    // reading and records straddle the blocks; one is longer than a block
    // and makes the index large enough to be kept in pages of its own.
    auto subject = [](int i) {
        // Subject i is padded with i*37 mod 300 bytes, 17000 more when i is a multiple of 3, and
        // five million more for message 150.
        return "Subject " + std::to_string(i) +
               std::string((size_t)(i * 37 % 300 + (i % 3 ? 0 : 17000) + (i == 150 ? 5000000 : 0)), 'x');
    };
    auto build = [&](int i) {
        cMessage m = MakeMessage(subject(i));
        m.SetAnsweredRef("Acc/Inbox/" + std::to_string(i));
        // Odd messages get an empty Cc, so empty texts sit between filled ones in the packed list.
        m.SetCc(i % 2 ? "" : "cc" + std::to_string(i) + "@example.org");
        return m;
    };
    std::vector<int32_t> pks;
    for (int i = 0; i < 60; ++i) {
        cMessage m = build(i);
        ASSERT_TRUE(writer.AddMessage(m, true));
        pks.push_back(m.PK);
    }
    writer.Close();
    // One record written by an older version: only two texts.
    {
        std::string idx = ReadTestFile(home.Box());
        std::string texts = "old\x01" "Someone <s@example.org>";
        // The record has zeroed fixed fields, the number after the last message at 39, the text
        // length at 43, the two texts and the closing CR LF.
        std::string rec(49 + texts.size(), '\0');
        PutAt<int32_t>(rec, 39, pks.back() + 1);
        PutAt<int32_t>(rec, 43, (int32_t)texts.size());
        rec.replace(47, texts.size(), texts);
        rec.replace(47 + texts.size(), 2, "\r\n");
        WriteTestFile(home.Box(), idx + rec);
        // The counter moves on after the hand-built record claimed the next number.
        App().Counter.Take();
    }

    cMailbox reader;
    ASSERT_TRUE(reader.OpenForReading(home.Box()));
    // The 60 appended records plus the hand-built one.
    ASSERT_EQ(reader.Count(), 61);
    // The writer opens only after the reader has loaded its 61 records, which the reader keeps.
    ASSERT_TRUE(writer.LoadFile(home.Box()));
    for (int i = 60; i < 200; ++i) {
        cMessage m = build(i);
        ASSERT_TRUE(writer.AddMessage(m, true));
        pks.push_back(m.PK);
    }
    // Erases every seventh message, 0 through 196: 29 in all.
    for (int i = 0; i < 200; i += 7) ASSERT_TRUE(writer.EraseMessage(pks[(size_t)i]));
    ASSERT_TRUE(reader.GetArticlesList());
    writer.GetArticlesList();  // its own appended records are read anew too

    // The index exceeds one MiB, mostly because of message 150's subject.
    ASSERT_GT(FileSizeOf(home.Box()), 1 << 20);
    for (cMailbox* box : {&reader, &writer}) {
        // 200 appended, less 29 erased, plus the hand-built record: 172 rows for both the reader
        // and the writer.
        ASSERT_EQ(box->Count(), 200 - 29 + 1);
        int row = 0;
        for (int i = 0; i < 200; ++i) {
            // The hand-built record sits between messages 59 and 60, because it was appended
            // between the writer's two runs.
            if (i == 60) {
                const cMessage* old = box->GetMessageByIndex(row++);
                ASSERT_NE(old, nullptr);
                EXPECT_EQ(old->Subject(), "old");
                EXPECT_EQ(old->From(), "Someone <s@example.org>");
                EXPECT_EQ(old->AnsweredRef(), "");
                EXPECT_EQ(old->PackedTexts().size(), 27u);  // shown as stored
            }
            if (i % 7 == 0) continue;
            const cMessage* m = box->GetMessageByIndex(row++);
            ASSERT_NE(m, nullptr);
            cMessage want = build(i);
            EXPECT_EQ(m->PK, pks[(size_t)i]);
            EXPECT_EQ(m->PackedTexts(), want.PackedTexts()) << "message " << i;
            EXPECT_EQ(m->AnsweredRef(), "Acc/Inbox/" + std::to_string(i));
            cMessage full;
            ASSERT_TRUE(box->GetFullMessage(m->PK, full));
            EXPECT_EQ(full.Subject(), subject(i));
            EXPECT_EQ(full.BodyLines(), cLineList{"Hi"});
        }
    }
    // A reading that grows the large buffer of the last one keeps every text.
    for (int i = 200; i < 203; ++i) {
        cMessage m = build(i);
        ASSERT_TRUE(writer.AddMessage(m, true));
    }
    // Three more appends, after which the reader reads the index again.
    ASSERT_TRUE(reader.GetArticlesList());
    ASSERT_EQ(reader.Count(), 200 - 29 + 1 + 3);
    EXPECT_EQ(reader.GetMessageByPK(pks[150])->Subject(), subject(150));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(reader.GetMessageByIndex(reader.Count() - 3 + i)->PackedTexts(), build(200 + i).PackedTexts());
    // A copy owns its texts: it outlives the buffer of the reading it came from.
    cMessage copy = *reader.GetMessageByIndex(0);
    reader.Close();
    // Row 0 holds message 1, since message 0 was erased.
    EXPECT_EQ(copy.Subject(), subject(1));
}

TEST(Mailbox, DataFileWithoutIndexIsMovedAside)
{
    cStoreHome home;
    std::string qmx = ChangeFileExt(home.Box(), ".qmx");
    // A data file with no index beside it.
    WriteTestFile(qmx, "precious");
    cMailbox box;
    ASSERT_TRUE(box.LoadFile(home.Box()));
    EXPECT_EQ(FileSizeOf(qmx), 0);
    // Loading moves it to a .orphaned name and starts an empty data file.
    EXPECT_EQ(ReadTestFile(qmx + ".orphaned"), "precious");
}

// Offsets of every record in an index file.
std::vector<size_t> RecordOffsets(const std::string& idx)
{
    std::vector<size_t> at;
    // Stops once fewer than 47 bytes remain, since the text length at offset 43 could not be read.
    // Each step moves 49 bytes plus that length.
    for (size_t p = 0; p + 47 <= idx.size(); p += 49 + (size_t)ReadAt<int32_t>(idx, p + 43)) at.push_back(p);
    return at;
}

// Damage anywhere but in a short tail opens the mailbox for reading only:
// the records before it are shown, every write and compaction is refused,
// and neither file changes by a byte.
TEST(Mailbox, DamagedIndexOpensReadOnlyAndNothingIsTruncated)
{
    struct cCase {
        const char* Name;
        std::function<void(std::string&, const std::vector<size_t>&)> Damage;
        // Records LoadFile still shows: those before the damaged one, e.g. one when the second
        // record is hit, three when the fourth is.
        int Readable;
    };
    const cCase cases[] = {
        {"erased mark neither 0 nor 1", [](std::string& x, auto& r) { x[r[1]] = 7; }, 1},
        {"text length of a middle record runs past the end",
         [](std::string& x, auto& r) { PutAt<int32_t>(x, r[1] + 43, 100000); }, 1},
        {"text length of the first record runs past the end",
         [](std::string& x, auto& r) { PutAt<int32_t>(x, r[0] + 43, 1 << 20); }, 0},
        {"text length of the last record runs past the end",
         [](std::string& x, auto& r) { PutAt<int32_t>(x, r[3] + 43, ReadAt<int32_t>(x, r[3] + 43) + 1000); }, 3},
        {"text length shortened", [](std::string& x, auto& r) { PutAt<int32_t>(x, r[1] + 43, ReadAt<int32_t>(x, r[1] + 43) - 3); }, 1},
        {"bytes zeroed across two records",
         [](std::string& x, auto& r) { std::fill(x.begin() + (long)r[1] + 40, x.begin() + (long)r[2] + 20, '\0'); }, 1},
        {"body length beyond the data file", [](std::string& x, auto& r) { PutAt<int32_t>(x, r[2] + 9, 1 << 28); }, 2},
        {"negative header length", [](std::string& x, auto& r) { PutAt<int32_t>(x, r[1] + 1, -5); }, 1},
        {"data offset beyond the data file", [](std::string& x, auto& r) { PutAt<int32_t>(x, r[3] + 29, 1 << 30); }, 3},
    };
    for (const cCase& c : cases) {
        SCOPED_TRACE(c.Name);
        cStoreHome home;
        std::string qmx = ChangeFileExt(home.Box(), ".qmx");
        {
            cMailbox box;
            ASSERT_TRUE(box.LoadFile(home.Box()));
            for (const char* s : {"one", "two", "three", "four"}) {
                cMessage m = MakeMessage(s, {std::string("body of ") + s});
                ASSERT_TRUE(box.AddMessage(m, true));
            }
        }
        std::string idx = ReadTestFile(home.Box());
        std::string data = ReadTestFile(qmx);
        // RecordOffsets reads the intact index, because arguments are evaluated before Damage
        // runs.
        c.Damage(idx, RecordOffsets(idx));
        WriteTestFile(home.Box(), idx);
        // Both files must keep every byte after each refused operation.
        auto unchanged = [&] {
            EXPECT_EQ(ReadTestFile(home.Box()), idx);
            EXPECT_EQ(ReadTestFile(qmx), data);
        };

        cMailbox box;
        ASSERT_TRUE(box.LoadFile(home.Box()));
        EXPECT_TRUE(box.IsDamaged());
        EXPECT_NE(home.Ui().LastText().find("is damaged"), std::string::npos) << home.Ui().LastText();
        EXPECT_NE(home.Ui().LastText().find(home.Box()), std::string::npos);
        ASSERT_EQ(box.Count(), c.Readable);
        if (c.Readable > 0) {
            cMessage full;
            ASSERT_TRUE(box.GetFullMessage(box.GetPKByIndex(0), full));
            EXPECT_EQ(full.BodyLines(), (cLineList{"body of one"}));
            cMessage flag = *box.GetMessageByIndex(0);
            flag.Read = 1;
            // Soft modify and erase are both refused on a damaged mailbox.
            EXPECT_FALSE(box.ModifyMessage_Soft(flag.PK, flag));
            EXPECT_FALSE(box.EraseMessage(box.GetPKByIndex(0)));
        }
        cMessage more = MakeMessage("more");
        EXPECT_FALSE(box.AddMessage(more, true));
        unchanged();
        box.Close();
        // Compaction is refused after closing, and nothing is left in the temporary folder.
        EXPECT_FALSE(CompactMailbox(home.Box()));
        EXPECT_NE(home.Ui().LastText().find("In cMailbox.CompactMailbox (): "), std::string::npos);
        unchanged();
        EXPECT_TRUE(ListDirectory(App().Loc.TempFolder).empty());

        cMailbox reader;
        // A reader sees the same records as the damaged writer.
        ASSERT_TRUE(reader.OpenForReading(home.Box()));
        EXPECT_EQ(reader.Count(), c.Readable);
    }
}

// The lengths of a record are checked against the data file as it is when
// the message is read, not only when the index was loaded.
TEST(Mailbox, FullReadChecksLengthsAgainstTheDataFile)
{
    cStoreHome home;
    cMailbox writer;
    ASSERT_TRUE(writer.LoadFile(home.Box()));
    cMessage m = MakeMessage("x", {"body"});
    ASSERT_TRUE(writer.AddMessage(m, true));
    writer.Close();
    cMailbox reader;
    ASSERT_TRUE(reader.OpenForReading(home.Box()));
    // Cuts the data file to 10 bytes after the reader loaded the index, so the record's lengths
    // looked valid at load.
    ASSERT_EQ(::truncate(ChangeFileExt(home.Box(), ".qmx").c_str(), 10), 0);
    cMessage full;
    // The full read checks the lengths against the file as it is now, and fails.
    EXPECT_FALSE(reader.GetFullMessage(m.PK, full));
    EXPECT_NE(home.Ui().LastText().find("outside the data file"), std::string::npos);
}

// A crash during an append is simulated by cutting the files at every byte of
// what the append wrote: the data file first (its blocks are written before
// the index record), then the index file.
TEST(Mailbox, CrashDuringAppendNeverLosesEarlierMessages)
{
    cStoreHome home;
    std::string qmx = ChangeFileExt(home.Box(), ".qmx");
    std::string idx0, qmx0, idx1, qmx1;
    {
        cMailbox box;
        ASSERT_TRUE(box.LoadFile(home.Box()));
        for (const char* s : {"one", "two"}) {
            cMessage m = MakeMessage(s);
            ASSERT_TRUE(box.AddMessage(m, true));
        }
        idx0 = ReadTestFile(home.Box());
        qmx0 = ReadTestFile(qmx);
        cMessage m = MakeMessage("three", {"last", "body"});
        ASSERT_TRUE(box.AddMessage(m, true));
        idx1 = ReadTestFile(home.Box());
        qmx1 = ReadTestFile(qmx);
    }
    // Writes the given cut pair and opens it as writer, expecting no report. It appends one
    // message, reopens, and reads every earlier message and the new one whole.
    auto check = [&](const std::string& idx, const std::string& data, int expectCount, const std::string& what) {
        SCOPED_TRACE(what);
        WriteTestFile(home.Box(), idx);
        WriteTestFile(qmx, data);
        cMailbox box;
        ASSERT_TRUE(box.LoadFile(home.Box()));
        ASSERT_EQ(box.Count(), expectCount);
        EXPECT_EQ(home.Ui().Count("message"), 0u);
        cMessage next = MakeMessage("after", {"next"});
        ASSERT_TRUE(box.AddMessage(next, true));
        box.Close();
        ASSERT_TRUE(box.LoadFile(home.Box()));
        ASSERT_EQ(box.Count(), expectCount + 1);
        const char* subjects[] = {"one", "two", "three"};
        for (int i = 0; i <= expectCount; ++i) {
            cMessage full;
            ASSERT_TRUE(box.GetFullMessage(box.GetPKByIndex(i), full));
            if (i < expectCount) EXPECT_EQ(full.Subject(), subjects[i]);
            else {
                EXPECT_EQ(full.Subject(), "after");
                EXPECT_EQ(full.BodyLines(), (cLineList{"next"}));
            }
        }
    };
    // The data file cut anywhere in the third block, up to and including its full length, with the
    // index from before: two messages remain.
    for (size_t k = qmx0.size(); k <= qmx1.size(); ++k)
        check(idx0, qmx1.substr(0, k), 2, "data cut at " + std::to_string(k));
    for (size_t k = idx0.size(); k <= idx1.size(); ++k)
        check(idx1.substr(0, k), qmx1, k == idx1.size() ? 3 : 2, "index cut at " + std::to_string(k));
}

TEST(Mailbox, SyncMakesAppendsDurable)
{
    cStoreHome home;
    cMailbox box;
    // Sync fails when no mailbox is open.
    EXPECT_FALSE(box.Sync());
    ASSERT_TRUE(box.LoadFile(home.Box()));
    cMessage m = MakeMessage("x");
    ASSERT_TRUE(box.AddMessage(m, true));
    EXPECT_TRUE(box.Sync());
}

// Short runs of live messages are gathered into large writes, long ones go
// by the kernel: a long first message takes the second way, then the first.
class MailboxCompactionRuns : public testing::TestWithParam<size_t> {};

TEST_P(MailboxCompactionRuns, KeepsOrderWithNewNumbersAndDropsErasedBlocks)
{
    cStoreHome home;
    std::vector<int32_t> pks, offsets;
    // Pads only the first body: 0 gives three short messages, 40000 a long first one.
    const std::string pad(GetParam(), 'p');
    {
        cMailbox box;
        ASSERT_TRUE(box.LoadFile(home.Box()));
        for (const char* s : {"first", "middle", "last"}) {
            cMessage m = MakeMessage(s, {std::string("body of ") + s + (s[0] == 'f' ? pad : "")});
            ASSERT_TRUE(box.AddMessage(m, true));
            pks.push_back(m.PK);
            offsets.push_back(m.DataOffset);
        }
        ASSERT_TRUE(box.EraseMessage(pks[1]));
    }
    std::string before = ReadTestFile(ChangeFileExt(home.Box(), ".qmx"));
    std::string indexBefore = ReadTestFile(home.Box());
    ASSERT_TRUE(CompactMailbox(home.Box()));
    std::string data = ReadTestFile(ChangeFileExt(home.Box(), ".qmx"));
    // The live messages' blocks, byte for byte, without the erased one's.
    EXPECT_EQ(data, before.substr(0, (size_t)offsets[1]) + before.substr((size_t)offsets[2]));
    EXPECT_EQ(data.find("body of middle"), std::string::npos);
    cMailbox box;
    ASSERT_TRUE(box.LoadFile(home.Box()));
    ASSERT_EQ(box.Count(), 2);
    EXPECT_EQ(box.GetMessageByIndex(0)->Subject(), "first");
    EXPECT_EQ(box.GetMessageByIndex(1)->Subject(), "last");
    // Compaction renumbers: the new numbers are above every old one and keep the old order.
    EXPECT_GT(box.GetPKByIndex(0), pks[2]);
    EXPECT_GT(box.GetPKByIndex(1), box.GetPKByIndex(0));
    cMessage full;
    ASSERT_TRUE(box.GetFullMessage(box.GetPKByIndex(1), full));
    EXPECT_EQ(full.BodyLines(), (cLineList{"body of last"}));
    // "first" is one byte longer than "last".
    std::string index = ReadTestFile(home.Box());
    EXPECT_EQ(index.size(), 2 * (49 + full.PackedTexts().size()) + 1);
    // Each live record as it was stored, but for its new number and data offset.
    auto recordAt = [](const std::string& idx, size_t at) { return idx.substr(at, 49 + ReadAt<int32_t>(idx, at + 43)); };
    std::string first = recordAt(indexBefore, 0), middle = recordAt(indexBefore, first.size());
    std::string last = recordAt(indexBefore, first.size() + middle.size());
    ASSERT_EQ(index.size(), first.size() + last.size());
    for (auto [was, at, i] : {std::tuple{first, size_t(0), 0}, std::tuple{last, first.size(), 1}}) {
        std::string now = index.substr(at, was.size());
        EXPECT_EQ(ReadAt<int32_t>(now, 39), box.GetPKByIndex(i));
        EXPECT_EQ(ReadAt<int32_t>(now, 29), box.GetMessageByIndex(i)->DataOffset);
        // Apart from the data offset at 29 to 33 and the number at 39 to 43, each record must
        // equal its old bytes.
        EXPECT_EQ(now.substr(0, 29) + now.substr(33, 6) + now.substr(43), was.substr(0, 29) + was.substr(33, 6) + was.substr(43));
    }
    // The last block moved down to where the erased middle block began.
    EXPECT_EQ(box.GetMessageByIndex(1)->DataOffset, offsets[1]);
    for (const auto& e : ListDirectory(App().Loc.TempFolder)) ADD_FAILURE() << "left behind: " << e.Name;
    // A completed compaction leaves no .compacting marker.
    EXPECT_FALSE(FileExists(home.Box() + ".compacting"));
}
// Runs once with no padding and once with 40000 bytes in the first body.
INSTANTIATE_TEST_SUITE_P(ShortAndLong, MailboxCompactionRuns, testing::Values(size_t(0), size_t(40000)));

// Two small messages, "a" and "b", in the test mailbox, which is closed again.
void AddTwoMessages(cStoreHome& home)
{
    cMailbox box;
    ASSERT_TRUE(box.LoadFile(home.Box()));
    for (const char* s : {"a", "b"}) {
        cMessage m = MakeMessage(s);
        ASSERT_TRUE(box.AddMessage(m, true));
    }
}

TEST(MailboxCompaction, FailureLeavesTheMailboxUntouched)
{
    cStoreHome home;
    ASSERT_NO_FATAL_FAILURE(AddTwoMessages(home));
    // The second record points past the end of the data file.
    std::string idx = ReadTestFile(home.Box());
    // The second record starts 49 bytes plus the first's text length in; its data offset sits 29
    // bytes further.
    size_t second = 49 + ReadAt<int32_t>(idx, 43);
    int32_t far = 1 << 20;
    std::memcpy(&idx[second + 29], &far, 4);
    WriteTestFile(home.Box(), idx);
    std::string data = ReadTestFile(ChangeFileExt(home.Box(), ".qmx"));
    // Compaction fails, reporting the damage; neither file changes and the temporary folder stays
    // empty.
    EXPECT_FALSE(CompactMailbox(home.Box()));
    EXPECT_NE(home.Ui().LastText().find("In cMailbox.CompactMailbox (): '"), std::string::npos);
    EXPECT_NE(home.Ui().LastText().find("is damaged"), std::string::npos);
    EXPECT_EQ(ReadTestFile(home.Box()), idx);
    EXPECT_EQ(ReadTestFile(ChangeFileExt(home.Box(), ".qmx")), data);
    EXPECT_TRUE(ListDirectory(App().Loc.TempFolder).empty());

    // While the mailbox is open elsewhere, compaction is refused.
    cMailbox holder;
    ASSERT_TRUE(holder.LoadFile(home.Box()));
    // An open writer elsewhere also makes compaction fail, with nothing left in the temporary
    // folder.
    EXPECT_FALSE(CompactMailbox(home.Box()));
    EXPECT_TRUE(ListDirectory(App().Loc.TempFolder).empty());
}

// A last message whose separator line was cut off still reads, but cannot
// be copied whole: the compaction stops after the first message, and the
// half-built pair goes.
TEST(MailboxCompaction, MessageThatCannotBeCopiedWholeStopsItHalfWay)
{
    cStoreHome home;
    ASSERT_NO_FATAL_FAILURE(AddTwoMessages(home));
    std::string qmx = ChangeFileExt(home.Box(), ".qmx");
    std::string data = ReadTestFile(qmx);
    // Drops the last block's separator line, kMessageSeparatorSize bytes.
    data.resize(data.size() - kMessageSeparatorSize);
    WriteTestFile(qmx, data);
    std::string idx = ReadTestFile(home.Box());
    {
        cMailbox box;
        ASSERT_TRUE(box.LoadFile(home.Box()));
        // Loading does not treat the missing separator as damage, and both messages are listed.
        EXPECT_FALSE(box.IsDamaged());
        EXPECT_EQ(box.Count(), 2);
    }
    EXPECT_FALSE(CompactMailbox(home.Box()));
    EXPECT_NE(home.Ui().LastText().find("text lies outside the data file of"), std::string::npos) << home.Ui().LastText();
    EXPECT_EQ(ReadTestFile(home.Box()), idx);
    EXPECT_EQ(ReadTestFile(qmx), data);
    EXPECT_TRUE(ListDirectory(App().Loc.TempFolder).empty());
}

TEST(MailboxCompaction, InterruptedReplacementIsFinishedAtTheNextOpening)
{
    cStoreHome home;
    // A pair in the temporary folder, as compaction builds one, which will hold the single message
    // "new".
    std::string tmpIdx = App().Loc.TempFolder + "comp1.idx";
    {
        cMailbox box;
        ASSERT_TRUE(box.LoadFile(home.Box()));
        cMessage old = MakeMessage("old");
        ASSERT_TRUE(box.AddMessage(old, true));
        cMailbox fresh;
        ASSERT_TRUE(fresh.LoadFile(tmpIdx));
        cMessage m = MakeMessage("new");
        // An append without keep is enough to write the message into the pair.
        ASSERT_TRUE(fresh.AddMessage(m, false));
    }
    // The crash came after the data file had been replaced.
    ASSERT_TRUE(RenamePath(ChangeFileExt(tmpIdx, ".qmx"), ChangeFileExt(home.Box(), ".qmx")));
    // The marker names the temporary index and data file, one per line, each followed by a
    // newline.
    WriteTestFile(home.Box() + ".compacting", tmpIdx + "\n" + ChangeFileExt(tmpIdx, ".qmx") + "\n");
    cMailbox box;
    // Opening finishes the swap: the mailbox holds only the temporary pair's message, and both the
    // marker and the temporary index are gone.
    ASSERT_TRUE(box.LoadFile(home.Box()));
    ASSERT_EQ(box.Count(), 1);
    cMessage full;
    ASSERT_TRUE(box.GetFullMessage(box.GetPKByIndex(0), full));
    EXPECT_EQ(full.Subject(), "new");
    EXPECT_EQ(full.BodyLines(), (cLineList{"Hi"}));
    EXPECT_FALSE(FileExists(home.Box() + ".compacting"));
    EXPECT_FALSE(FileExists(tmpIdx));
}

}  // namespace
