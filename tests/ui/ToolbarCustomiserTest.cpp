// The main window's tool-bar customisation: the command groups and where
// each command belongs, changes made in the dialog written at once and read
// back by the next window, hiding the bar from its menu, and a layout file
// naming commands this version lacks.

#include "MainWindowFixture.h"
#include "TasksProgressFixture.h"

#include "base/IniFile.h"
#include "ui/MainWindow.h"
#include "ui/ToolbarCustomiser.h"

#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// findChild returns null when no child has this object name.
QToolBar* Bar(TfrmMain& w) { return w.findChild<QToolBar*>("Main toolbar"); }
cToolbarCustomiser* Customiser(TfrmMain& w) { return w.findChild<cToolbarCustomiser*>("ToolbarCustomiser"); }

// Separators show up as "-", which is how the layout file stores them as well.
QStringList BarNames(TfrmMain& w)
{
    QStringList out;
    for (QAction* a : Bar(w)->actions()) out << (a->isSeparator() ? QString("-") : a->objectName());
    return out;
}

const QStringList kDefaultBar = {"tbNewMessage", "tbReplyToMessage", "tbForwardMessage", "tbDelete", "tbPrint", "-",
                                 "tbGetMail", "tbSendUnsent", "-", "tbViewFullScreen", "tbOptions",
                                 "tbServerProperties", "tbAddressBook", "-", "tbEmptyTrash"};

// Runs step on the dialog while its modal loop runs.
void WithDialog(cToolbarCustomiser& c, const std::function<void(TfrmCustomizeToolbar&)>& step)
{
    // Customise runs the dialog's modal loop and does not return until the dialog closes. A 20 ms
    // timer therefore runs step from inside that loop, once the dialog is visible. Each step here
    // ends with accept or reject, and that is what lets Customise return.
    bool ran = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<TfrmCustomizeToolbar*>(c.Dialog());
        if (ran || !d || !d->isVisible()) return;
        // ran is set before step runs, so later timer ticks do nothing even while step is still
        // working.
        ran = true;
        step(*d);
    });
    poll.start(20);
    c.Customise();
    // Fails if the dialog never became visible.
    QVERIFY(ran);
}

}  // namespace

class ToolbarCustomiserTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetUpIconTheme(); }

    void everyCommandBelongsToOneOfTheGroups()
    {
        // CommandGroupOf returns an index into this list of 14 names, or -1 for a name in no
        // group.
        QCOMPARE(MainCommandGroups(),
                 (QStringList{"Toolbar", "Menubar", "Contact Pane menu", "Contact menu", "Summary bar",
                              "Folder commands", "Message commands", "Mailbox commands", "File Menu", "View Menu",
                              "Tools Menu", "Server Menu", "Help Menu", "Flagging commands"}));
        cMainHome home;
        TfrmMain w;
        // A command added to the window later without a group would be
        // missing from the dialog.
        QStringList lost;
        // Only direct children that Action() returns under their own object name are checked, so
        // unnamed actions are skipped.
        for (QAction* a : w.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
            if (!a->objectName().isEmpty() && w.Action(a->objectName()) == a && CommandGroupOf(a->objectName()) < 0)
                lost << a->objectName();
        QCOMPARE(lost, QStringList{});
        const struct {
            const char* name;
            const char* group;
        } cases[] = {{"tbPrint", "Toolbar"},
                     {"Menubar_File", "Menubar"},
                     {"mnuContact_Add", "Contact Pane menu"},
                     {"mnuContact_Rename", "Contact menu"},
                     {"mnuFolder_New", "Folder commands"},
                     {"mnuTools_AddSenderToAddressBook", "Message commands"},
                     {"popMsgs_SendNow", "Message commands"},
                     {"mnuMailbox_Compress", "Mailbox commands"},
                     {"mnuFile_Exit", "File Menu"},
                     {"mnuView_StatusBar", "View Menu"},
                     {"mnuConfigure_ManageSignatures", "Tools Menu"},
                     {"mnuServer_Add", "Server Menu"},
                     {"mnuHelp_About", "Help Menu"},
                     {"mnuFlag_2", "Flagging commands"}};
        for (const auto& c : cases) {
            // value(-1) gives an empty string, so a command with no group fails this compare.
            QCOMPARE(MainCommandGroups().value(CommandGroupOf(c.name)), QString(c.group));
            QVERIFY2(Customiser(w)->Command(c.name), c.name);
        }
        QCOMPARE(CommandGroupOf("somethingElse"), -1);
        QVERIFY(!Customiser(w)->Command("Menubar_Nothing"));
    }

    void theDialogsChangeIsWrittenAtOnceAndReadByTheNextWindow()
    {
        cMainHome home;
        const std::string file = App().Loc.MainToolbarFile;
        {
            TfrmMain w;
            QCOMPARE(BarNames(w), kDefaultBar);
            QVERIFY(!FileExists(file));  // nothing changed, nothing written
            cToolbarCustomiser& c = *Customiser(w);
            WithDialog(c, [](TfrmCustomizeToolbar& d) {
                QCOMPARE(d.lstGroups->count(), 14);
                QCOMPARE(d.Items(), kDefaultBar);
                QVERIFY(d.chkVisible->isChecked());
                // Print goes; the green flag and the Tools menu come after
                // "&New message", followed by a separator.
                d.lstToolbar->setCurrentRow(4);
                QTest::mouseClick(d.btnRemove, Qt::LeftButton);
                d.lstToolbar->setCurrentRow(0);
                QVERIFY(d.SelectCommand("mnuFlag_1"));
                QCOMPARE(d.lstGroups->currentItem()->text(), QString("Flagging commands"));
                QTest::mouseClick(d.btnAdd, Qt::LeftButton);
                QVERIFY(!d.btnAdd->isEnabled());  // once on the bar is enough
                QVERIFY(d.SelectCommand("Menubar_Tools"));
                QTest::mouseClick(d.btnAdd, Qt::LeftButton);
                QTest::mouseClick(d.btnSeparator, Qt::LeftButton);
                // The empty group says so and adds nothing.
                d.lstGroups->setCurrentRow(4);
                QCOMPARE(d.lstCommands->count(), 1);
                QVERIFY(!d.btnAdd->isEnabled());
                d.lstToolbar->setCurrentRow(1);
                QTest::mouseClick(d.btnUp, Qt::LeftButton);
                QVERIFY(!d.btnUp->isEnabled());
                // Only picks what the snapshot shows, so the result is not checked.
                d.SelectCommand("mnuFlag_2");
                Snapshot(&d, "toolbar-customise");
                d.accept();
            });
            const QStringList expected = {"mnuFlag_1", "tbNewMessage", "Menubar_Tools", "-", "tbReplyToMessage",
                                          "tbForwardMessage", "tbDelete", "-", "tbGetMail", "tbSendUnsent", "-",
                                          "tbViewFullScreen", "tbOptions", "tbServerProperties", "tbAddressBook",
                                          "-", "tbEmptyTrash"};
            QCOMPARE(BarNames(w), expected);
            // The bar holds the same QAction object the window uses for that command.
            QVERIFY(Bar(w)->actions().contains(w.Action("mnuFlag_1")));
            cIniFile ini(file);
            // Items are stored as the bar's names joined with commas, with "-" for each separator.
            QCOMPARE(QString::fromStdString(ini.ReadString("Main toolbar", "Items", "")), expected.join(','));
            QVERIFY(!ini.ReadString("Layout", "State", "").empty());

            // Hiding from the bar's own menu is written as well.
            QMenu* pop = c.ContextMenu();
            QStringList captions;
            for (QAction* a : pop->actions())
                if (!a->isSeparator()) captions << a->text();
            QCOMPARE(captions, (QStringList{"Main toolbar", "&Customize..."}));
            w.show();
            // Sending aboutToShow brings the toggle's check mark up to date with the bar's state.
            emit pop->aboutToShow();
            QVERIFY(pop->actions()[0]->isChecked());
            pop->actions()[0]->trigger();
            QVERIFY(Bar(w)->isHidden());
            // The hidden state is written as Visible=false as soon as the toggle is triggered.
            QCOMPARE(cIniFile(file).ReadBool("Main toolbar", "Visible", true), false);
        }
        {
            TfrmMain w;
            QCOMPARE(BarNames(w).first(), QString("mnuFlag_1"));
            // Shows the saved order and all 17 entries coming back.
            QCOMPARE(BarNames(w).size(), 17);
            w.show();
            QVERIFY(Bar(w)->isHidden());
            // Reset in the dialog brings the first bar back, shown.
            WithDialog(*Customiser(w), [](TfrmCustomizeToolbar& d) {
                QVERIFY(!d.chkVisible->isChecked());
                // Reset brings back both the default order and the checked Visible box.
                QTest::mouseClick(d.btnReset, Qt::LeftButton);
                QVERIFY(d.chkVisible->isChecked());
                d.accept();
            });
            QCOMPARE(BarNames(w), kDefaultBar);
            QVERIFY(!Bar(w)->isHidden());
            // Cancel changes nothing.
            WithDialog(*Customiser(w), [](TfrmCustomizeToolbar& d) {
                d.lstToolbar->setCurrentRow(0);
                QTest::mouseClick(d.btnRemove, Qt::LeftButton);
                d.reject();
            });
            QCOMPARE(BarNames(w), kDefaultBar);
        }
    }

    void commandsThisVersionLacksAreLeftOut()
    {
        cMainHome home;
        // Unknown names and empty entries are dropped and known ones keep their order, so the
        // result is tbGetMail, "-", mnuHelp_About.
        WriteTestFile(App().Loc.MainToolbarFile,
                      "[Main toolbar]\r\nItems=tbGetMail,tbNoSuchThing,-,Menubar_Gone,mnuHelp_About,,\r\n");
        TfrmMain w;
        QCOMPARE(BarNames(w), (QStringList{"tbGetMail", "-", "mnuHelp_About"}));
        QVERIFY(!Bar(w)->isHidden());
        // An emptied bar stays empty (not the default) at the next start.
        Customiser(w)->Apply({}, true);
        TfrmMain again;
        // An empty saved list is read as empty; it does not fall back to the default.
        QCOMPARE(BarNames(again), QStringList{});
    }
};

QTEST_MAIN(ToolbarCustomiserTest)
#include "ToolbarCustomiserTest.moc"
