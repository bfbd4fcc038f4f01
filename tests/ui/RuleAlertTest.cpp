// The rule alert window and the ui's rule actions: the alert shows the filed
// message and where it lies, opens its mailbox or a viewer window; the
// viewer window shows the stored message.

#include "context/AppContext.h"
#include "store/FolderTree.h"
#include "store/Mailbox.h"
#include "store/Registry.h"
#include "support/TestHome.h"
#include "ui/HtmlBrowser.h"
#include "ui/MessageFrame.h"
#include "ui/MessageViewer.h"
#include "ui/RuleAlert.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QtTest>

class RuleAlertTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test: a fresh home, a "Projects" mailbox with one stored message, and a
    // folder tree built after the file exists so the node resolves.
    void init()
    {
        home_ = std::make_unique<cTestHome>();
        box_ = App().Loc.MailFolder + "Projects.idx";
        QVERIFY(CreateEmptyMailbox(box_));
        cMessage m(true);
        m.SetSubject("Budget review at 3");
        m.SetFrom("Cora Lind <cora@example.org>");
        m.SetTo("team@example.org");
        m.Date = 46001.625;
        m.HeaderLines() = {"From: Cora Lind <cora@example.org>", "Subject: Budget review at 3"};
        m.BodyLines() = {"Please bring the figures.", "> Which ones?", "All of them."};
        // Each GetMailboxForFile is paired with a DereferenceMailbox; this handle is released once
        // the message is in.
        cMailboxHandle h = nullptr;
        QVERIFY(GetMailboxForFile(box_, h));
        QVERIFY(h->AddMessage(m, true));
        // The key is kept to build refs. pk_ + 100 later serves as a key that does not fetch.
        pk_ = m.PK;
        DereferenceMailbox(h);
        tree_.BuildFolderTree();
        node_ = ResolveNodePath(tree_, "Projects");
        QVERIFY(node_);
    }
    // Deletes every parentless top-level window so alerts and viewers do not outlive their test.
    // QPointers are collected first: deleting one window may delete another, and deleting a
    // pointer already nulled does nothing.
    void cleanup()
    {
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!w->parent()) windows << w;
        for (const QPointer<QWidget>& w : windows) delete w.data();
        // Clears the tree before the home is reset, the reverse of init.
        tree_.Clear();
        home_.reset();
    }

    void alertShowsTheMessageAndOpensItsMailbox()
    {
        cFolderNode* selected = nullptr;
        // The callback records the node the host asks to select, in place of a main window.
        cUiRuleActionsHost host(tree_, {}, [&](cFolderNode* n) { selected = n; });
        const std::string ref = MakeMessageRef(node_, pk_);
        cMessage stored(true);
        QVERIFY(FetchMessageByRef(tree_, ref, stored, true));
        host.ShowRuleAlert(stored, "Call Cora back", ref, node_);
        TfrmRuleAlert* alert = host.LastAlert();
        QVERIFY(alert);
        QVERIFY(alert->isVisible());
        QCOMPARE(alert->windowTitle(), QString("Message filters alert"));
        QCOMPARE(alert->SubjectLabel()->text(), QString("Budget review at 3"));
        QCOMPARE(alert->FromLabel()->text(), QString("Cora Lind <cora@example.org>"));
        QCOMPARE(alert->AlertTextLabel()->text(), QString("Call Cora back"));
        QVERIFY(alert->StoredInLabel()->text().contains("Projects"));

        // Several alerts may be open at once.
        host.ShowRuleAlert(stored, "second", ref, node_);
        // Each call opens a new alert rather than reusing the last.
        QVERIFY(host.LastAlert() != alert);

        QPointer<TfrmRuleAlert> guard(alert);
        QTest::mouseClick(alert->btnOpenFolder, Qt::LeftButton);
        // Open Folder hands the alert's node to the select callback, then closes the alert.
        QCOMPARE(selected, node_);
        QTRY_VERIFY(guard.isNull());  // closed and destroyed
    }

    void openMessageOpensAViewerWindow()
    {
        cUiRuleActionsHost host(tree_);
        const std::string ref = MakeMessageRef(node_, pk_);
        cMessage stored(true);
        QVERIFY(FetchMessageByRef(tree_, ref, stored, true));
        host.ShowRuleAlert(stored, "", ref, node_);
        QTest::mouseClick(host.LastAlert()->btnOpenMessage, Qt::LeftButton);
        TfrmMessageViewer* viewer = nullptr;
        // Viewers have no owner to ask, so they are found among the top-level widgets; the last
        // match wins.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* v = qobject_cast<TfrmMessageViewer*>(w)) viewer = v;
        QVERIFY(viewer);
        QVERIFY(viewer->isVisible());
        QCOMPARE(viewer->windowTitle(), QString("Budget review at 3"));
        QCOMPARE(viewer->MessageRef(), ref);
        QVERIFY(viewer->Frame()->Browser()->toPlainText().contains("Please bring the figures."));
        QCOMPARE(viewer->Action("tbReply")->shortcut(), QKeySequence("Ctrl+R"));
        QCOMPARE(viewer->Action("mnuMessage_ShowHeaders")->shortcut(), QKeySequence("Ctrl+H"));

        // Show Headers once, and the window's placement is kept on close.
        viewer->Action("mnuMessage_ShowHeaders")->trigger();
        QVERIFY(viewer->Frame()->Browser()->toPlainText().startsWith("From: Cora Lind"));
        viewer->resize(640, 480);
        viewer->close();
        // The viewer writes its size to the MessageViewer section when closed.
        QCOMPARE(App().Options->ReadInteger("MessageViewer", "Width", 0), 640);
    }

    void aMessageThatCannotBeFetchedOpensNoViewer()
    {
        // No message has this key, so no viewer opens and the store reports one error box.
        QVERIFY(OpenMessageViewer(tree_, MakeMessageRef(node_, pk_ + 100)) == nullptr);
        QCOMPARE(home_->Ui().Count("message"), size_t(1));  // the store's own error box
    }

private:
    // Held by pointer so init can build a new home and cleanup can reset it before the next test.
    std::unique_ptr<cTestHome> home_;
    cFolderTree tree_;
    // The "Projects" node in tree_, set in init.
    cFolderNode* node_ = nullptr;
    std::string box_;
    int32_t pk_ = 0;
};

QTEST_MAIN(RuleAlertTest)
#include "RuleAlertTest.moc"
