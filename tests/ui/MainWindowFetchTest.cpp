// "Check for new mail" in the real main window against a real Dovecot: the
// new messages appear in the list and in the folder counts.

#include "integration/ChildProcess.cpp"
#include "integration/DovecotServer.cpp"

#include "context/AppContext.h"
#include "context/MainThread.h"
#include "people/Account.h"
#include "store/FolderTree.h"
#include "support/TestHome.h"
#include "tasks/TaskQueue.h"
#include "ui/IconTheme.h"
#include "ui/MainWindow.h"
#include "ui/MessageListModel.h"
#include "ui/QtUserInterface.h"

#include <QAction>
#include <QtTest>

namespace {

std::string Mail(const std::string& subject, const std::string& body)
{
    return "From: Dana Wolf <dana@example.org>\r\nTo: tester@example.com\r\nSubject: " + subject +
           "\r\nDate: Tue, 5 Mar 2024 09:07:03 +0100\r\nMessage-ID: <" + subject + "@example.org>\r\n\r\n" + body +
           "\r\n> quoted\r\n";
}

}  // namespace

class MainWindowFetchTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetUpIconTheme(); }

    void checkMailFromTheToolBar()
    {
        cDovecotServer dovecot;
        if (!dovecot.Start()) QSKIP(qPrintable(QString::fromStdString("no Dovecot: " + dovecot.Error())));
        for (int i = 1; i <= 3; ++i) dovecot.AddMessage(Mail("Report" + std::to_string(i), "Figures."));

        cTestHome home;
        cQtMainThread mainThread;
        SetMainThread(&mainThread);
        App().Options->WriteBool("Options", "VerifyDefClient", false);
        cAccountSettings s;
        s.Email = "tester@example.com";
        s.POP3Addr = "127.0.0.1";
        s.POP3Port = std::to_string(dovecot.Port());
        s.POP3UserName = cDovecotServer::kUser;
        s.POP3Password = cDovecotServer::kPassword;
        std::string error;
        QVERIFY2(CreateAccount("office", s, nullptr, error), error.c_str());

        {
            TfrmMain main;
            main.show();
            QVERIFY(QTest::qWaitForWindowExposed(&main));
            QAction* check = main.Action("tbGetMail");
            QVERIFY(check && check->isEnabled());
            check->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(main.TasksRunning(), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(!main.TasksRunning(), 30000);
            QCOMPARE(dovecot.StoredMessageCount(), 0);  // fetched and removed from the server

            // The tree counts the new mail at once, before anyone opens
            // the Inbox: a person must see that mail came.
            cFolderNode* inbox = ResolveNodePath(main.Tree(), "office/Inbox");
            QVERIFY(inbox);
            QCOMPARE(inbox->Info.Total, 3);
            QCOMPARE(inbox->Info.Unread, 3);
            main.SelectNode(inbox);
            QTRY_COMPARE(main.MessageModel()->rowCount(), 3);
            QVERIFY(main.StatisticsText().contains("3"));
            main.close();
        }
        {
            // And so does the next start, from the statistics cache (the
            // message shown may have been marked read meanwhile).
            TfrmMain main;
            cFolderNode* inbox = ResolveNodePath(main.Tree(), "office/Inbox");
            QVERIFY(inbox);
            QCOMPARE(inbox->Info.Total, 3);
            QVERIFY(inbox->Info.Unread >= 2);
        }
        SetMainThread(nullptr);
    }
};

QTEST_MAIN(MainWindowFetchTest)
#include "MainWindowFetchTest.moc"
