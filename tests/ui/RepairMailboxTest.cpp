// "Repair mailbox" on a mailbox's pop-up menu in the folder tree: a damaged
// mailbox shows what can be read, refuses writes, and comes back whole after
// the repair; a mailbox held elsewhere is not touched.

#include "MainWindowFixture.h"

#include "store/FolderTree.h"
#include "store/Registry.h"
#include "ui/MainWindow.h"
#include "ui/MessageListModel.h"

#include <QAction>
#include <QMenu>
#include <QtTest>

#include <cstring>

namespace {

// The second record's text length now runs past the end of the index.
std::string DamageSecondRecord(const std::string& idxPath)
{
    std::string idx = ReadTestFile(idxPath);
    int32_t t, bad = 1 << 20;
    std::memcpy(&t, &idx[43], 4);
    std::memcpy(&idx[49 + (size_t)t + 43], &bad, 4);
    WriteTestFile(idxPath, idx);
    return idx;
}

QAction* RepairInPopup(TfrmMain& w)
{
    auto* menu = w.findChild<QMenu*>("popMailbox");
    if (!menu) return nullptr;
    for (QAction* a : menu->actions())
        if (a->objectName() == "mnuMailbox_Repair") return a;
    return nullptr;
}

}  // namespace

class RepairMailboxTest : public QObject {
    Q_OBJECT
private slots:
    void repairBringsEveryMessageBack()
    {
        cMainHome home;
        App().Options->WriteBool("Options", "MarkMsgRead", false);
        std::string idxPath = home.Mail("Work/Inbox.idx");
        std::string damaged = DamageSecondRecord(idxPath);
        TfrmMain w;
        cFolderNode* inbox = ResolveNodePath(w.Tree(), "Work/Inbox");
        w.SelectNode(inbox);
        QVERIFY(home.Ui().LastText().find("is damaged") != std::string::npos);
        QCOMPARE(w.MessageModel()->rowCount(), 1);  // what can be read before the damage

        QAction* repair = RepairInPopup(w);
        QVERIFY(repair);
        QVERIFY(repair->isEnabled());
        repair->trigger();
        QVERIFY2(home.Ui().LastText().find("rebuilt with 4 message(s)") != std::string::npos, home.Ui().LastText().c_str());
        QCOMPARE(w.MessageModel()->rowCount(), 4);
        QCOMPARE(inbox->Info.Total, 4);
        QCOMPARE(ReadTestFile(idxPath + ".damaged"), damaged);

        repair->trigger();
        QVERIFY(home.Ui().LastText().find("is not damaged") != std::string::npos);
        QCOMPARE(w.MessageModel()->rowCount(), 4);

        // Folders and accounts have no such command.
        w.SelectNode(ResolveNodePath(w.Tree(), "Work"));
        QVERIFY(!repair->isEnabled());
    }

    void aMailboxHeldElsewhereIsNotTouched()
    {
        cMainHome home;
        std::string idxPath = home.Mail("Work/Inbox.idx");
        std::string damaged = DamageSecondRecord(idxPath);
        TfrmMain w;
        w.SelectNode(ResolveNodePath(w.Tree(), "Work/Inbox"));
        cMailboxHandle other = nullptr;
        QVERIFY(GetMailboxForFile(idxPath, other));  // a task or a composition window
        RepairInPopup(w)->trigger();
        QVERIFY2(home.Ui().LastText().find("still in use") != std::string::npos, home.Ui().LastText().c_str());
        QCOMPARE(ReadTestFile(idxPath), damaged);
        QVERIFY(!FileExists(idxPath + ".damaged"));
        QCOMPARE(w.MessageModel()->rowCount(), 1);
        DereferenceMailbox(other);
    }
};

QTEST_MAIN(RepairMailboxTest)
#include "RepairMailboxTest.moc"
