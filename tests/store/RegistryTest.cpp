#include "StoreTestUtil.h"

#include "base/Files.h"
#include "store/Registry.h"

#include <gtest/gtest.h>

namespace {

TEST(Registry, CountsUsersAndClosesWithTheLast)
{
    cStoreHome home;
    cRefList reg;
    cMailboxHandle a = nullptr, b = nullptr;
    ASSERT_TRUE(reg.GetMailboxForFile(home.Box(), a));
    ASSERT_TRUE(reg.GetMailboxForFile(home.Box(), b));
    EXPECT_EQ(a, b);
    EXPECT_EQ(reg.ItemCount(), 1u);
    EXPECT_EQ(reg.FindItem(home.Box())->RefCount, 2);
    cMessage m = MakeMessage("shared");
    ASSERT_TRUE(a->AddMessage(m, true));
    EXPECT_EQ(b->Count(), 1);

    EXPECT_FALSE(reg.DereferenceMailbox(a));
    EXPECT_EQ(a, b);  // still in use: the caller's handle stays
    EXPECT_TRUE(b->IsOpen());
    EXPECT_TRUE(reg.DereferenceMailbox(b));
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(reg.ItemCount(), 0u);
    // Closed: the files can be opened for writing again.
    cMailbox again;
    EXPECT_TRUE(again.LoadFile(home.Box()));
    EXPECT_EQ(again.Count(), 1);
}

TEST(Registry, NamesAreComparedExactly)
{
    cStoreHome home;
    cRefList reg;
    cMailboxHandle a = nullptr, b = nullptr, c = nullptr;
    ASSERT_TRUE(reg.GetMailboxForFile(home.Box("Box"), a));
    // Another spelling is another item; its files are already held, so the
    // open fails and nothing is registered.
    std::string upper = App().Loc.MailFolder + "../" + ExtractFileName(ExcludeTrailingSlash(App().Loc.MailFolder)) +
                        "/Box.idx";
    EXPECT_FALSE(reg.GetMailboxForFile(upper, b));
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(reg.ItemCount(), 1u);
    EXPECT_NE(home.Ui().LastText().find("In cMailbox.LoadFile (): '"), std::string::npos);

    // Asked for by the data file's name, the mailbox is known by its index
    // name, so giving it back does not find the item.
    ASSERT_TRUE(reg.GetMailboxForFile(ChangeFileExt(home.Box("Other"), ".qmx"), c));
    EXPECT_EQ(c->FileName(), home.Box("Other"));
    EXPECT_FALSE(reg.DereferenceMailbox(c));
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(reg.ItemCount(), 2u);
    reg.CloseAll();
    EXPECT_EQ(reg.ItemCount(), 0u);
}

TEST(Registry, ProcessWideRegistryClosesEverythingAtTheEnd)
{
    cStoreHome home;
    cMailboxHandle a = nullptr;
    ASSERT_TRUE(GetMailboxForFile(home.Box(), a));
    ASSERT_TRUE(GetMailboxForFile(home.Box(), a));
    CloseAllMailboxes();
    EXPECT_EQ(MailboxRegistry().ItemCount(), 0u);
    cMailbox again;
    EXPECT_TRUE(again.LoadFile(home.Box()));
}

}  // namespace
