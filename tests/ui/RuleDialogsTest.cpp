// The rule editor and the rules viewer driving real widgets, and the main
// window's rule commands (from a message, from a contact, block sender).

#include "MainWindowFixture.h"
#include "TasksProgressFixture.h"

#include "people/Contacts.h"
#include "rules/Rule.h"
#include "store/FolderTree.h"
#include "ui/LiteStatusBar.h"
#include "ui/MainWindow.h"
#include "ui/MessageListModel.h"
#include "ui/RuleDialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Builds a rule from ResetRule's state with both its title and its condition text set to name, so
// a later check can tell by the condition which rule a renamed title came from.
cRule Rule(const std::string& name)
{
    cRule r;
    ResetRule(r);
    r.Name = name;
    r.Condition.Text = name;
    return r;
}

// Lists the rule titles in stored order, so one comparison checks both which rules exist and their
// order.
QStringList Titles(const cRuleList& rules)
{
    QStringList out;
    for (const cRule& r : rules) out << QString::fromStdString(r.Name);
    return out;
}

// Runs fn on the rule editor once it shows modally.
void OnEditor(std::function<void(TfrmRuleEditor*)> fn)
{
    // Posted with a zero delay so it runs once the caller's blocking trigger has entered the
    // editor's modal loop; it has to be scheduled before that trigger, which does not return until
    // the editor closes.
    QTimer::singleShot(0, [fn] {
        auto* e = qobject_cast<TfrmRuleEditor*>(QApplication::activeModalWidget());
        // When the active modal widget is not the editor, any visible top-level editor is taken
        // instead.
        if (!e) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if ((e = qobject_cast<TfrmRuleEditor*>(w)) && e->isVisible()) break;
        }
        // A failed QVERIFY returns from this lambda only, so fn is not run.
        QVERIFY(e);
        fn(e);
    });
}

}  // namespace

class RuleDialogsTest : public QObject {
    Q_OBJECT
private slots:
    // Each test gets a fresh main-window home, built before the test and dropped after it.
    void init() { home_ = std::make_unique<cMainHome>(); }
    void cleanup()
    {
        // Parentless windows are gathered into guarded pointers before any is deleted, so a window
        // already destroyed by an earlier delete reads as null, and deleting null does nothing;
        // the home is reset only after all windows are gone.
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!w->parent()) windows << w;
        for (const QPointer<QWidget>& w : windows) delete w.data();
        home_.reset();
    }

    void editorCarriesEveryFieldOfTheRule()
    {
        cRule r = Rule("Everything");
        r.Active = false;
        r.Condition = {rfSize, rtGreaterEqual, "5000"};
        r.CopyToFolder = r.MoveToFolder = r.RedirectMessage = r.PlaySoundFile = r.ShowAlert = r.SetFlag = true;
        r.OpenInSeparateWindow = r.PrintMessage = r.DontDownload = true;
        r.CopyDestination = "Work/Inbox";
        r.MoveDestination = "Archive/Old";
        r.RedirectDestination = "a@x.org";
        r.SoundFileName = "/tmp/ding.wav";
        r.AlertText = "Big one";
        r.FlagStatus = 4;
        // Every action and destination is set above, and both rules are written with WriteRule and
        // their file texts compared, which checks each field of the round trip without naming
        // them; true as the first argument would make it an outgoing rule.
        TfrmRuleEditor dlg(false, r, {}, {});
        QCOMPARE(dlg.windowTitle(), QString("Rule Editor"));
        QCOMPARE(dlg.cboField->currentText(), QString(" Size"));
        QCOMPARE(dlg.cboCondition->currentText(), QString(" >="));
        QCOMPARE(dlg.cboFlagColor->currentText(), QString(" Yellow"));
        QVERIFY(dlg.edtCopyDestination->isReadOnly());
        cRule back;
        ResetRule(back);
        back.Active = false;  // the editor leaves Active to the viewer
        dlg.StoreInto(back);
        cIniFile a(home_->Home() + "a.ini"), b(home_->Home() + "b.ini");
        QVERIFY(WriteRule(a, r, false));
        QVERIFY(WriteRule(b, back, false));
        QCOMPARE(ReadTestFile(home_->Home() + "b.ini"), ReadTestFile(home_->Home() + "a.ini"));
        Snapshot(&dlg, "rule-editor");

        // Flag colour 0 (the fresh rule) shows green and an empty title
        // keeps OK off.
        TfrmRuleEditor fresh(false, Rule(""), {}, {});
        QCOMPARE(fresh.cboFlagColor->currentIndex(), 0);
        QVERIFY(!fresh.btnOK->isEnabled());
        fresh.edtTitle->setText("x");
        QVERIFY(fresh.btnOK->isEnabled());
    }

    void prefillFollowsTheFieldUntilTheUserTypes()
    {
        cMessage m(true);
        m.SetSubject("Offer");
        m.SetFrom("Ann <ann@example.org>");
        m.SetTo("me@example.org");
        m.Size = 4321;
        cRule r = Rule("");
        r.Condition.Text.clear();
        // The editor opens on the Subject field and fills the condition from the prefill value
        // kept for that field.
        TfrmRuleEditor dlg(false, r, RulePrefillFromMessage(m), {});
        QCOMPARE(dlg.cboField->currentText(), QString(" Subject"));
        QCOMPARE(dlg.edtCondition->text(), QString("Offer"));
        // Until the user types, each field change replaces the condition with that field's
        // prefill: Size gives 4321, Author gives the whole From line.
        dlg.cboField->setCurrentIndex(rfSize);
        QCOMPARE(dlg.edtCondition->text(), QString("4321"));
        dlg.cboField->setCurrentIndex(rfAuthor);
        QCOMPARE(dlg.edtCondition->text(), QString("Ann <ann@example.org>"));
        // After one keystroke the text is the user's and survives a later field change.
        QTest::keyClicks(dlg.edtCondition, "!");
        dlg.cboField->setCurrentIndex(rfSubject);
        QCOMPARE(dlg.edtCondition->text(), QString("Ann <ann@example.org>!"));

        auto contact = RulePrefillFromContact("", "bob@example.org");
        QCOMPARE(contact.at(rfAuthor), std::string("bob@example.org"));
        QCOMPARE(RulePrefillFromContact("Bob", "bob@example.org").at(rfAuthor), std::string("Bob <bob@example.org>"));
    }

    void serverOptionsExcludeOneAnotherAndAreOffForOutgoingRules()
    {
        TfrmRuleEditor in(false, Rule("r"), {}, {});
        // Checking DeleteRightAway clears DontDelete, and checking DontDownload then clears
        // DeleteRightAway.
        in.chkDontDelete->click();
        in.chkDeleteRightAway->click();
        QVERIFY(!in.chkDontDelete->isChecked());
        QVERIFY(in.chkDeleteRightAway->isChecked());
        in.chkDontDownload->click();
        QVERIFY(!in.chkDeleteRightAway->isChecked());
        QVERIFY(in.chkDontDownload->isChecked());
        // true as the first argument makes an outgoing rule, which disables all three server
        // options.
        TfrmRuleEditor out(true, Rule("r"), {}, {});
        for (QCheckBox* c : {out.chkDontDelete, out.chkDontDownload, out.chkDeleteRightAway}) QVERIFY(!c->isEnabled());
        // Copy and move take what the mailbox browser gives.
        TfrmRuleEditor browsing(false, Rule("r"), {}, [] { return std::string("Work/Lists"); });
        browsing.btnMoveDestination->click();
        QCOMPARE(browsing.edtMoveDestination->text(), QString("Work/Lists"));
        QVERIFY(!out.btnMoveDestination->isEnabled());  // no browser given
    }

    void viewerWritesChecksAtOnceAndRefusesDuplicateTitles()
    {
        // Three incoming rules are saved to account Work's rule file before the viewer loads them.
        for (const char* n : {"Spam", "Lists", "Family"}) {
            cRule r = Rule(n);
            QVERIFY(SaveRule("Work", false, r, false));
        }
        TfrmRulesViewer v(false, "Work", {});
        QCOMPARE(v.windowTitle(), QString("Message rules viewer"));
        QCOMPARE(v.StatusBar()->GetPanel(0)->Text,
                 QString("~~n Viewing ~~bincoming ~~nrules for the account ~~bWork"));
        QCOMPARE(v.lstRules->count(), 3);
        // Unchecking a row writes the rule's Active flag to disk at once, with no OK step; both
        // the reloaded list and the raw file show it.
        v.lstRules->item(1)->setCheckState(Qt::Unchecked);
        QVERIFY(!LoadRules("Work", false)[1].Active);
        QVERIFY(ReadTestFile(RuleFilePath("Work", false)).find("Active=0") != std::string::npos);

        // "spam" exists as "Spam": asked; Yes edits again, No drops it.
        int edits = 0;
        // The stub stands in for the modal editor. Calls 1 and 2 return "spam", which matches
        // "Spam" ignoring case: the first prompt takes the queued Yes and edits again, the second
        // takes No and the new rule is dropped, so edits ends at 2 and the list keeps three rows.
        v.Editor = [&edits](cRule& r) {
            ++edits;
            r.Name = edits < 3 ? "spam" : "Ham";
            return true;
        };
        home_->Ui().QueueAnswer(eAnswer::Yes);
        home_->Ui().QueueAnswer(eAnswer::No);
        v.NewRule();
        QCOMPARE(edits, 2);
        QCOMPARE(home_->Ui().LastText(), std::string("A rule with this title already exists. Re-edit?"));
        QCOMPARE(v.lstRules->count(), 3);
        // The third call yields "Ham", which is appended last and shown checked.
        v.NewRule();  // "Ham"
        QCOMPARE(Titles(LoadRules("Work", false)), QStringList({"Spam", "Lists", "Family", "Ham"}));
        QCOMPARE(v.lstRules->item(3)->checkState(), Qt::Checked);
        Snapshot(&v, "rules-viewer");
    }

    void renamingMovesTheRuleLastAndDeleteAsks()
    {
        for (const char* n : {"One", "Two", "Three"}) {
            cRule r = Rule(n);
            QVERIFY(SaveRule("Work", false, r, false));
        }
        TfrmRulesViewer v(false, "Work", {});
        // Row 0 is "One"; renaming it through the editor takes it out of its place and appends it,
        // giving Two, Three, First, while its condition text "One" goes with it.
        v.lstRules->setCurrentRow(0);
        v.Editor = [](cRule& r) {
            r.Name = "First";
            return true;
        };
        v.EditSelected();
        QCOMPARE(Titles(LoadRules("Work", false)), QStringList({"Two", "Three", "First"}));
        QCOMPARE(v.lstRules->item(2)->text(), QString("First"));
        QCOMPARE(LoadRules("Work", false)[2].Condition.Text, std::string("One"));
        // Renaming onto another rule's title is refused like a new one.
        v.lstRules->setCurrentRow(0);
        v.Editor = [](cRule& r) {
            r.Name = "THREE";
            return true;
        };
        v.EditSelected();  // the queued answer is No
        QCOMPARE(Titles(LoadRules("Work", false)), QStringList({"Two", "Three", "First"}));

        // Row 1 is now "Three": the first delete is declined, and only the queued Yes removes it
        // from both the file and the list.
        v.lstRules->setCurrentRow(1);
        v.DeleteSelected();  // No
        QCOMPARE(LoadRules("Work", false).size(), size_t(3));
        home_->Ui().QueueAnswer(eAnswer::Yes);
        v.DeleteSelected();
        QCOMPARE(home_->Ui().LastText(), std::string("Are you sure you want to delete this rule?"));
        QCOMPARE(Titles(LoadRules("Work", false)), QStringList({"Two", "First"}));
        QCOMPARE(v.lstRules->count(), 2);
    }

    void mainWindowMakesRulesFromAMessageAndAContact()
    {
        cContact bob;
        bob.Name = "Bob";
        bob.Email = "bob@example.org";
        // Bob is written to the main contact group so he is the contact list's first entry for the
        // contact command further down.
        QVERIFY(WriteContact(GroupFile(kMainGroup), bob));
        TfrmMain w;
        // The Work inbox is opened and its first message focused; that message's subject is the
        // prefill the editor has to show.
        cFolderNode* inbox = ResolveNodePath(w.Tree(), "Work/Inbox");
        QVERIFY(inbox);
        w.SelectNode(inbox);
        w.SelectRow(0);
        const cMessage* m = w.MessageModel()->Row(w.FocusedRow());
        QVERIFY(m);
        const QString subject = QString::fromStdString(std::string(m->Subject()));

        OnEditor([subject](TfrmRuleEditor* e) {
            QCOMPARE(e->edtCondition->text(), subject);
            e->edtTitle->setText("From a message");
            e->btnOK->click();
        });
        // The trigger blocks in the editor's modal loop, where the callback queued just above
        // types a title and presses OK.
        w.Action("popMsg_CreateIncomingRule")->trigger();
        // Twice: the name is made unique.
        OnEditor([](TfrmRuleEditor* e) {
            e->edtTitle->setText("From a message");
            e->btnOK->click();
        });
        w.Action("popMsg_CreateIncomingRule")->trigger();
        QCOMPARE(Titles(LoadRules("Work", false)), QStringList({"From a message", "From a message (1)"}));

        w.ContactList()->setCurrentItem(w.ContactList()->topLevelItem(0));
        OnEditor([](TfrmRuleEditor* e) {
            QCOMPARE(e->cboField->currentIndex(), int(rfAuthor));
            QCOMPARE(e->edtCondition->text(), QString("Bob <bob@example.org>"));
            // The contact command makes an outgoing rule, so the server options are disabled and
            // the rule lands in Work's outgoing list.
            QVERIFY(!e->chkDeleteRightAway->isEnabled());
            e->edtTitle->setText("To Bob");
            e->btnOK->click();
        });
        w.Action("mnuContact_OutgoingRule")->trigger();
        cRuleList out = LoadRules("Work", true);
        QCOMPARE(out.size(), size_t(1));
        QCOMPARE(out[0].Condition.Text, std::string("Bob <bob@example.org>"));

        // Block sender opens no editor: it appends a third incoming rule set to delete from the
        // server and reports this in a message.
        w.Action("popMsgs_BlockSender")->trigger();
        cRuleList in = LoadRules("Work", false);
        QCOMPARE(in.size(), size_t(3));
        QVERIFY(in[2].DeleteFromServer);
        QVERIFY(home_->Ui().LastText().find("will now be deleted without fetching") != std::string::npos);
    }

private:
    // Created in init and reset in cleanup, after the windows are deleted.
    std::unique_ptr<cMainHome> home_;
};

QTEST_MAIN(RuleDialogsTest)
#include "RuleDialogsTest.moc"
