// The question after a data folder was changed in the options, answered by
// a script: each box that comes up is clicked with the next scripted answer
// (or Enter), and the texts are kept for the checks.

#include "ui/LocationChange.h"

#include "app/LocationMove.h"
#include "base/Files.h"
#include "context/AppContext.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <deque>
#include <sys/stat.h>

namespace {

// Answers the message boxes in turn; 0 presses Enter (the default button).
class cScriptedBoxes {
public:
    // The timer keeps polling for the active modal widget, so boxes opened by the code under test
    // are answered from inside their own event loop. When QM_SHOTS_DIR is set, it polls with no
    // delay.
    explicit cScriptedBoxes(std::deque<QMessageBox::StandardButton> answers) : answers_(std::move(answers))
    {
        timer_.setInterval(qEnvironmentVariableIsSet("QM_SHOTS_DIR") ? 0 : 20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    QStringList Texts;
    int ProgressSeen = 0;

private:
    // A progress dialog is photographed only the first time and never answered. A message box is
    // marked with the "answered" property, so a later tick cannot answer it again while it closes.
    void Poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* p = qobject_cast<QProgressDialog*>(w)) {
            if (ProgressSeen++ == 0) Shoot(p, "progress");
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || box->property("answered").toBool()) return;
        box->setProperty("answered", true);
        Texts << box->text() + "\n" + box->informativeText();
        Shoot(box, "box" + QString::number(Texts.size()));
        // Once the script has run out, NoButton is used, which presses Return and so takes the
        // box's default button.
        const auto answer = answers_.empty() ? QMessageBox::NoButton : answers_.front();
        if (!answers_.empty()) answers_.pop_front();
        if (answer == QMessageBox::NoButton) QTest::keyClick(box, Qt::Key_Return);
        else box->button(answer)->click();
    }
    // Pictures of the dialogs for a person to look at, when asked for.
    static void Shoot(QWidget* w, const QString& name)
    {
        const QString dir = qEnvironmentVariable("QM_SHOTS_DIR");
        if (!dir.isEmpty()) w->grab().save(dir + "/" + QTest::currentTestFunction() + "-" + name + ".png");
    }

    std::deque<QMessageBox::StandardButton> answers_;
    QTimer timer_;
};

// Puts two files into the mail folder, the second one 6 MiB, so that a move has something to count
// and to copy.
void FillMail()
{
    WriteTestFile(App().Loc.MailFolder + "Home/Inbox.idx", "index");
    WriteTestFile(App().Loc.MailFolder + "Home/Inbox.qmx", std::string(6 * 1024 * 1024, 'm'));
}

// The removal recorded for the old Mail folder; it is empty when none is pending.
std::string Pending() { return App().Options->ReadString("Locations", PendingRemovalKey("Mail"), ""); }

}  // namespace

class LocationChangeTest : public QObject {
    Q_OBJECT
private slots:
    void moveCopiesChecksAndRecordsTheRemoval()
    {
        cTestHome home;
        cTempDir other;
        FillMail();
        cScriptedBoxes boxes({QMessageBox::Yes, QMessageBox::Ok});
        // Yes starts the move and Ok closes the report. The first box counts the two files that
        // FillMail wrote.
        QVERIFY(ConfirmLocationChange(nullptr, "Mail", "$APPDIR/Mail", other / "Mail"));
        QCOMPARE(boxes.Texts.size(), 2);
        QVERIFY(boxes.Texts[0].contains("2 file(s)"));
        QVERIFY(boxes.Texts[1].contains("removed at the next start"));
        QCOMPARE(FileSizeOf(other / "Mail/Home/Inbox.qmx"), int64_t(6 * 1024 * 1024));
        // The old folder is only recorded for removal, and its files are still there afterwards.
        QCOMPARE(Pending(), App().Loc.MailFolder);
        QVERIFY(FileExists(App().Loc.MailFolder + "Home/Inbox.qmx"));
        // Writing the key itself is left to the options dialog.
        QVERIFY(!App().Options->ValueExists("Locations", "Mail"));
    }

    void answersOtherThanYesMoveNothing()
    {
        // mayStore is what ConfirmLocationChange returns: Enter and No accept the new folder
        // without moving anything, while Cancel refuses it.
        struct {
            QMessageBox::StandardButton answer;
            bool mayStore;
        } rows[] = {
            {QMessageBox::NoButton, true},  // Enter: "No", switch without moving
            {QMessageBox::No, true},
            {QMessageBox::Cancel, false},
        };
        for (const auto& r : rows) {
            cTestHome home;
            cTempDir other;
            FillMail();
            cScriptedBoxes boxes({r.answer});
            QCOMPARE(ConfirmLocationChange(nullptr, "Mail", App().Loc.MailFolder, other / "new/Mail"), r.mayStore);
            QCOMPARE(boxes.Texts.size(), 1);
            QVERIFY(!PathExists(other / "new/Mail/Home"));
            // An accepted folder is made at once (start-up makes one level only).
            QCOMPARE(DirectoryExists(other / "new/Mail"), r.mayStore);
            QVERIFY(Pending().empty());
        }
    }

    void fullTargetAsksBeforeSwitching()
    {
        cTestHome home;
        cTempDir other;
        FillMail();
        WriteTestFile(other / "Mail/x.idx", "x");
        {
            // Enter on the "already holds files" question declines the switch.
            cScriptedBoxes boxes({QMessageBox::NoButton});  // Enter keeps the folder
            QVERIFY(!ConfirmLocationChange(nullptr, "Mail", App().Loc.MailFolder, other / "Mail"));
            QVERIFY(boxes.Texts.value(0).contains("already holds files"));
        }
        // Answering Yes accepts the occupied folder, but the existing mail is still not copied
        // into it.
        cScriptedBoxes boxes({QMessageBox::Yes});
        QVERIFY(ConfirmLocationChange(nullptr, "Mail", App().Loc.MailFolder, other / "Mail"));
        QVERIFY(!PathExists(other / "Mail/Home"));
    }

    void refusalsAndFailuresKeepTheSetting()
    {
        cTestHome home;
        cTempDir other;
        FillMail();
        WriteTestFile(other / "plainfile", "x");
        {
            cScriptedBoxes boxes({QMessageBox::Ok});
            // A folder under a plain file cannot be made, so a single box reports it and the
            // setting is kept.
            QVERIFY(!ConfirmLocationChange(nullptr, "Mail", App().Loc.MailFolder, other / "plainfile/Mail"));
            QVERIFY(boxes.Texts.value(0).contains("cannot be written"));
        }
        // A named pipe in the source makes the move fail after Yes is answered. The target must
        // then be absent and no removal recorded.
        QVERIFY(::mkfifo((App().Loc.MailFolder + "zz.pipe").c_str(), 0600) == 0);
        cScriptedBoxes boxes({QMessageBox::Yes, QMessageBox::Ok});
        QVERIFY(!ConfirmLocationChange(nullptr, "Mail", App().Loc.MailFolder, other / "Mail"));
        QCOMPARE(boxes.Texts.size(), 2);
        QVERIFY(boxes.Texts[1].contains("could not be moved"));
        QVERIFY(!PathExists(other / "Mail"));
        QVERIFY(Pending().empty());
    }
};

QTEST_MAIN(LocationChangeTest)
#include "LocationChangeTest.moc"
