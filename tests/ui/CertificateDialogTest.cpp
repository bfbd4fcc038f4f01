// The certificate window shows what the person needs to decide, never
// trusts by default, and answers a task's question through the Qt user
// interface.

#include "TasksProgressFixture.h"

#include "ui/CertificateDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

// The issuer holds markup so the window can be checked for showing server text as plain text.
cCertificateQuestion Question()
{
    return {"Home",
            "POP3 server mail.example.org:995",
            "certificate has expired",
            "O=Example Mail,CN=mail.example.org",
            "O=Example Authority,CN=Example CA <b>bold</b>",
            "Nov 13 05:00:00 2026 GMT",
            "Dec 12 05:00:00 2026 GMT",
            "4E:B5:56:E5:2D:F9:D5:31:E4:9E:6D:62:BD:32:A0:05:F3:7F:49:C5:27:B8:D9:41:2D:48:C9:77:4F:D3:CE:39"};
}

}  // namespace

class CertificateDialogTest : public QObject {
    Q_OBJECT
private slots:
    void showsTheCertificateAndDefaultsToCancel()
    {
        TfrmCertificate dlg(Question());
        QCOMPARE(dlg.lblReason->text(), QString("certificate has expired"));
        // The fingerprint label breaks its text with newlines; turning them back into ':' must
        // give the original string, so each break stands in place of a separator.
        QCOMPARE(dlg.lblFingerprint->text().replace('\n', ':'), QString::fromStdString(Question().Fingerprint));
        // Text from the server is never markup.
        int issuers = 0;
        // Exactly one label holds the issuer, and it must not be rendered as markup.
        for (QLabel* l : dlg.findChildren<QLabel*>())
            if (l->text().contains("<b>bold</b>")) {
                ++issuers;
                QCOMPARE(l->textFormat(), Qt::PlainText);
            }
        QCOMPARE(issuers, 1);
        // Cancel is the default button, so Return rejects instead of trusting.
        QVERIFY(dlg.btnCancel->isDefault());
        QVERIFY(!dlg.btnTrust->isDefault());
        Snapshot(&dlg, "certificate-window");
        dlg.show();
        QTest::keyClick(&dlg, Qt::Key_Return);
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }

    void trustAnswersTheTasksQuestion()
    {
        // Each pass queues a timer that clicks Trust or Cancel on the open certificate window;
        // AskTrustCertificate returns true only after Trust.
        cQtUserInterface ui;
        for (bool trust : {true, false}) {
            QTimer::singleShot(0, [trust] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<TfrmCertificate*>(w)) (trust ? d->btnTrust : d->btnCancel)->click();
            });
            QCOMPARE(ui.AskTrustCertificate(Question()), trust);
        }
    }
};

QTEST_MAIN(CertificateDialogTest)
#include "CertificateDialogTest.moc"
