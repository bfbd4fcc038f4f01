// A message the parser cannot take must not stop the fetch: it is filed
// with its source attached, deleted from the server like any other, and
// the messages after it come in too.

#include "FakePop3.h"
#include "TaskFixture.h"

#include "message/ParseMessage.h"
#include "base/Files.h"
#include "store/AccountFiles.h"
#include "tasks/TaskFetchMail.h"

#include <new>

namespace {

class FetchUnparsable : public TaskTest {
protected:
    void TearDown() override
    {
        SetParseFaultForTests(nullptr);
        TaskTest::TearDown();
    }
    cFakePop3 pop_;
};

}  // namespace

TEST_F(FetchUnparsable, FetchFilesItWithItsSourceAndGoesOn)
{
    MakeAccount("acct", pop_.Port());
    const std::string poison = "From: Mallory <m@example.org>\r\nSubject: huge one\r\n"
                               "Content-Type: application/x-poison\r\n\r\nwhatever\r\n";
    pop_.Add("u1", FakeMail("first"));
    pop_.Add("u2", poison);
    pop_.Add("u3", FakeMail("third"));
    // What a message too big for memory does inside the parser.
    SetParseFaultForTests([](const std::string& ct) {
        if (ct == "application/x-poison") throw std::bad_alloc();
    });
    auto t = std::make_shared<cTaskPOP3_FetchMail>();
    t->SetAccount("acct", true);
    t->Start();
    Drain();

    EXPECT_FALSE(TaskQueue().QueueError) << ::testing::PrintToString(host_.View.Errors);
    EXPECT_EQ(Subjects("acct/Inbox"), (std::vector<std::string>{"first", "huge one", "third"}));
    EXPECT_TRUE(pop_.Uids().empty());

    cFolderNode* n = ResolveNodePath(host_.tree, "acct/Inbox");
    ASSERT_NE(n, nullptr);
    cMailbox box;
    ASSERT_TRUE(box.LoadFile(n->Info.Path, true));
    cMessage full;
    ASSERT_TRUE(box.GetFullMessage(box.GetMessageByIndex(1)->PK, full));
    EXPECT_EQ(full.FromAddress(), "m@example.org");
    ASSERT_EQ(full.AttachmentList().size(), 1u);
    // The source as downloaded (the fetch may leave off the last line break).
    std::string source = ReadTestFile(AttachmentPath(full, 0, App().Loc.AttachmentsFolder));
    EXPECT_EQ(source.substr(0, poison.size() - 2), poison.substr(0, poison.size() - 2));
}
