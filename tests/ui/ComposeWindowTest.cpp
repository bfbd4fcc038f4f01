// The composition window driven as a person would: replies with quotes and
// signatures, storing and sending later, continuing, redirecting, address
// completion, the close question, attachments and dropped files, and the
// spell checker's live underlining.

#include "context/AppContext.h"
#include "context/Options.h"
#include "people/Account.h"
#include "people/Contacts.h"
#include "people/Signatures.h"
#include "platform/SpellChecker.h"
#include "store/FolderTree.h"
#include "store/Mailbox.h"
#include "store/Registry.h"
#include "support/TestHome.h"
#include "ui/LiteStatusBar.h"
#include "ui/Persistence.h"
#include "ui/compose/ComposeWindow.h"
#include "ui/compose/Composer.h"
#include "ui/compose/RedirectDialog.h"
#include "ui/compose/SpellHighlighter.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

namespace {

// Runs fn on the next modal dialog that opens.
void OnNextModal(std::function<void(QWidget*)> fn)
{
    // A modal dialog's exec() blocks the caller, so this helper cannot wait for a signal. Instead
    // a parentless timer polls every 20 ms, and its ticks run inside the dialog's own event loop.
    // The timer stops and schedules its own deletion before calling fn, so fn runs at most once. A
    // handler may therefore queue another OnNextModal for a box that its own dialog opens, as the
    // spell-check test does.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        // activeModalWidget gives the topmost modal widget, so a handler queued from inside a
        // dialog sees the box that dialog opens, not the dialog itself.
        if (QWidget* w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            fn(w);
        }
    });
    timer->start();
}

// Expects a QMessageBox and clicks the given standard button, which closes the box with that
// button's result.
void ClickButton(QWidget* box, QMessageBox::StandardButton which)
{
    auto* mb = qobject_cast<QMessageBox*>(box);
    QVERIFY(mb);
    mb->button(which)->click();
}

// Gives one entry per paragraph (QTextBlock), so an empty line appears as an empty string and
// quote and signature layout can be compared by position.
QStringList Blocks(QTextEdit* e)
{
    QStringList out;
    for (QTextBlock b = e->document()->begin(); b.isValid(); b = b.next()) out << b.text();
    return out;
}

// A cursor at a block's start reports the format of the character before it. Moving Right one step
// makes it report the block's first character, whose foreground colour is the quote or signature
// colour under test.
QColor ColourOf(QTextEdit* e, int block)
{
    QTextBlock b = e->document()->findBlockByNumber(block);
    QTextCursor c(b);
    c.movePosition(QTextCursor::Right);
    return c.charFormat().foreground().color();
}

}  // namespace

class ComposeWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Each test gets a fresh home, a "Work" account whose address is the own address, the folder
    // tree, and one stored message in Work/Inbox. source_ keeps its reference "Work/Inbox/<PK>"
    // for the reply and redirect tests.
    void init()
    {
        home_ = std::make_unique<cTestHome>();
        cAccountSettings s;
        s.Name = "Ann Author";
        s.Email = "ann@work.org";
        QVERIFY(SaveAccountSettings("Work", s));
        tree_.BuildFolderTree();
        cMessage m(true);
        m.SetFrom("Bob <bob@x.org>");
        m.SetFromAddress("bob@x.org");
        // Reply-To differs from From so the reply test shows which one fills To. Cc holds the own
        // address beside another so that reply-all has something to drop.
        m.SetReplyTo("Team <team@x.org>");
        m.SetTo("ann@work.org");
        m.SetCc("carl@y.org, ann@work.org");
        m.SetSubject("Re: hello");
        m.SetAccount("Work");
        m.Date = 46001.625;
        m.HeaderLines() = {"From: Bob <bob@x.org>", "To: ann@work.org", "Subject: Re: hello"};
        m.BodyLines() = {"first line", "> earlier words"};
        cMailboxHandle h = nullptr;
        // h comes from GetMailboxForFile and is handed back by DereferenceMailbox below. PK is
        // read only after AddMessage, so it holds the key the message was stored under.
        QVERIFY(GetMailboxForFile(Node("Work/Inbox")->Info.Path, h));
        QVERIFY(h->AddMessage(m, true));
        source_ = "Work/Inbox/" + std::to_string(m.PK);
        DereferenceMailbox(h);
    }
    void cleanup()
    {
        // Every parentless top-level window left by a test is closed here. Composers are marked
        // unmodified first so deleting them raises no save question. QPointer turns null for any
        // window already deleted along with an earlier one, and deleting null does nothing.
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!w->parent()) windows << w;
        for (const QPointer<QWidget>& w : windows)
            if (auto* c = qobject_cast<TfrmCompose*>(w.data())) c->SetModified(false);
        for (const QPointer<QWidget>& w : windows) delete w.data();
        // Mailboxes are closed and the tree cleared before the test home they live in is removed.
        CloseAllMailboxes();
        tree_.Clear();
        home_.reset();
    }

    void replyQuotesWithIntroColoursAndSignature()
    {
        QVERIFY(AddSignature("Sig", {"-- ", "Ann"}));
        cComposeParams p;
        p.Mode = eComposeMode::Reply;
        p.MessageRef = source_;
        TfrmCompose* w = ComposeMessage(tree_, p);
        QVERIFY(w);
        // The source subject already begins with "Re:", and the expected reply subject is "Re:[2]
        // hello", not a second prefix. The window title follows the subject.
        QCOMPARE(w->findChild<QLineEdit*>("edtSubject")->text(), QString("Re:[2] hello"));
        QCOMPARE(w->windowTitle(), QString("Re:[2] hello"));
        QCOMPARE(w->findChild<QLineEdit*>("edtTo")->text(), QString("Team <team@x.org>"));  // Reply-To wins
        QCOMPARE(w->findChild<QLineEdit*>("edtFrom")->text(), QString("Ann Author <ann@work.org>"));
        const QStringList blocks = Blocks(w->Editor());
        // The intro line names the sender and then the date. Only its start is compared because
        // the date text is formatted at run time.
        QVERIFY2(blocks.value(0).startsWith(" Bob <bob@x.org> wrote on "), qPrintable(blocks.value(0)));
        // Expected layout: intro, a blank line, and each body line with one more "> " level. So ">
        // earlier words" becomes "> > earlier words". Three blank lines follow, then the signature
        // from block 7.
        QCOMPARE(blocks.mid(1, 8), (QStringList{"", "> first line", "> > earlier words", "", "", "", "-- ", "Ann"}));
        // Block 2 has one quote level and block 3 has two, so they take the single and double
        // quote colours. The option defaults are expected since no colour was set.
        QCOMPARE(ColourOf(w->Editor(), 2), ColourFromInt(opt::SingleQuoteColour.Default));
        QCOMPARE(ColourOf(w->Editor(), 3), ColourFromInt(opt::DoubleQuoteColour.Default));
        QCOMPARE(ColourOf(w->Editor(), 7), ColourFromInt(opt::SignatureColour.Default));
        // The cursor lands on block 5, the middle of the three blank lines between the quote
        // (ending at block 3) and the signature (starting at block 7).
        QCOMPARE(w->Editor()->textCursor().blockNumber(), 5);  // below the quote, above the signature
        // Filling in the reply does not count as an edit, so closing it right away would not ask
        // to save.
        QVERIFY(!w->IsModified());
        ShotIfAsked(w, "reply-quote-signature");

        // Reply all: the Reply-To in To, the other recipients in CC without the own address.
        p.Flags = cfReplyToAll;
        TfrmCompose* all = ComposeMessage(tree_, p);
        QVERIFY(all);
        QCOMPARE(all->findChild<QLineEdit*>("edtCC")->text(), QString("carl@y.org"));
    }

    void saveTwiceThenSendLaterKeepsOneCopy()
    {
        // Default params: the new message takes the account Work, the only one set up in init.
        TfrmCompose* w = ComposeMessage(tree_, {});
        QVERIFY(w);
        QPointer<TfrmCompose> guard(w);
        QCOMPARE(w->SelectedAccount(), std::string("Work"));
        // A window that is not shown may have no focus widget at all, so either state is accepted.
        QVERIFY(w->findChild<QLineEdit*>("edtTo")->hasFocus() || !QApplication::focusWidget());
        // Send now with no recipient: told, nothing stored.
        w->Action("mnuFile_SendNow")->trigger();
        // The refusal is recorded by the test home's Ui rather than shown as a dialog. The guard
        // shows the window stays open.
        QCOMPARE(home_->Ui().LastText(), std::string("You must specify the recipient!"));
        QVERIFY(guard);
        QCOMPARE(Count("Work/Unsent"), 0);

        QTest::keyClicks(w->findChild<QLineEdit*>("edtTo"), "bob@x.org");
        QTest::keyClicks(w->findChild<QLineEdit*>("edtSubject"), "plan");
        QTest::keyClicks(w->Editor(), "one");
        QVERIFY(w->IsModified());
        // Saving clears the modified flag. The second save after more typing must update the same
        // stored draft, so Unfinished still holds exactly one message.
        w->Action("mnuFile_Save")->trigger();
        QVERIFY(!w->IsModified());
        QTest::keyClicks(w->Editor(), " two");
        w->Action("mnuFile_Save")->trigger();
        QCOMPARE(Count("Work/Unfinished"), 1);
        // Send later moves the draft out of Unfinished into Unsent. It also closes the window, and
        // because that close is deferred QTRY is needed. The stored body joins both typed parts
        // into "one two".
        w->Action("mnuFile_SendLater")->trigger();
        QTRY_VERIFY(!guard);
        QCOMPARE(Count("Work/Unfinished"), 0);
        QCOMPARE(Count("Work/Unsent"), 1);
        cMessage m;
        QVERIFY(FirstMessage("Work/Unsent", m));
        QCOMPARE(QString::fromStdString(m.BodyLines().at(0)), QString("one two"));
        QCOMPARE(m.Subject(), std::string_view("plan"));
    }

    void continueEditingAndEditAsNew()
    {
        TfrmCompose* w = ComposeMessage(tree_, {});
        w->findChild<QLineEdit*>("edtTo")->setText("bob@x.org");
        w->SetPriority(prHigh);
        // Save stores the draft in Work/Unfinished. StoredRef names it so it can be reopened after
        // the window is deleted.
        w->Save();
        const std::string ref = w->CurrentDraft().StoredRef();
        delete w;
        // With false, the stored draft itself is reopened. Priority comes back in three places:
        // the Priority() value, the checked menu item and the toolbar combo.
        TfrmCompose* again = ContinueEditing(tree_, ref, false);
        QVERIFY(again);
        QCOMPARE(again->Priority(), (int)prHigh);
        QVERIFY(again->Action("mnuTools_Priority_High")->isChecked());
        QCOMPARE(again->findChild<QComboBox*>("tbPriority")->currentText(), QString("High"));
        // With true, the draft opens as a new message. Saving it adds a second draft instead of
        // overwriting the first, so Unfinished holds 2.
        TfrmCompose* copy = ContinueEditing(tree_, ref, true);
        copy->Save();
        QCOMPARE(Count("Work/Unfinished"), 2);
    }

    void redirectPutsACopyIntoUnsent()
    {
        // The redirect dialog is modal, so its handler must be queued before RedirectMessage runs.
        // Put-in-unsent starts disabled and the send buttons become enabled once an address is
        // typed.
        OnNextModal([](QWidget* w) {
            auto* dlg = qobject_cast<TfrmRedirectEmail*>(w);
            QVERIFY(dlg);
            QVERIFY(!dlg->PutInUnsentButton()->isEnabled());
            dlg->AddressField()->setText("dora@q.org");
            QVERIFY(dlg->SendNowButton()->isEnabled());
            dlg->PutInUnsentButton()->click();
        });
        // The copy put into Unsent carries only the new address: To is replaced, Cc is emptied,
        // and the second raw header line is rewritten to match.
        QVERIFY(RedirectMessage(tree_, source_, nullptr));
        cMessage m;
        QVERIFY(FirstMessage("Work/Unsent", m));
        QCOMPARE(m.To(), std::string_view("dora@q.org"));
        QCOMPARE(m.Cc(), std::string_view(""));
        QCOMPARE(m.HeaderLines().at(1), std::string("To: dora@q.org"));
    }

    void addressCompletionWaitsAndSkipsNavigationKeys()
    {
        cContact ann;
        ann.Name = "Ann";
        ann.Email = "ann@a.org";
        // One contact in the main group gives completion a single candidate for "a".
        QVERIFY(AddContact(GroupFile(kMainGroup), ann));
        TfrmCompose* w = ComposeMessage(tree_, {});
        w->show();
        // Focus and key handling on the To field need the window shown and active.
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto* to = w->findChild<QLineEdit*>("edtTo");
        to->setFocus();
        // Each key restarts a 250 ms timer and leaves the text alone until it fires. Only the last
        // comma-separated piece, "a", is completed.
        QTest::keyClicks(to, "x@y.org, a");
        QVERIFY(w->CompletionTimer()->isActive());
        QCOMPARE(w->CompletionTimer()->interval(), 250);
        QCOMPARE(to->text(), QString("x@y.org, a"));  // nothing before the pause
        // After the pause the last piece becomes the contact's address, and the list is rejoined
        // without the space after the comma. The completed part after the typed "a" is selected,
        // so typing on replaces it.
        QTRY_COMPARE(to->text(), QString("x@y.org,ann@a.org"));
        QCOMPARE(to->selectedText(), QString("nn@a.org"));
        // An arrow key does not start the completion timer. With the AutoComplete menu item
        // unchecked, a letter does not start it either.
        QTest::keyClick(to, Qt::Key_Left);
        QVERIFY(!w->CompletionTimer()->isActive());
        w->Action("mnuTools_AutoComplete")->setChecked(false);
        QTest::keyClick(to, Qt::Key_B);
        QVERIFY(!w->CompletionTimer()->isActive());
    }

    void closeQuestionCancelsOrDiscards()
    {
        TfrmCompose* w = ComposeMessage(tree_, {});
        QPointer<TfrmCompose> guard(w);
        w->show();
        QTest::keyClicks(w->Editor(), "draft");
        // Cancel on the save question makes close() return false, and the guard shows the window
        // still exists.
        OnNextModal([](QWidget* box) {
            QCOMPARE(qobject_cast<QMessageBox*>(box)->text(),
                     QString("The message has been modified, would you like to save?"));
            ClickButton(box, QMessageBox::Cancel);
        });
        QVERIFY(!w->close());
        QVERIFY(guard);
        // Answering No closes without storing anything. The window is deleted later, and
        // Unfinished stays empty.
        OnNextModal([](QWidget* box) { ClickButton(box, QMessageBox::No); });
        w->close();
        QTRY_VERIFY(!guard);
        QCOMPARE(Count("Work/Unfinished"), 0);
    }

    void attachmentsAddedRemovedAndDropped()
    {
        // home_->operator/ builds a path inside the test home, so the dropped files live there.
        WriteTestFile(home_->operator/("a.bin"), "a");
        WriteTestFile(home_->operator/("b.txt"), "b");
        TfrmCompose* w = ComposeMessage(tree_, {});
        w->show();
        QListWidget* list = w->Attachments();
        // The attachment list stays hidden until something is attached.
        QVERIFY(!list->isVisible());
        // Three URLs are dropped but only the two local files are attached; the web URL is left
        // out. So the count is 2, and each item shows just its file name.
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(home_->operator/("a.bin"))),
                       QUrl::fromLocalFile(QString::fromStdString(home_->operator/("b.txt"))),
                       QUrl("https://example.org/x")});
        // Both the enter and drop events are sent straight to the window. The enter event must
        // come back accepted for the window to take drops.
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &drop);
        QCOMPARE(list->count(), 2);
        QVERIFY(list->isVisible());
        QCOMPARE(list->item(1)->text(), QString("b.txt"));
        // Adding attachments marks the message modified.
        QVERIFY(w->IsModified());
        ShotIfAsked(w, "attachments");
        // Removing the selected first item leaves only b.txt's full path. Delete on the focused
        // list then removes the last one, and the empty list hides again.
        list->item(0)->setSelected(true);
        w->RemoveSelectedAttachments();
        QCOMPARE(w->AttachmentPaths(), QStringList{QString::fromStdString(home_->operator/("b.txt"))});
        list->item(0)->setSelected(true);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(list->count(), 0);
        QVERIFY(!list->isVisible());
        delete mime;
    }

    void menusInsertsAndViewSettings()
    {
        TfrmCompose* w = ComposeMessage(tree_, {});
        // With no signatures the menu holds three actions: a disabled placeholder at index 0 and
        // the manage item at index 2.
        QList<QAction*> sig = w->SignatureMenu()->actions();
        QCOMPARE(sig.size(), 3);
        QCOMPARE(sig[0]->text(), QString("(no signatures present)"));
        QVERIFY(!sig[0]->isEnabled());
        QCOMPARE(sig[2]->text(), QString("&Manage signatures..."));
        QVERIFY(AddSignature("Work", {"Ann at work"}));
        // The menu is rebuilt by hand after adding a signature. The new signature takes the first
        // slot, and triggering it inserts its text into the still empty editor.
        w->RebuildSignatureMenu();
        QCOMPARE(w->SignatureMenu()->actions()[0]->text(), QString("Work"));
        w->SignatureMenu()->actions()[0]->trigger();
        QCOMPARE(Blocks(w->Editor()).value(0), QString("Ann at work"));

        // Paste quoted prefixes each clipboard line with "> ". The expected result puts both
        // quoted lines after the signature line, even with the cursor moved to the start.
        QApplication::clipboard()->setText("line1\nline2");
        w->Editor()->moveCursor(QTextCursor::Start);
        w->Action("mnuEdit_PasteQuoted")->trigger();
        QCOMPARE(Blocks(w->Editor()).mid(0, 3), (QStringList{"Ann at work", "> line1", "> line2"}));

        // Hiding CC is remembered. A composer opened afterwards starts with the item unchecked and
        // the field hidden. SetModified(false) keeps close() from asking to save.
        w->Action("mnuView_CC")->trigger();
        QVERIFY(!w->findChild<QLineEdit*>("edtCC")->isVisibleTo(w));
        w->SetModified(false);
        w->close();
        TfrmCompose* next = ComposeMessage(tree_, {});
        QVERIFY(!next->Action("mnuView_CC")->isChecked());
        QVERIFY(!next->findChild<QLineEdit*>("edtCC")->isVisibleTo(next));
        // The status bar: five panels, the position in the fifth.
        QCOMPARE(next->StatusBar()->PanelCount(), 5);
        QCOMPARE(next->StatusBar()->GetPanel(2)->Text, QString("~~n OVR"));
        QVERIFY(next->StatusBar()->GetPanel(4)->Text.startsWith("~~b 1~~n:~~b1~~n,"));
    }

    void liveSpellingUnderlinesAndSpellCheckNeedsADictionary()
    {
        {
            // Before any dictionary is active, spell check is disabled. This first window is
            // deleted so the next one is built after the settings are saved.
            TfrmCompose* w = ComposeMessage(tree_, {});
            QVERIFY(!w->Action("mnuTools_SpellCheck")->isEnabled());
            delete w;
        }
        cSpellChecker sc;
        sc.SetActive({"en_US"});
        // Saving an active dictionary list to the spelling file enables the command for windows
        // created afterwards.
        QVERIFY(sc.SaveSettings(App().Loc.SpellingFile));
        TfrmCompose* w = ComposeMessage(tree_, {});
        QVERIFY(w->Action("mnuTools_SpellCheck")->isEnabled());
        w->findChild<QLineEdit*>("edtTo")->setText("bob@x.org");
        w->findChild<QLineEdit*>("edtSubject")->setText("Spelling");
        // Turning live spelling on creates the highlighter. The two appended lines fill blocks 0
        // and 1 of the empty editor.
        w->Action("mnuView_LiveSpelling")->trigger();
        QVERIFY(w->Highlighter());
        w->AppendLines({"This sentense has a mistake.", "> qouted linne stays plain"});
        // Collects the text of each format range in a block's layout that carries the spell-check
        // underline style, which is what the highlighter marked.
        auto underlined = [&](int block) {
            QStringList words;
            QTextBlock b = w->Editor()->document()->findBlockByNumber(block);
            for (const auto& r : b.layout()->formats())
                if (r.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline) words << b.text().mid(r.start, r.length);
            return words;
        };
        QCOMPARE(underlined(0), QStringList{"sentense"});
        // The quoted line keeps its misspellings unmarked because quotes are not checked.
        QCOMPARE(underlined(1), QStringList{});
        w->show();
        ShotIfAsked(w, "live-spelling");

        // The dialog check offers the misspelt word, changes it to the first
        // suggestion and ends with its message; the quoted line is skipped.
        QString offered;
        // The spell dialog is modal, and its closing message is another modal opened from inside
        // it. So a second OnNextModal is queued within the first handler before Change is clicked.
        OnNextModal([&](QWidget* dlg) {
            offered = dlg->findChild<QLabel*>("lblWord")->text();
            dlg->findChild<QLineEdit*>("edtChangeTo")->setText("sentence");
            OnNextModal([](QWidget* box) { ClickButton(box, QMessageBox::Ok); });
            dlg->findChild<QPushButton*>("btnChange")->click();
        });
        w->Action("mnuTools_SpellCheck")->trigger();
        QCOMPARE(offered, QString("Not in the dictionary: sentense"));
        QCOMPARE(Blocks(w->Editor()).mid(0, 2), (QStringList{"This sentence has a mistake.", "> qouted linne stays plain"}));
        // After the change, the highlighter checks block 0 again and underlines nothing.
        QCOMPARE(underlined(0), QStringList{});
    }

    void newMessageScreenshot()
    {
        QVERIFY(AddSignature("Sig", {"Ann Author", "ACME"}));
        cComposeParams p;
        // These flags make the composer take To and Subject from the params. With a signature
        // present, a new message starts with two blank lines above it and the cursor in block 0.
        p.Flags = cfToGiven | cfSubjectGiven;
        p.To = "Bob <bob@x.org>";
        p.Subject = "Lunch on Friday?";
        TfrmCompose* w = ComposeMessage(tree_, p);
        QVERIFY(w);
        QCOMPARE(Blocks(w->Editor()).mid(0, 3), (QStringList{"", "", "Ann Author"}));
        QCOMPARE(w->Editor()->textCursor().blockNumber(), 0);
        ShotIfAsked(w, "new-message");
    }

private:
    // Resolves a slash-separated folder path such as "Work/Unsent" in the test's tree.
    cFolderNode* Node(const std::string& path) { return ResolveNodePath(tree_, path); }
    // Loads the mailbox file afresh on each call, so it sees what the composer wrote. It returns
    // -1 when loading fails, which is distinct from an empty mailbox (0).
    int Count(const std::string& path)
    {
        cMailbox box;
        return box.LoadFile(Node(path)->Info.Path) ? box.Count() : -1;
    }
    // Returns false if loading fails, the mailbox is empty, or the first message cannot be read.
    // Otherwise m holds the message at index 0.
    bool FirstMessage(const std::string& path, cMessage& m)
    {
        cMailbox box;
        return box.LoadFile(Node(path)->Info.Path) && box.Count() > 0 && box.GetFullMessage(box.GetPKByIndex(0), m);
    }
    // Saves a picture of the window when QM_SCREENSHOTS names a folder.
    static void ShotIfAsked(QWidget* w, const char* name)
    {
        // Without the variable this does nothing, so normal runs neither show nor resize windows.
        // With it, the window is resized, shown and given 50 ms to paint before the grab.
        const QByteArray dir = qgetenv("QM_SCREENSHOTS");
        if (dir.isEmpty()) return;
        w->resize(760, 560);
        w->show();
        QTest::qWait(50);
        w->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    }

    // Recreated for each test in init and released last in cleanup, after the mailboxes and tree
    // that point into it.
    std::unique_ptr<cTestHome> home_;
    cFolderTree tree_;
    // The reference of the message stored in init, used as the source for reply and redirect.
    std::string source_;
};

QTEST_MAIN(ComposeWindowTest)
#include "ComposeWindowTest.moc"
