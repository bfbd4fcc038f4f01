/*
 * Checks moving and copying messages between mailboxes: TransferMessage works on folder nodes
 * through the shared registry, while TransferMessages works on two open mailboxes with a list of
 * record numbers. The tests check the order that keeps a moved message from being lost: copies are
 * appended and the target is synced before any source record is erased. The erase callbacks
 * inspect the mailboxes at exactly that moment.
 */
#include "StoreTestUtil.h"

#include "base/Files.h"
#include "store/FolderTree.h"
#include "store/Mailbox.h"
#include "store/MessageTransfer.h"
#include "store/Registry.h"

#include <gtest/gtest.h>

namespace {

// Adds one message per subject and collects the PKs set by AddMessage, then syncs once so the
// messages are on disk.
std::vector<int32_t> Fill(cMailbox& box, std::initializer_list<const char*> subjects)
{
    std::vector<int32_t> pks;
    for (const char* s : subjects) {
        cMessage m = MakeMessage(s);
        EXPECT_TRUE(box.AddMessage(m, true));
        pks.push_back(m.PK);
    }
    EXPECT_TRUE(box.Sync());
    return pks;
}

// A mailbox node standing alone, with no tree, whose caption is the file name.
cFolderNode MailboxNode(const std::string& path)
{
    cFolderNode n;
    n.Caption = ExtractFileName(path);
    n.Info.NodeKind = nkMailbox;
    n.Info.Path = path;
    return n;
}

// A crash between the erase and the copy reaching the disk must not lose
// the message: when the source record is erased, the copy is synced.
TEST(MessageTransfer, MoveErasesTheSourceOnlyAfterTheCopyIsDurable)
{
    cStoreHome home;
    int32_t pk;
    {
        // The block closes a before the transfer, because a second holder of the same files cannot
        // open them.
        cMailbox a;
        ASSERT_TRUE(a.LoadFile(home.Box("A")));
        pk = Fill(a, {"moved"})[0];
    }
    cFolderNode source = MailboxNode(home.Box("A")), target = MailboxNode(home.Box("B"));
    int erases = 0;
    // Runs just before the source record is erased: the target must already hold one synced
    // message, and the source must still hold pk.
    auto beforeErase = [&] {
        ++erases;
        cMailboxHandle b = nullptr, a = nullptr;
        ASSERT_TRUE(GetMailboxForFile(target.Info.Path, b));
        ASSERT_TRUE(GetMailboxForFile(source.Info.Path, a));
        EXPECT_EQ(b->Count(), 1);
        EXPECT_FALSE(b->HasUnsyncedAppends());
        EXPECT_NE(a->GetMessageByPK(pk), nullptr);
        DereferenceMailbox(b);
        DereferenceMailbox(a);
    };
    int32_t newPk = 0;
    cMessage copied;
    ASSERT_TRUE(TransferMessage(&source, pk, &target, true, newPk, &copied, beforeErase));
    EXPECT_EQ(erases, 1);
    EXPECT_EQ(copied.PK, newPk);
    EXPECT_EQ(copied.Subject(), "moved");
    EXPECT_EQ(MailboxRegistry().ItemCount(), 0u);
    cMailbox a, b;
    ASSERT_TRUE(a.OpenForReading(home.Box("A")));
    ASSERT_TRUE(b.OpenForReading(home.Box("B")));
    EXPECT_EQ(a.Count(), 0);
    ASSERT_EQ(b.Count(), 1);
    EXPECT_EQ(b.GetPKByIndex(0), newPk);
}

// Several messages: every copy is added and the target synced once before
// the first source record is erased; a message that cannot be read stops the
// batch after the ones before it.
TEST(MessageTransfer, BatchCopiesAllThenSyncsThenErases)
{
    cStoreHome home;
    cMailbox src, dst;
    ASSERT_TRUE(src.LoadFile(home.Box("A")));
    ASSERT_TRUE(dst.LoadFile(home.Box("B")));
    std::vector<int32_t> pks = Fill(src, {"one", "two", "three", "four"});

    std::vector<int32_t> erased;
    std::vector<std::string> added;
    // The PKs are given out of storage order: copies, the add callback and the erasures all follow
    // the given order, and each erase sees all three copies synced.
    cTransferResult r = TransferMessages(
        src, {pks[2], pks[0], pks[1]}, dst, true, [&](size_t, const cMessage& m) { added.emplace_back(m.Subject()); },
        [&](int32_t pk) {
            EXPECT_EQ(dst.Count(), 3);
            EXPECT_FALSE(dst.HasUnsyncedAppends());
            erased.push_back(pk);
        });
    EXPECT_EQ(r.Copied, 3u);
    EXPECT_TRUE(r.Erased);
    EXPECT_EQ(r.Stop, eTransferStop::None);
    EXPECT_EQ(added, (std::vector<std::string>{"three", "one", "two"}));
    EXPECT_EQ(erased, (std::vector<int32_t>{pks[2], pks[0], pks[1]}));
    ASSERT_EQ(src.Count(), 1);
    EXPECT_EQ(src.GetMessageByIndex(0)->Subject(), "four");

    // Copying erases nothing; an unknown number stops the batch.
    erased.clear();
    // Copying erases nothing. The unknown number stops the batch with Read after one copy, so the
    // repeated pks[3] after it is never reached and dst grows from 3 to 4.
    r = TransferMessages(src, {pks[3], 999999, pks[3]}, dst, false, {}, [&](int32_t pk) { erased.push_back(pk); });
    EXPECT_EQ(r.Copied, 1u);
    EXPECT_FALSE(r.Erased);
    EXPECT_EQ(r.Stop, eTransferStop::Read);
    EXPECT_TRUE(erased.empty());
    EXPECT_EQ(src.Count(), 1);
    EXPECT_EQ(dst.Count(), 4);
    // When the unknown number comes first, nothing is copied, so even a move erases nothing.
    r = TransferMessages(src, {999999, pks[3]}, dst, true, {}, [&](int32_t pk) { erased.push_back(pk); });
    EXPECT_EQ(r.Copied, 0u);
    EXPECT_TRUE(erased.empty());
    EXPECT_EQ(src.Count(), 1);
}

}  // namespace
