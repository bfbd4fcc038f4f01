// The signature windows over the real store: adding (the first becomes the
// default, a name in use in any letter case is refused), editing and
// renaming (the default follows), deleting, a signature whose file is gone,
// and the way in from the main window.

#include "MainWindowFixture.h"

#include "people/Signatures.h"
#include "ui/IconTheme.h"
#include "ui/MainWindow.h"
#include "ui/SignatureDialogs.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// With QM_SCREENSHOT_DIR set, a picture of the window for a person to look at.
void Snapshot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("QM_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    w->show();
    QTest::qWait(300);
    w->grab().save(dir + "/" + name + ".png");
}

// An editor run that types name and text and presses OK (when it may).
std::function<bool(TfrmSignature&)> Type(const QString& name, const QString& text)
{
    return [name, text](TfrmSignature& e) {
        e.edtName->setText(name);
        e.memSignature->setPlainText(text);
        if (!e.btnOK->isEnabled()) return false;
        e.accept();
        return e.result() == QDialog::Accepted;
    };
}

QStringList Rows(const TfrmSignatures& w)
{
    QStringList out;
    for (int i = 0; i < w.lstSignatures->count(); ++i) out << w.lstSignatures->item(i)->text();
    return out;
}

}  // namespace

class SignatureDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetUpIconTheme(); }

    void addingEditingRenamingAndDeleting()
    {
        cTestHome home;
        TfrmSignatures w;
        QCOMPARE(w.windowTitle(), QString("Manage signatures"));
        QVERIFY(!w.btnProperties->isEnabled() && !w.btnDelete->isEnabled());

        w.RunEditor = Type("Work", "Ann Example\nExample Ltd");
        w.AddClick();
        QCOMPARE(Rows(w), QStringList{"Work"});
        QCOMPARE(GetDefaultSignature(), std::string("Work"));  // the first one is the default
        QVERIFY(w.lstSignatures->item(0)->font().bold());
        QVERIFY(w.btnProperties->isEnabled() && w.btnDelete->isEnabled());
        w.RunEditor = Type("Home", "Ann");
        w.AddClick();
        QCOMPARE(Rows(w), (QStringList{"Work", "Home"}));
        QCOMPARE(GetDefaultSignature(), std::string("Work"));
        QCOMPARE(w.SelectedName(), QString("Home"));

        // A name in use, in other letters: refused, and the list stays.
        w.RunEditor = Type("WORK", "other");
        w.AddClick();
        QCOMPARE(home.Ui().LastText(), std::string("A signature with this name already exists!"));
        QCOMPARE(Rows(w), (QStringList{"Work", "Home"}));

        // Editing the default under a new name: it stays the default, and
        // the text goes into its own file.
        const std::string file = SignatureFilePath("Work");
        w.lstSignatures->setCurrentRow(0);
        QString shownText;
        w.RunEditor = [&](TfrmSignature& e) {
            shownText = e.memSignature->toPlainText();
            return Type("Office", "Ann Example\nOffice")(e);
        };
        w.PropertiesClick();
        QCOMPARE(shownText, QString("Ann Example\nExample Ltd"));
        QCOMPARE(Rows(w), (QStringList{"Office", "Home"}));
        QCOMPARE(GetDefaultSignature(), std::string("Office"));
        QCOMPARE(SignatureFilePath("Office"), file);
        QCOMPARE(ReadTestFile(file).substr(0, 11), std::string("Ann Example"));

        // Renamed in place: the default follows, the text stays.
        w.lstSignatures->item(0)->setText("Desk");
        QTRY_COMPARE(Rows(w), (QStringList{"Desk", "Home"}));
        QApplication::processEvents();  // the list is read again once the edit has ended
        QCOMPARE(GetDefaultSignature(), std::string("Desk"));
        QCOMPARE(SignatureFilePath("Desk"), file);

        w.lstSignatures->setCurrentRow(1);
        w.SetDefaultClick();
        QCOMPARE(GetDefaultSignature(), std::string("Home"));
        Snapshot(&w, "signatures-manage");

        // Deleting the default leaves none.
        home.Ui().QueueAnswer(eAnswer::Yes);
        w.DeleteClick();
        QCOMPARE(Rows(w), QStringList{"Desk"});
        QCOMPARE(GetDefaultSignature(), std::string());
        home.Ui().QueueAnswer(eAnswer::No);
        w.DeleteClick();
        QCOMPARE(Rows(w), QStringList{"Desk"});
    }

    void editorOkNeedsNameAndTextAndKeepsItsSize()
    {
        cTestHome home;
        App().Options->WriteInteger("SignatureEditor", "Width", 500);
        App().Options->WriteInteger("SignatureEditor", "Height", 300);
        {
            TfrmSignature e({}, {}, true);
            QCOMPARE(e.windowTitle(), QString("Create/Edit signature"));
            QCOMPARE(e.size(), QSize(500, 300));
            QVERIFY(!e.btnOK->isEnabled());
            e.edtName->setText("  ");
            e.memSignature->setPlainText("x");
            QVERIFY(!e.btnOK->isEnabled());
            e.edtName->setText("Name");
            QVERIFY(e.btnOK->isEnabled());
            // A name that would end its section line is not a name.
            e.edtName->setText("a]\n[b");
            e.accept();
            QCOMPARE(e.result(), int(QDialog::Rejected));
            e.edtName->setText("Short");
            e.memSignature->setPlainText("-- \nAnn");
            Snapshot(&e, "signature-editor");
            e.resize(520, 330);
        }
        QCOMPARE(App().Options->ReadInteger("SignatureEditor", "Width", 0), 520);
    }

    void signatureWhoseFileIsGoneIsNotOpened()
    {
        cTestHome home;
        QVERIFY(AddSignature("Lost", {"text"}));
        RemoveFile(SignatureFilePath("Lost"));
        TfrmSignatures w;
        bool opened = false;
        w.RunEditor = [&](TfrmSignature&) { return opened = true; };
        w.PropertiesClick();
        QVERIFY(!opened);
    }

    void mainWindowOpensTheManager()
    {
        cMainHome home;
        TfrmMain main;
        bool shown = false;
        QTimer::singleShot(0, [&] {
            if (auto* d = qobject_cast<TfrmSignatures*>(QApplication::activeModalWidget())) {
                shown = true;
                d->reject();
            }
        });
        main.Action("mnuConfigure_ManageSignatures")->trigger();
        QVERIFY(shown);
    }
};

QTEST_MAIN(SignatureDialogsTest)
#include "SignatureDialogsTest.moc"
