// What the window program says to the person: the questions asked before
// something is destroyed answer "No" to a bare Enter, the others keep their
// own default; a file or link the desktop cannot open gets an error box.

#include "ui/QtDesktopServices.h"
#include "ui/QtUserInterface.h"

#include "support/RecordingUI.h"
#include "support/TestHome.h"
#include "context/AppContext.h"

#include <QDialog>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class QuestionsTest : public QObject {
    Q_OBJECT
private slots:
    // Ask blocks in a modal box, so each case first schedules a zero-delay timer. Once the
    // dialog's own event loop runs, the timer presses Return in whatever modal widget is active.
    void destructiveQuestionsDefaultToNo()
    {
        cQtUserInterface ui;
        // The Warning icon marks a question as destructive: Return gives No with or without
        // Cancel. The Question icon keeps Yes.
        struct { eIcon icon; eButtons buttons; eAnswer enter; } rows[] = {
            {eIcon::Warning, eButtons::YesNo, eAnswer::No},
            {eIcon::Warning, eButtons::YesNoCancel, eAnswer::No},
            {eIcon::Question, eButtons::YesNo, eAnswer::Yes},
        };
        for (const auto& r : rows) {
            QTimer::singleShot(0, [] {
                if (QWidget* box = QApplication::activeModalWidget()) QTest::keyClick(box, Qt::Key_Return);
            });
            QCOMPARE(ui.Ask("Erase 'Box' and the 3 messages in it?", "Delete", r.buttons, r.icon), r.enter);
        }

        // The empty-trash box must carry the message in its informative text. Return there answers
        // no.
        QTimer::singleShot(0, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            QVERIFY(box->informativeText().contains("the 3 messages in the Trash"));
            QTest::keyClick(box, Qt::Key_Return);
        });
        // Starts true so the check below proves the call wrote false into it.
        bool dontAsk = true;
        QVERIFY(!ui.AskEmptyTrash("Are you certain you wish to permanently erase the 3 messages in the Trash?", dontAsk));
        QVERIFY(!dontAsk);
    }

    // The size stored under DeleteAttachsWnd is applied when the dialog opens, and the size at
    // close is written back even when the dialog is cancelled.
    void deleteAttachmentsWindowKeepsItsSize()
    {
        cTestHome home;
        App().Options->WriteInteger("DeleteAttachsWnd", "Width", 720);
        App().Options->WriteInteger("DeleteAttachsWnd", "Height", 380);
        cQtUserInterface ui;
        cDeleteAttachmentsRequest req;
        req.Paths = {"/tmp/a.pdf"};
        req.Selected = {true};
        QSize shown;
        QTimer::singleShot(0, [&] {
            QWidget* dlg = QApplication::activeModalWidget();
            QVERIFY(dlg);
            shown = dlg->size();
            // The new size differs from the stored one, so the values read back can only come from
            // this close.
            dlg->resize(740, 400);
            static_cast<QDialog*>(dlg)->reject();
        });
        QVERIFY(!ui.AskDeleteAttachments(req));
        QCOMPARE(shown, QSize(720, 380));
        QCOMPARE(App().Options->ReadInteger("DeleteAttachsWnd", "Width", 0), 740);
        QCOMPARE(App().Options->ReadInteger("DeleteAttachsWnd", "Height", 0), 400);
    }

    void openingWithoutAnOpenerSaysSo()
    {
        // No xdg-open to be found (and none in the offscreen platform).
        const QByteArray path = qgetenv("PATH");
        // PATH is saved first and put back at the end, because qputenv changes the environment for
        // the rest of the process.
        qputenv("PATH", "/nonexistent");
        cRecordingUI rec;
        // Routes the error box to the recorder. It is set back to null before rec goes out of
        // scope.
        SetUI(&rec);
        cQtDesktopServices desktop;
        desktop.OpenWithSystem("/tmp/report.pdf");
        // Polling while the event loop runs allows the error box to arrive after OpenWithSystem
        // returns.
        QTRY_COMPARE(rec.Count("message"), size_t(1));
        QVERIFY(rec.LastText().find("xdg-utils") != std::string::npos);
        QVERIFY(rec.LastText().find("'/tmp/report.pdf'") != std::string::npos);
        SetUI(nullptr);
        qputenv("PATH", path);
    }
};

QTEST_MAIN(QuestionsTest)
#include "QuestionsTest.moc"
