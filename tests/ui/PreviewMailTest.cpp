// The preview window over a real preview task: what the server holds, the
// check marks, sorting, the stored columns, and downloading and erasing the
// checked rows through the queue.

#include "TasksProgressFixture.h"

#include "tasks/FakePop3.cpp"

#include "base/TextUtils.h"
#include "tasks/TaskPreviewMail.h"
#include "ui/PreviewMail.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Builds a minimal mail with CRLF line ends and a blank line before the body. Only the subject,
// date and body vary between calls.
std::string Mail(const std::string& subject, const std::string& date, const std::string& body = "Hello.")
{
    return "From: Ann Lee <ann@example.com>\r\nTo: tester@example.com\r\nSubject: " + subject + "\r\nDate: " + date +
           "\r\n\r\n" + body + "\r\n";
}

// Reads one column of every top-level row in display order, so comparisons follow the current
// sort.
QStringList Column(const TfrmPreviewMail* w, int col)
{
    QStringList out;
    for (int i = 0; i < w->lstMsgs->topLevelItemCount(); ++i) out << w->lstMsgs->topLevelItem(i)->text(col);
    return out;
}

// Mouse events go to the viewport, and visualItemRect is in viewport coordinates, so the click
// lands on the row's centre.
void ClickRow(TfrmPreviewMail* w, int row)
{
    QTreeWidgetItem* item = w->lstMsgs->topLevelItem(row);
    QTest::mouseClick(w->lstMsgs->viewport(), Qt::LeftButton, {}, w->lstMsgs->visualItemRect(item).center());
}

// Runs a preview task for account "acct" and returns the window the host last showed. It returns
// null if the task did not start or the queue never went idle.
TfrmPreviewMail* RunPreview(cUiTaskFixture& f)
{
    auto t = std::make_shared<cTaskPOP3_PreviewMail>();
    t->SetAccount("acct", true);
    if (!t->Start() || !f.WaitIdle()) return nullptr;
    return f.host->LastPreview();
}

}  // namespace

class PreviewMailTest : public QObject {
    Q_OBJECT
    cUiTaskFixture f;

private slots:
    // Qt runs init before and cleanup after each test slot, so every test gets a freshly set-up
    // fixture.
    void init() { f.SetUp(); }
    void cleanup() { f.TearDown(); }

    void checkedRowsAreDownloadedAndErased()
    {
        cFakePop3 pop;
        const std::vector<std::string> mails = {
            Mail("Oldest", "Mon, 4 Mar 2024 09:00:00 +0000"),
            Mail("Newest", "Fri, 8 Mar 2024 09:00:00 +0000", std::string(3000, 'x')),
            Mail("Middle", "Wed, 6 Mar 2024 09:00:00 +0000"),
            Mail("Second", "Thu, 7 Mar 2024 09:00:00 +0000"),
        };
        // The expected total is the sum of the mails' byte lengths as added to the fake server.
        int64_t total = 0;
        for (size_t i = 0; i < mails.size(); ++i) {
            // UIDs follow the order added, so server numbers equal index + 1: "Newest" is u2 at
            // number 2, "Second" is u4 at number 4.
            pop.Add("u" + std::to_string(i + 1), mails[i]);
            total += (int64_t)mails[i].size();
        }
        f.MakeAccount("acct", pop.Port());

        TfrmPreviewMail* w = RunPreview(f);
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->windowTitle(), QString("Previewing mail on account 'acct'"));
        QCOMPARE(w->lblStats->text(), QString::fromStdString("4 mails found, total size " + FormatByteSize(total)));
        // Newest first; nothing was downloaded.
        QCOMPARE(Column(w, TfrmPreviewMail::clnSubject), QStringList({"Newest", "Second", "Middle", "Oldest"}));
        QCOMPARE(Column(w, TfrmPreviewMail::clnAuthor).first(), QString("Ann Lee"));
        // mails[1] is "Newest", the top row, made large by its 3000-character body.
        QCOMPARE(Column(w, TfrmPreviewMail::clnSize).first(), QString::fromStdString(FormatByteSize(mails[1].size())));
        // Previewing downloads nothing into the inbox.
        QCOMPARE(f.Subjects("acct/Inbox"), std::vector<std::string>{});
        // A click marks row 2 for the snapshot, and the second click clears it, leaving no marks
        // for the steps below.
        ClickRow(w, 2);
        Snapshot(w, "preview-mail");
        ClickRow(w, 2);

        // Erasing asks first; "No" leaves everything alone.
        ClickRow(w, 1);  // "Second", message 4
        // With no answer queued, the question is declined, the "No" case.
        QTest::mouseClick(w->btnEraseSelected, Qt::LeftButton);
        QCOMPARE(QString::fromStdString(f.home->Ui().LastText()),
                 QString("Are you sure you want to erase the selected messages?"));
        QCOMPARE(w->lstMsgs->topLevelItemCount(), 4);
        // Waiting for idle first means any queued work would have reached the server before the
        // count.
        QVERIFY(f.WaitIdle());
        QCOMPARE(pop.Uids().size(), size_t(4));

        // The queued Yes answers the next question. The row leaves the list at once, and the
        // server loses u4 once the queue has run.
        f.home->Ui().QueueAnswer(eAnswer::Yes);
        QTest::mouseClick(w->btnEraseSelected, Qt::LeftButton);
        QCOMPARE(Column(w, TfrmPreviewMail::clnSubject), QStringList({"Newest", "Middle", "Oldest"}));
        QVERIFY(f.WaitIdle());
        QCOMPARE(pop.Uids(), (std::vector<std::string>{"u1", "u2", "u3"}));

        // A click toggles the row's mark. The numbers are the preview's,
        // still right because the erased message was the server's last.
        ClickRow(w, 0);
        ClickRow(w, 1);
        ClickRow(w, 2);
        ClickRow(w, 2);
        QCOMPARE(w->CheckedNumbers(), (std::vector<int>{3, 2}));  // last row first

        // Downloading takes the checked rows out of the list at once. After the queue runs, they
        // are in the inbox and gone from the server, leaving only u1.
        QTest::mouseClick(w->btnDownloadSelected, Qt::LeftButton);
        QCOMPARE(Column(w, TfrmPreviewMail::clnSubject), QStringList({"Oldest"}));
        QVERIFY(f.WaitIdle());
        QCOMPARE(f.Subjects("acct/Inbox"), (std::vector<std::string>{"Middle", "Newest"}));
        QCOMPARE(pop.Uids(), (std::vector<std::string>{"u1"}));
    }

    // With an empty server, the stats read zero, and erasing still runs a task that logs in and
    // deletes nothing.
    void emptyServerAndEraseWithNothingChecked()
    {
        cFakePop3 pop;
        f.MakeAccount("acct", pop.Port());
        TfrmPreviewMail* w = RunPreview(f);
        QVERIFY(w);
        QCOMPARE(w->lblStats->text(), QString("0 mails found, total size 0 bytes"));
        QCOMPARE(w->lstMsgs->topLevelItemCount(), 0);

        // Drops the preview's commands so the check below sees only what the erase sent.
        pop.ClearCommands();
        f.home->Ui().QueueAnswer(eAnswer::Yes);
        QTest::mouseClick(w->btnEraseSelected, Qt::LeftButton);
        QVERIFY(f.WaitIdle());
        QCOMPARE(QString::fromStdString(f.rec.Status.back()), QString(" 0 messages deleted (acct)"));
        QVERIFY(!pop.Commands().empty());  // it logged in all the same

        // Nothing checked: downloading starts nothing.
        pop.ClearCommands();
        // Unlike erasing, downloading with no checked rows sends the server nothing at all.
        QTest::mouseClick(w->btnDownloadSelected, Qt::LeftButton);
        QVERIFY(f.WaitIdle());
        QVERIFY(pop.Commands().empty());
    }

    // Erasing checks that a preview number still holds the same message before deleting it.
    void aNumberThatChangedSinceThePreviewIsNotErased()
    {
        cFakePop3 pop;
        pop.Add("u1", Mail("First", "Mon, 4 Mar 2024 09:00:00 +0000"));
        pop.Add("u2", Mail("Second", "Tue, 5 Mar 2024 09:00:00 +0000"));
        pop.Add("u3", Mail("Third", "Wed, 6 Mar 2024 09:00:00 +0000"));
        f.MakeAccount("acct", pop.Port());
        TfrmPreviewMail* w = RunPreview(f);
        QVERIFY(w);
        // A phone took "First" away: number 2 now holds "Third".
        pop.Remove("u1");
        // The window still lists the preview's three rows; removing a mail on the server does not
        // touch it.
        QCOMPARE(Column(w, TfrmPreviewMail::clnSubject), QStringList({"Third", "Second", "First"}));
        // Row 1 is "Second", number 2 at preview time.
        ClickRow(w, 1);
        QCOMPARE(w->CheckedNumbers(), (std::vector<int>{2}));
        f.home->Ui().QueueAnswer(eAnswer::Yes);
        QTest::mouseClick(w->btnEraseSelected, Qt::LeftButton);
        QVERIFY(f.WaitIdle());
        // u2 survives: number 2 now holds u3, so the erase skips it, and nothing is deleted.
        QCOMPARE(pop.Uids(), (std::vector<std::string>{"u2", "u3"}));
    }

    // Gives the host preview data directly, with no server, then checks each column's sort,
    // multiple windows, and the stored widths and sort.
    void sortingAndStoredColumns()
    {
        cPreviewMailData d;
        d.Account = "acct";
        d.MessageCount = 3;
        d.TotalSize = 3520;
        // Each row starts with number, size, date value, subject and author. The date values order
        // 45360.5 < 45361.5 < 45362.5, so Beta is newest and alpha oldest.
        d.Rows = {{1, 500, 45360.5, "alpha", "Zoe", "me", "", ""},
                  {2, 20, 45362.5, "Beta", "adam", "me", "", ""},
                  {3, 3000, 45361.5, "gamma", "Ben", "me", "", ""}};
        f.host->ShowPreview(d);
        TfrmPreviewMail* w = f.host->LastPreview();
        QVERIFY(w);
        QCOMPARE(Column(w, TfrmPreviewMail::clnSubject), QStringList({"Beta", "gamma", "alpha"}));  // by date, newest first

        struct cCase {
            int Column;
            Qt::SortOrder Order;
            QStringList Subjects;
        };
        // Authors adam, Ben, Zoe sort regardless of case. Sizes 20, 500, 3000 sort as numbers,
        // whereas as text "3000" would come before "500".
        const cCase cases[] = {
            {TfrmPreviewMail::clnSubject, Qt::AscendingOrder, {"alpha", "Beta", "gamma"}},  // case ignored
            {TfrmPreviewMail::clnAuthor, Qt::AscendingOrder, {"Beta", "gamma", "alpha"}},
            {TfrmPreviewMail::clnSize, Qt::AscendingOrder, {"Beta", "alpha", "gamma"}},    // by bytes, not text
            {TfrmPreviewMail::clnSize, Qt::DescendingOrder, {"gamma", "alpha", "Beta"}},
            {TfrmPreviewMail::clnDateTime, Qt::AscendingOrder, {"alpha", "gamma", "Beta"}},
        };
        for (const cCase& c : cases) {
            w->lstMsgs->sortByColumn(c.Column, c.Order);
            QCOMPARE(Column(w, TfrmPreviewMail::clnSubject), c.Subjects);
        }

        // A second preview of the same account opens a second window.
        f.host->ShowPreview(d);
        TfrmPreviewMail* second = f.host->LastPreview();
        QVERIFY(second && second != w);
        QVERIFY(w->isVisible() && second->isVisible());
        second->close();

        // Column widths and the sort survive the window.
        w->lstMsgs->header()->resizeSection(TfrmPreviewMail::clnSubject, 333);
        w->lstMsgs->sortByColumn(TfrmPreviewMail::clnSize, Qt::AscendingOrder);
        // A QPointer goes null once the window is deleted, so the poll below proves closing
        // destroys it.
        QPointer<TfrmPreviewMail> guard(w);
        w->close();
        // QTRY_VERIFY keeps spinning the event loop until the condition holds or it times out.
        QTRY_VERIFY(guard.isNull());
        f.host->ShowPreview(d);
        TfrmPreviewMail* again = f.host->LastPreview();
        QCOMPARE(again->lstMsgs->header()->sectionSize(TfrmPreviewMail::clnSubject), 333);
        // The reopened window restores the size sort, not the default newest-first order, giving
        // 20, 500, 3000.
        QCOMPARE(Column(again, TfrmPreviewMail::clnSubject), QStringList({"Beta", "alpha", "gamma"}));
    }
};

// Each test slot runs under the application object that QTEST_MAIN creates.
QTEST_MAIN(PreviewMailTest)
#include "PreviewMailTest.moc"
