// The signature list and editor driven as a person would: adding (the first
// becomes the default, a name in another letter case is refused and the
// editor stays open), editing and in-place renaming (the default follows),
// a signature whose file is gone, deleting and the pop-up menu, and the main
// window's command.

#include "MainWindowFixture.h"
#include "TasksProgressFixture.h"

#include "base/Files.h"
#include "people/Signatures.h"
#include "ui/MainWindow.h"
#include "ui/SignatureWindows.h"

#include <QAbstractItemView>
#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Row captions from top to bottom, as the list shows them.
QStringList Rows(const TfrmSignatures& w)
{
    QStringList out;
    for (int i = 0; i < w.lstSignatures->count(); ++i) out << w.lstSignatures->item(i)->text();
    return out;
}

// Captions of the rows whose DefaultRole data is true; an empty list means no row is marked as the
// default.
QStringList Defaults(const TfrmSignatures& w)
{
    QStringList out;
    for (int i = 0; i < w.lstSignatures->count(); ++i)
        if (w.lstSignatures->item(i)->data(TfrmSignatures::DefaultRole).toBool())
            out << w.lstSignatures->item(i)->text();
    return out;
}

// Runs steps against each editor the list opens, in turn, while its modal
// loop runs; a step returning false leaves the editor open for the next.
void WithEditors(TfrmSignatures& w, std::vector<std::function<void(TfrmSignature&)>> steps, const std::function<void()>& open)
{
    // next indexes the step to run next; last is the editor the previous step ran on.
    size_t next = 0;
    TfrmSignature* last = nullptr;
    QTimer poll;
    // Fires every 20 ms inside the modal loop that open() enters, so steps run while the list's
    // editor is showing.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TfrmSignature* e = w.Editor();
        // Nothing to do until an editor is visible, or once every step has run.
        if (!e || !e->isVisible() || next >= steps.size()) return;
        if (e == last && QApplication::activeModalWidget() != e) return;  // a message box is up
        // A new editor, or the same one back in front after its message box has gone, takes the
        // next step; a step that leaves the editor open therefore hands the same editor to the
        // following step.
        last = e;
        steps[next++](*e);
    });
    poll.start(20);
    // open() returns only when the list's handling has ended, so afterwards every step must have
    // run; a lower count means some step never found an editor.
    open();
    QCOMPARE(next, steps.size());
}

std::string FileText(const std::string& name)
{
    std::vector<std::string> lines;
    if (!LoadSignature(name, lines)) return "<none>";
    std::string out;
    for (const std::string& l : lines) out += (out.empty() ? "" : "|") + l;
    return out;
}

}  // namespace

class SignatureWindowsTest : public QObject {
    Q_OBJECT
private slots:
    // Each test runs in a fresh test home, so signatures and the default from one test do not
    // reach the next.
    void init() { home_ = std::make_unique<cTestHome>(); }
    void cleanup() { home_.reset(); }

    void addingMakesTheFirstDefaultAndRefusesADuplicate()
    {
        TfrmSignatures w;
        QCOMPARE(w.windowTitle(), QString("Manage signatures"));
        QCOMPARE(w.lstSignatures->count(), 0);
        QVERIFY(!w.btnProperties->isEnabled());
        QVERIFY(!w.btnDelete->isEnabled());
        w.show();

        // OK needs both a non-blank name and some text: a name alone, or text with a name of
        // spaces, leaves it off.
        WithEditors(w, {[](TfrmSignature& e) {
            QCOMPARE(e.windowTitle(), QString("Create/Edit signature"));
            QVERIFY(!e.btnOK->isEnabled());
            QTest::keyClicks(e.edtName, "Work");
            QVERIFY(!e.btnOK->isEnabled());  // a name without text
            e.memSignature->setPlainText("Ann Brandt\nACME Ltd");
            QVERIFY(e.btnOK->isEnabled());
            e.edtName->setText("  ");
            QVERIFY(!e.btnOK->isEnabled());  // text without a name
            e.edtName->clear();
            QTest::keyClicks(e.edtName, "Work");
            Snapshot(&e, "signature-editor");
            QTest::mouseClick(e.btnOK, Qt::LeftButton);
        }},
                    [&] { QTest::mouseClick(w.btnAdd, Qt::LeftButton); });
        // The first signature becomes the default, and its text is stored one line per line typed.
        QCOMPARE(Rows(w), QStringList{"Work"});
        QCOMPARE(Defaults(w), QStringList{"Work"});
        QCOMPARE(FileText("Work"), std::string("Ann Brandt|ACME Ltd"));
        QVERIFY(w.btnProperties->isEnabled());

        // "WORK" is the same section: refused, the editor stays open on the
        // name; another name then goes through and the default stays.
        bool stayedOpen = false;
        WithEditors(w,
                    {[](TfrmSignature& e) {
                         e.edtName->setText("WORK");
                         e.memSignature->setPlainText("other");
                         QTest::mouseClick(e.btnOK, Qt::LeftButton);
                     },
                     [&](TfrmSignature& e) {
                         // Runs on the same editor once it is the active modal window again; a
                         // result other than Accepted with the name still "WORK" shows the refusal
                         // kept it open.
                         stayedOpen = e.result() != QDialog::Accepted && e.edtName->text() == "WORK";
                         // The surrounding spaces are dropped: the row reads "Home".
                         e.edtName->setText(" Home ");
                         QTest::mouseClick(e.btnOK, Qt::LeftButton);
                     }},
                    [&] { w.AddClick(); });
        QVERIFY(stayedOpen);
        // Exactly one message was shown, the duplicate warning, checked with its title and icon.
        auto shown = home_->Ui().Shown();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].Text, std::string("A signature with this name already exists!"));
        QCOMPARE(shown[0].Title, std::string("Duplicate name"));
        QCOMPARE(shown[0].Icon, eIcon::Warning);
        QCOMPARE(Rows(w), (QStringList{"Work", "Home"}));
        QCOMPARE(Defaults(w), QStringList{"Work"});
        QCOMPARE(w.lstSignatures->currentItem()->text(), QString("Home"));  // the new row is selected
        Snapshot(&w, "signature-list");

        // Cancel adds nothing.
        WithEditors(w, {[](TfrmSignature& e) {
            e.edtName->setText("Spare");
            e.memSignature->setPlainText("x");
            QTest::mouseClick(e.btnCancel, Qt::LeftButton);
        }},
                    [&] { w.AddClick(); });
        QCOMPARE(Rows(w), (QStringList{"Work", "Home"}));
    }

    void addingWhileThereIsNoDefaultMakesItTheDefault()
    {
        // Work exists but the default is cleared, so no row is marked when the list opens.
        AddSignature("Work", {"a"});
        SetDefaultSignature("");
        TfrmSignatures w;
        w.show();
        QCOMPARE(Defaults(w), QStringList{});
        WithEditors(w, {[](TfrmSignature& e) {
            e.edtName->setText("Home");
            e.memSignature->setPlainText("b");
            e.accept();
        }},
                    [&] { w.AddClick(); });
        // With no default set, the added signature takes it even though it is not the first.
        QCOMPARE(Defaults(w), QStringList{"Home"});
    }

    void propertiesRenamesTheDefaultInPlaceOfItsRow()
    {
        AddSignature("Work", {"Ann", "ACME"});
        AddSignature("Home", {"Ann"});
        // The path is kept to show that a rename rewrites the same file instead of making a new
        // one.
        const std::string file = SignatureFilePath("Work");
        TfrmSignatures w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.lstSignatures->currentRow(), 0);  // the first row is selected
        // The editor opens on Work's name and its lines joined by newlines.
        WithEditors(w, {[](TfrmSignature& e) {
            QCOMPARE(e.edtName->text(), QString("Work"));
            QCOMPARE(e.memSignature->toPlainText(), QString("Ann\nACME"));
            e.edtName->setText("Office");
            e.memSignature->setPlainText("Ann\nACME Ltd");
            QTest::mouseClick(e.btnOK, Qt::LeftButton);
        }},
                    [&] {
                        // The view takes a double click only on the row the
                        // first press went to.
                        QPoint at = w.lstSignatures->visualItemRect(w.lstSignatures->item(0)).center();
                        QTest::mousePress(w.lstSignatures->viewport(), Qt::LeftButton, {}, at);
                        QTest::mouseDClick(w.lstSignatures->viewport(), Qt::LeftButton, {}, at);
                    });
        // The renamed row stays first and keeps the default mark.
        QCOMPARE(Rows(w), (QStringList{"Office", "Home"}));
        QCOMPARE(Defaults(w), QStringList{"Office"});
        QCOMPARE(SignatureFilePath("Office"), file);  // the same file, rewritten
        QCOMPARE(FileText("Office"), std::string("Ann|ACME Ltd"));

        // Taking another signature's name would hide one of the two.
        w.lstSignatures->setCurrentRow(1);
        // "office" matches "Office" ignoring case, so OK is refused and the editor stays open; the
        // second step cancels it, leaving Home's name and file as they were.
        WithEditors(w,
                    {[](TfrmSignature& e) {
                         e.edtName->setText("office");
                         QTest::mouseClick(e.btnOK, Qt::LeftButton);
                     },
                     [](TfrmSignature& e) { QTest::mouseClick(e.btnCancel, Qt::LeftButton); }},
                    [&] { w.PropertiesClick(); });
        QCOMPARE(home_->Ui().LastText(), std::string("A signature with this name already exists!"));
        QCOMPARE(Rows(w), (QStringList{"Office", "Home"}));
        QCOMPARE(FileText("Home"), std::string("Ann"));
    }

    void aSignatureWithoutItsFileDoesNotOpen()
    {
        // The file behind Work is removed while its entry stays, so Properties has no text to
        // show.
        AddSignature("Work", {"Ann"});
        RemoveFile(SignatureFilePath("Work"));
        TfrmSignatures w;
        w.show();
        bool opened = false;
        // Checks at 200 ms whether an editor opened and rejects it if so, so the test cannot stay
        // stuck in its modal loop.
        QTimer::singleShot(200, [&] {
            if (w.Editor()) {
                opened = true;
                w.Editor()->reject();
            }
        });
        w.PropertiesClick();
        // The wait lets the timer above fire even when PropertiesClick returned at once.
        QTest::qWait(300);
        QVERIFY(!opened);
        // No message is shown either; the entry is skipped without a word.
        QCOMPARE(home_->Ui().Shown().size(), size_t(0));
    }

    void renamingInTheListMovesTheDefaultAndKeepsTheText()
    {
        AddSignature("Work", {"Ann"});
        AddSignature("Home", {"At home"});
        TfrmSignatures w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Edits a row in place as a person would: opens the view's item editor, replaces its text
        // and commits with Return.
        auto renameRow = [&](int row, const QString& name) {
            QListWidgetItem* it = w.lstSignatures->item(row);
            w.lstSignatures->setCurrentItem(it);
            w.lstSignatures->editItem(it);
            // The item editor is a QLineEdit created inside the viewport while the edit is open.
            auto* editor = w.lstSignatures->viewport()->findChild<QLineEdit*>();
            QVERIFY(editor);
            editor->selectAll();
            QTest::keyClicks(editor, name);
            QTest::keyClick(editor, Qt::Key_Return);
            // Gives the list time to handle the committed name before the checks below.
            QTest::qWait(50);
        };
        // Renaming the default in place moves the default to the new name and keeps the file's
        // text.
        renameRow(0, "Office");
        QCOMPARE(Rows(w), (QStringList{"Office", "Home"}));
        QCOMPARE(Defaults(w), QStringList{"Office"});
        QCOMPARE(FileText("Office"), std::string("Ann"));
        QCOMPARE(GetDefaultSignature(), std::string("Office"));

        renameRow(1, "OFFICE");  // taken: refused, the row gets its name back
        QCOMPARE(home_->Ui().LastText(), std::string("A signature with this name already exists!"));
        QCOMPARE(Rows(w), (QStringList{"Office", "Home"}));
        renameRow(1, "");  // a name is needed
        QCOMPARE(Rows(w), (QStringList{"Office", "Home"}));
        renameRow(0, "office");  // its own name in another case is its own
        QCOMPARE(Rows(w), (QStringList{"office", "Home"}));
        QCOMPARE(GetDefaultSignature(), std::string("office"));
    }

    void deletingAsksAndTheMenuSetsTheDefault()
    {
        AddSignature("Work", {"Ann"});
        AddSignature("Home", {"At home"});
        const std::string file = SignatureFilePath("Work");
        TfrmSignatures w;
        w.show();
        QStringList captions;
        // The pop-up menu's captions in order; the first action is triggered below to set the
        // default.
        for (QAction* a : w.popSignatures->actions()) captions << a->text();
        QCOMPARE(captions, (QStringList{"&Set as the default signature", "&Properties", "&Delete", "&New..."}));

        w.lstSignatures->setCurrentRow(1);
        w.popSignatures->actions()[0]->trigger();
        QCOMPARE(Defaults(w), QStringList{"Home"});
        QCOMPARE(GetDefaultSignature(), std::string("Home"));

        // No keeps it; Yes removes the file and the row.
        w.lstSignatures->setCurrentRow(0);
        // This click is not answered Yes, so nothing is deleted; the question is recorded with its
        // title and icon.
        QTest::mouseClick(w.btnDelete, Qt::LeftButton);
        auto shown = home_->Ui().Shown();
        QCOMPARE(shown.back().Text, std::string("Are you certain you wish to delete this signature?"));
        QCOMPARE(shown.back().Title, std::string("Confirmation"));
        QCOMPARE(shown.back().Icon, eIcon::Question);
        QCOMPARE(Rows(w), (QStringList{"Work", "Home"}));
        home_->Ui().QueueAnswer(eAnswer::Yes);
        QTest::mouseClick(w.btnDelete, Qt::LeftButton);
        QCOMPARE(Rows(w), QStringList{"Home"});
        // A confirmed delete removes the signature's file too, and the default, Home, is
        // untouched.
        QVERIFY(!FileExists(file));
        QCOMPARE(GetDefaultSignature(), std::string("Home"));

        // Deleting the default leaves none.
        home_->Ui().QueueAnswer(eAnswer::Yes);
        w.DeleteClick();
        QCOMPARE(w.lstSignatures->count(), 0);
        QCOMPARE(GetDefaultSignature(), std::string());
        // With the list empty, Properties and Delete are disabled again.
        QVERIFY(!w.btnProperties->isEnabled());
        QVERIFY(!w.btnDelete->isEnabled());
    }

private:
    // Created in init and dropped in cleanup.
    std::unique_ptr<cTestHome> home_;
};

// The main window's command opens the list (its own test object: the main
// window needs its own home).
class SignatureCommandTest : public QObject {
    Q_OBJECT
private slots:
    void theMainWindowCommandOpensTheList()
    {
        cMainHome home;
        AddSignature("Work", {"Ann"});
        TfrmMain w;
        QString seen;
        QTimer poll;
        // The manager runs modally from the action; the poll finds it, records its title and rows
        // as "Manage signatures:Work", and accepts it so the trigger returns.
        connect(&poll, &QTimer::timeout, [&] {
            if (auto* d = qobject_cast<TfrmSignatures*>(QApplication::activeModalWidget())) {
                seen = d->windowTitle() + ":" + Rows(*d).join(",");
                d->accept();
            }
        });
        poll.start(20);
        w.Action("mnuConfigure_ManageSignatures")->trigger();
        QCOMPARE(seen, QString("Manage signatures:Work"));
    }
};

int main(int argc, char** argv)
{
    // Both test objects run under one QApplication; their statuses are OR-ed so any failure gives
    // a nonzero exit, and each object lives in its own block so it is destroyed before the next
    // runs.
    QApplication app(argc, argv);
    // The icon theme is set once here for both test objects.
    SetUpIconTheme();
    int status = 0;
    {
        SignatureWindowsTest t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        SignatureCommandTest t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "SignatureWindowsTest.moc"
