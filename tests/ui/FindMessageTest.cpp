// The find window: criterion rows, a search on its own thread whose results
// appear as they are found, Stop, one window at a time, and the result
// list's open-message and open-folder commands.

#include "base/Files.h"
#include "context/AppContext.h"
#include "message/ParseMessage.h"
#include "store/MessageSettings.h"
#include "store/FolderTree.h"
#include "store/Mailbox.h"
#include "support/TestHome.h"
#include "ui/FindMessage.h"
#include "ui/LiteStatusBar.h"
#include "ui/MessageViewer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Parses the raw text with the option-based parse settings and appends it copies times. Size is
// set to the raw byte length, which is what the size column shows.
void AddRaw(const std::string& box, const std::string& raw, int copies = 1)
{
    cMailbox mb;
    QVERIFY(mb.LoadFile(box));
    for (int i = 0; i < copies; ++i) {
        cMessage m;
        ParseMessageText(raw, m, ParseSettingsFromOptions());
        m.Size = (int32_t)raw.size();
        QVERIFY(mb.AddMessage(m, false));
    }
}

// A message whose body is base64-encoded in a declared koi8-r charset. A body search matches it
// only if both the transfer encoding and the charset are decoded first.
const char* kKoi8 = "From: Ivan <ivan@example.ru>\r\nSubject: News from Moscow\r\n"
                    "Date: Tue, 5 Mar 2024 14:07:09 +0100\r\n"
                    "Content-Type: text/plain; charset=koi8-r\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                    "+sTSwdfT1NfVytTFIQ0K8PLp9+X0IMnaIO3P08vX2S4NCg==\r\n";

}  // namespace

class FindMessageTest : public QObject {
    Q_OBJECT
private slots:
    // Three messages in total: two in Work/Inbox and one in Work/Old.FLD/Archive, which the tree
    // lists as "Work/Old/Archive".
    void init()
    {
        home_ = std::make_unique<cTestHome>();
        std::string mail = App().Loc.MailFolder;
        CreateDirs(mail + "Work/Old.FLD");
        AddRaw(mail + "Work/Inbox.idx", kKoi8);
        AddRaw(mail + "Work/Inbox.idx", "From: Ann <ann@example.org>\r\nSubject: Hello\r\n\r\nPlain words.\r\n");
        AddRaw(mail + "Work/Old.FLD/Archive.idx", "From: Bo <bo@example.org>\r\nSubject: hello again\r\n\r\nOld.\r\n");
        tree_.BuildFolderTree();
    }
    // Deleting every top-level window, including the find window, makes the next test's
    // ShowFindWindow build a new one.
    void cleanup()
    {
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!w->parent()) windows << w;
        for (const QPointer<QWidget>& w : windows) delete w.data();
        tree_.Clear();
        home_.reset();
    }

    void findsADecodedBodyWordWithoutRegardToCase()
    {
        TfrmFindMessage* w = TfrmFindMessage::ShowFindWindow(tree_, {});
        // While a find window exists, ShowFindWindow returns it instead of opening a second.
        QCOMPARE(TfrmFindMessage::ShowFindWindow(tree_, {}), w);  // one window at a time
        QCOMPARE(w->edtSearchIn->text(), QString(kRootCaption));
        TfraFindMessageField* row = w->Row(0);
        row->cboFields->setCurrentIndex((int)eFindField::Body);
        // The condition is in upper case, so matching the decoded body also shows the default
        // search ignores case.
        row->edtCondition->setText("ПРИВЕТ ИЗ МОСКВЫ");
        QSignalSpy done(w, &TfrmFindMessage::SearchFinished);
        QTest::mouseClick(w->btnSearch, Qt::LeftButton);
        // The search runs on its own thread, so the test waits up to 10 s for SearchFinished.
        QVERIFY(done.wait(10000));
        QCOMPARE(w->lstResults->topLevelItemCount(), 1);
        QTreeWidgetItem* item = w->lstResults->topLevelItem(0);
        // Result columns: 0 is the folder path, 1 the subject, 2 the sender's name.
        QCOMPARE(item->text(0), QString("Work/Inbox"));
        QCOMPARE(item->text(1), QString("News from Moscow"));
        QCOMPARE(item->text(2), QString("Ivan"));
        // When the search ends, the page holding the result list is shown.
        QCOMPARE(w->pages->currentWidget(), (QWidget*)w->lstResults);
        QCOMPARE(w->statusBar->GetPanel(0)->Text, QString("~~n Search done, ~~b1~~n matching results"));

        // Open message: a viewer window with the message; open folder: the
        // mailbox is selected in the main tree.
        QVERIFY(w->popOpenMessage->isEnabled());
        // Open message creates a viewer window whose title contains the subject.
        w->popOpenMessage->trigger();
        bool viewer = false;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* v = qobject_cast<TfrmMessageViewer*>(top); v && v->windowTitle().contains("News from Moscow")) viewer = true;
        QVERIFY(viewer);
        w->grab().save(QDir::tempPath() + "/quillmoor-find-results.png");
    }

    void openFolderSelectsTheMailboxUnlessItIsGone()
    {
        cFolderNode* located = nullptr;
        // The callback gets the folder node that open folder selects.
        TfrmFindMessage* w = TfrmFindMessage::ShowFindWindow(tree_, [&](cFolderNode* n) { located = n; });
        // With row 0's default field and method, "again" matches only the archive's "hello again".
        w->Row(0)->edtCondition->setText("again");
        QSignalSpy done(w, &TfrmFindMessage::SearchFinished);
        w->btnSearchClick();
        QVERIFY(done.wait(10000));
        QCOMPARE(w->lstResults->topLevelItemCount(), 1);
        w->popOpenFolder->trigger();
        QCOMPARE(located, ResolveNodePath(tree_, "Work/Old/Archive"));
        located = nullptr;
        cFolderNode* old = ResolveNodePath(tree_, "Work/Old");
        // With the node gone from its parent, the result's path no longer resolves, so open folder
        // does not call the callback.
        old->Children.clear();  // the mailbox was deleted meanwhile
        w->popOpenFolder->trigger();
        QVERIFY(!located);
    }

    void rowsAndSearchRoot()
    {
        TfrmFindMessage* w = TfrmFindMessage::ShowFindWindow(tree_, {});
        QCOMPARE(w->RowCount(), 1);
        // Closing the only criterion row is refused.
        QTest::mouseClick(w->Row(0)->btnClose, Qt::LeftButton);  // the only row stays
        QCOMPARE(w->RowCount(), 1);
        QTest::mouseClick(w->btnAddCriteria, Qt::LeftButton);
        QCOMPARE(w->RowCount(), 2);
        TfraFindMessageField* second = w->Row(1);
        // A new row's method defaults to " contains"; the leading space is part of the item text.
        QCOMPARE(second->cboSearchMethod->currentText(), QString(" contains"));
        // Choosing the Date field swaps the text box for the date editor, and choosing Subject
        // swaps them back.
        second->cboFields->setCurrentIndex((int)eFindField::Date);
        QVERIFY(!second->edtDateCondition->isHidden());
        QVERIFY(second->edtCondition->isHidden());
        second->cboFields->setCurrentIndex((int)eFindField::Subject);
        QVERIFY(!second->edtCondition->isHidden());
        QVERIFY(second->edtDateCondition->isHidden());
        // Closing a row removes it later, hence QTRY. The second row then moves to index 0.
        QTest::mouseClick(w->Row(0)->btnClose, Qt::LeftButton);
        QTRY_COMPARE(w->RowCount(), 1);
        QCOMPARE(w->Row(0), second);

        // "hello" below Work without subfolders: the archive is not searched.
        w->SetSearchRoot(ResolveNodePath(tree_, "Work"));
        // With subfolders off, only Work's own mailboxes are searched, so the archive's "hello
        // again" is out of reach.
        w->chkSubfolders->setChecked(false);
        second->edtCondition->setText("hello");
        w->AddCriteria()->cboFields->setCurrentIndex((int)eFindField::Date);
        w->Row(1)->cboSearchMethod->setCurrentIndex((int)eFindMethod::GreaterEq);
        w->Row(1)->edtDateCondition->setDate(QDate(2000, 1, 1));
        QApplication::processEvents();
        w->grab().save(QDir::tempPath() + "/quillmoor-find-search.png");
        // The same spy is reused. Each wait() returns at the next SearchFinished.
        QSignalSpy done(w, &TfrmFindMessage::SearchFinished);
        w->btnSearchClick();
        QVERIFY(done.wait(10000));
        QCOMPARE(w->lstResults->topLevelItemCount(), 1);

        // Nothing found: said in a box and on the status bar.
        second->edtCondition->setText("no such words");
        w->btnSearchClick();
        QVERIFY(done.wait(10000));
        QCOMPARE(w->lstResults->topLevelItemCount(), 0);
        QCOMPARE(w->statusBar->GetPanel(0)->Text, QString("~~n No matching results"));
        // An empty result is also reported as a box through the Ui recorder, titled "No msgs
        // found".
        auto shown = home_->Ui().Shown();
        QVERIFY(!shown.empty());
        QCOMPARE(QString::fromStdString(shown.back().Title), QString("No msgs found"));
    }

    void sizesAndDatesSortByValue()
    {
        // The 2100-byte body pushes this message's size past 2 KB. The tree is rebuilt afterwards
        // so the search sees the change.
        AddRaw(App().Loc.MailFolder + "Work/Inbox.idx",
               "From: Cy <cy@example.org>\r\nSubject: Long\r\nDate: Mon, 1 Jan 2024 08:00:00 +0100\r\n\r\n" +
                   std::string(2100, 'x') + "\r\n");
        tree_.BuildFolderTree();
        TfrmFindMessage* w = TfrmFindMessage::ShowFindWindow(tree_, {});
        // No message contains "zzz", so "doesn't contain" matches all four.
        w->Row(0)->cboSearchMethod->setCurrentIndex((int)eFindMethod::DoesntContain);
        w->Row(0)->edtCondition->setText("zzz");
        QSignalSpy done(w, &TfrmFindMessage::SearchFinished);
        w->btnSearchClick();
        QVERIFY(done.wait(10000));
        QCOMPARE(w->lstResults->topLevelItemCount(), 4);
        auto column = [&](int col) {
            QStringList v;
            for (int i = 0; i < w->lstResults->topLevelItemCount(); ++i) v << w->lstResults->topLevelItem(i)->text(col);
            return v;
        };
        // "2.xx KB" sorts before "224 bytes" as text, after it as a size.
        w->lstResults->sortByColumn(4, Qt::DescendingOrder);
        QVERIFY(column(4).first().endsWith("KB"));
        QCOMPARE(column(1).first(), QString("Long"));
        w->lstResults->sortByColumn(3, Qt::AscendingOrder);
        QCOMPARE(column(1).first(), QString("Long"));  // 1 Jan 2024, the oldest with a date
        w->lstResults->sortByColumn(1, Qt::AscendingOrder);
        QCOMPARE(column(1), (QStringList{"Hello", "hello again", "Long", "News from Moscow"}));
    }

    void resultsArriveWhileSearchingAndStopEndsIt()
    {
        // 4000 copies in a mailbox at the mail root plus the three from init give 4003 results.
        AddRaw(App().Loc.MailFolder + "Big.idx", std::string(kKoi8), 4000);
        tree_.BuildFolderTree();
        TfrmFindMessage* w = TfrmFindMessage::ShowFindWindow(tree_, {});
        w->Row(0)->cboFields->setCurrentIndex((int)eFindField::Body);
        w->Row(0)->cboSearchMethod->setCurrentIndex((int)eFindMethod::DoesntContain);
        w->Row(0)->edtCondition->setText("zzz");
        QSignalSpy done(w, &TfrmFindMessage::SearchFinished);
        // Rows join the list while the search still runs, not at its end.
        int rowsWhileSearching = 0;
        // Rows are counted only while Searching() is true. Reaching 4003 shows every row arrived
        // before the search ended.
        connect(w->lstResults->model(), &QAbstractItemModel::rowsInserted, w, [&] {
            if (w->Searching()) ++rowsWhileSearching;
        });
        w->btnSearchClick();
        // While a search runs, Search is disabled and Stop is enabled.
        QVERIFY(w->Searching());
        QVERIFY(!w->btnSearch->isEnabled());
        QVERIFY(w->btnStop->isEnabled());
        QVERIFY(done.wait(20000));
        QCOMPARE(w->lstResults->topLevelItemCount(), 4003);
        QCOMPARE(rowsWhileSearching, 4003);

        // Stop: the search ends early and says so.
        w->btnSearchClick();
        // Stop is clicked right after starting. At most 4003 rows appear, the status says the
        // search stopped, and the buttons swap back.
        w->btnStop->click();  // at once, before the results are handled
        QVERIFY(done.wait(20000));
        QVERIFY(!w->Searching());
        QVERIFY(w->lstResults->topLevelItemCount() <= 4003);
        QVERIFY(w->statusBar->GetPanel(0)->Text.startsWith("~~n Search stopped"));
        QVERIFY(w->btnSearch->isEnabled());
        QVERIFY(!w->btnStop->isEnabled());

        // Closing while a search runs stops it and keeps the settings.
        w->chkCaseSensitive->setChecked(true);
        // Closing during a search stops it and deletes the window later. The case-sensitive
        // setting is saved under FindWindow and restored in the next window, which starts with one
        // row.
        w->btnSearchClick();
        QPointer<TfrmFindMessage> guard(w);
        w->close();
        QTRY_VERIFY(guard.isNull());
        QVERIFY(App().Options->ReadBool("FindWindow", "CaseSensitive", false));
        TfrmFindMessage* again = TfrmFindMessage::ShowFindWindow(tree_, {});
        QVERIFY(again->chkCaseSensitive->isChecked());
        QCOMPARE(again->RowCount(), 1);
    }

private:
    std::unique_ptr<cTestHome> home_;
    cFolderTree tree_;
};

QTEST_MAIN(FindMessageTest)
#include "FindMessageTest.moc"
