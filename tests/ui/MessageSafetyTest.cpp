// A message decides nothing on this machine: its HTML reads no file outside
// its own attachments, its texts are never markup in our windows, and its
// links open nothing but web, ftp and mail addresses.

#include "MessageViewFixture.h"
#include "FileWatch.h"

#include "context/AppContext.h"
#include "context/UserInterface.h"
#include "platform/Desktop.h"
#include "support/TestHome.h"
#include "ui/HtmlBrowser.h"
#include "ui/MessageFrame.h"
#include "ui/MessageListModel.h"
#include "ui/MessagePrinting.h"
#include "ui/MessageProperties.h"
#include "ui/QtUserInterface.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

namespace {

// Runs fn on the next modal widget as soon as it is up.
void OnModal(std::function<void(QWidget*)> fn, int tries = 0)
{
    // The function returns before the timer fires, so fn and tries are captured by value. It
    // retries every 10 ms, up to 300 times (about three seconds), and then gives up silently,
    // leaving the modal widget open.
    QTimer::singleShot(10, [fn, tries] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            fn(w);
            return;
        }
        if (tries < 300) OnModal(fn, tries + 1);
    });
}

// What a person sees of a tool tip: rich text rendered, or the text itself.
QString ToolTipAsSeen(const QString& tip)
{
    // Text that Qt would not treat as rich is shown as it is. Otherwise it is rendered through a
    // QTextDocument, so that tag-like text in a rich tip is compared as the reader would see it.
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument d;
    d.setHtml(tip);
    return d.toPlainText();
}

}  // namespace

// Each slot runs against a fresh test home and file watch that init builds. The fake desktop is a
// member that lives across slots and data rows, which is why init clears its record.
class MessageSafetyTest : public QObject {
    Q_OBJECT
private slots:
    // The decoys are written before the watch starts, so writing them does not count as touching
    // them. Any later access to the outside folder or its files shows up in Touched().
    void init()
    {
        home_ = std::make_unique<cTestHome>();
        watch_ = std::make_unique<cFileWatch>();
        SetDesktop(&desktop_);
        desktop_.Opened.clear();
        outside_ = home_->Home() + "outside/";
        WriteTestFile(outside_ + "decoy.png", PngBytes(300, 200));
        WriteTestFile(outside_ + "decoy.css", "p { color: red }\n");
        // The folder itself is watched as well as its files, so a listing or lookup there is also
        // caught.
        QVERIFY(watch_->Watch(outside_));
        QVERIFY(watch_->Watch(outside_ + "decoy.png"));
        QVERIFY(watch_->Watch(outside_ + "decoy.css"));
    }
    // The watch is dropped and the desktop unset before the home goes, so no slot sees another's
    // objects.
    void cleanup()
    {
        watch_.reset();
        SetDesktop(nullptr);
        home_.reset();
    }

    void htmlReadsNoFileOutsideTheMessagesAttachments()
    {
        const std::string att = App().Loc.AttachmentsFolder;
        WriteTestFile(att + "2026/photo.png", PngBytes(40, 30));
        WriteTestFile(att + "2026/other.png", PngBytes(6, 6));
        // Watching the attachments folder records which of the message's own files are read. This
        // lets the test prove the watch sees reads at all.
        QVERIFY(watch_->Watch(att + "2026"));
        // Relative names must not be read from the working folder either.
        const QString cwd = QDir::currentPath();
        // Switching the working folder to the decoys means any relative name that is resolved
        // against it would reach decoy.png.
        QDir::setCurrent(QString::fromStdString(outside_));

        cMessage m(true);
        m.SetSubject("Newsletter");
        m.HasHtml = 1;
        m.HasAttachments = 1;
        AddAttachmentLine(m, std::string("2026/photo.png") + kTextSeparator + "cid:photo1@example.org");
        const std::string d = outside_;
        // A drawing that names a picture elsewhere on disk, inline and as the
        // message's own attachment.
        const std::string drawing = "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" height=\"40\">"
                                    "<image xlink:href=\"" + d + "decoy.png\" width=\"40\" height=\"40\"/></svg>";
        // This is used as a data URL below. The drawing inside still names decoy.png by its
        // absolute path.
        const std::string Svg = QByteArray::fromStdString(drawing).toBase64().toStdString();
        WriteTestFile(att + "2026/drawing.svg", drawing);
        AddAttachmentLine(m, "2026/drawing.svg");
        // A full path smuggled into a received message's list, named by a
        // Content-ID of its own.
        AddAttachmentLine(m, d + "decoy.png" + kTextSeparator + "cid:smuggled@example.org");
        // Each line tries a different way to reach the decoys: a stylesheet link, @import, body
        // and cell backgrounds, a CSS url(), a smuggled cid, a file URL, an absolute path,
        // relative names, /dev/zero, and two SVGs that embed the decoy. It also names other.png,
        // which sits in the attachments folder but is not in this message's list.
        m.HtmlLines() = {"<html><head><link rel=\"stylesheet\" href=\"" + d + "decoy.css\">",
                         "<style>@import url(\"" + d + "decoy.css\");</style></head>",
                         "<body background=\"" + d + "decoy.png\"><p>Hello</p>",
                         "<img src=\"cid:photo1@example.org\">",
                         "<img src=\"cid:smuggled@example.org\">",
                         "<img src=\"file://" + d + "decoy.png\" alt=\"file URL\">",
                         "<img src=\"" + d + "decoy.png\" width=\"900\" height=\"900\">",
                         "<img src=\"decoy.png\">",
                         "<img src=\"../outside/decoy.png\">",
                         "<img src=\"2026/other.png\">",
                         "<img src=\"/dev/zero\">",
                         "<img src=\"data:image/svg+xml;base64," + Svg + "\">",
                         "<img src=\"2026/drawing.svg\">",
                         "<table><tr><td background=\"" + d + "decoy.png\">cell</td></tr></table>",
                         "<p style=\"background-image: url(" + d + "decoy.png)\">styled</p>",
                         "</body></html>"};

        TfraMessage frame;
        frame.resize(700, 500);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.ShowMessage(m);
        // Asking for the document size and grabbing the frame forces layout and painting now, so
        // every resource the browser would fetch is requested before the watch is read.
        frame.Browser()->document()->documentLayout()->documentSize();
        frame.grab();
        QTest::qWait(20);
        // The working folder is restored before any check, because a failing QVERIFY returns at
        // once and would otherwise leave it pointing at the decoys.
        QDir::setCurrent(cwd);

        // The message's own files are read (the watch works) and nothing else.
        const std::vector<std::string> touched = watch_->Touched();
        QString list;
        for (const std::string& p : touched) list += QString::fromStdString(p) + " ";
        const std::vector<std::string> own = {att + "2026/photo.png", att + "2026/drawing.svg"};
        // Every path touched must be one of the message's own two files. The joined list is the
        // failure text, so every stray read is named.
        for (const std::string& p : touched) QVERIFY2(std::find(own.begin(), own.end(), p) != own.end(), qPrintable(list));
        // At least the photo must show up. Without this, an idle watch with nothing touched would
        // pass trivially.
        QVERIFY(std::find(touched.begin(), touched.end(), own[0]) != touched.end());
        // The cid image is loaded at 40x30, so it is the photo and not the 300x200 decoy or the
        // 6x6 other.png.
        QCOMPARE(frame.Browser()->document()->resource(QTextDocument::ImageResource, QUrl("cid:photo1@example.org"))
                     .value<QImage>()
                     .size(),
                 QSize(40, 30));

        // Printing lays out the same HTML again: still nothing else is read.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(home_->Home() + "printed.pdf"));
        // Printing resolves names again, so the working folder is pointed at the decoys once more
        // for that pass.
        QDir::setCurrent(QString::fromStdString(outside_));
        const bool printed = PrintMessageTo(m, printer);
        QDir::setCurrent(cwd);
        QVERIFY(printed);
        for (const std::string& p : watch_->Touched())
            QVERIFY2(std::find(own.begin(), own.end(), p) != own.end(), p.c_str());
    }

    void messageTextIsNeverMarkupInOurWindows()
    {
        const QString subject =
            QString::fromStdString("<img src=\"" + outside_ + "decoy.png\"> Invoice <b>42</b> &amp; more");
        cMessage m(true);
        m.SetSubject(subject.toStdString());
        m.SetFrom("<img src=\"" + outside_ + "decoy.png\"> <mallory@example.org>");
        m.SetTo("ben@example.net");
        m.SetAccount("Work");
        m.BodyLines() = {"text"};
        cQtUserInterface ui;

        // The delete-attachments question.
        QStringList shown;
        bool allPlain = true;
        // The handler is queued before the call, because AskDeleteAttachments blocks in its modal
        // dialog. Only labels that mention decoy.png are collected, and each of them must use
        // plain text.
        OnModal([&](QWidget* w) {
            for (QLabel* l : w->findChildren<QLabel*>()) {
                if (l->text().contains("decoy.png")) {
                    shown << l->text();
                    allPlain = allPlain && l->textFormat() == Qt::PlainText;
                }
            }
            static_cast<QDialog*>(w)->reject();
        });
        cDeleteAttachmentsRequest req;
        req.Subject = m.Subject();
        req.FromName = m.From();
        req.Paths = {"Work/invoice.pdf"};
        req.Selected = {true};
        ui.AskDeleteAttachments(req);
        // Exactly two labels carry the decoy name, the subject and the sender. The subject appears
        // literally, with &amp; and the tags untouched.
        QCOMPARE(shown.size(), 2);
        QVERIFY(shown.contains("Subject: " + subject));
        QVERIFY(allPlain);

        // Message boxes: texts quote subjects and names.
        Qt::TextFormat boxFormat = Qt::RichText;
        // The box is checked for plain text and then closed with OK, so ShowMessage returns.
        OnModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            boxFormat = box->textFormat();
            box->button(QMessageBox::Ok)->click();
        });
        ui.ShowMessage("Could not file \"" + subject.toStdString() + "\"", "Error", eIcon::Error);
        QCOMPARE(boxFormat, Qt::PlainText);

        // Tool tips of the message view, the message list and the properties.
        TfraMessage frame;
        frame.resize(600, 400);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.ShowMessage(m);
        cMessageListModel model;
        model.SetRows({&m});
        TfrmMessageProperties props(m);
        QString propsTip;
        for (QLabel* l : props.findChildren<QLabel*>())
            if (l->text() == subject) propsTip = l->toolTip();
        // The subject's tool tip is taken from the message view, from the message list model's
        // tool-tip role, and from the properties label that shows the subject.
        const QStringList tips = {
            frame.SubjectLabel()->toolTip(),
            model.data(model.index(0, cMessageListModel::clnSubject), Qt::ToolTipRole).toString(),
            propsTip,
        };
        // Each tip, as the reader would see it, must equal the subject exactly. Showing it for
        // real also renders it, so a rich tip that loaded decoy.png would show up in the watch.
        for (const QString& tip : tips) {
            QCOMPARE(ToolTipAsSeen(tip), subject);
            QToolTip::showText(frame.mapToGlobal(QPoint(10, 10)), tip, &frame);
            QTest::qWait(10);
            QToolTip::hideText();
        }
        QCOMPARE(frame.SubjectLabel()->text(), subject);

        // Nothing outside may have been read during the whole slot: labels, box, frame and tips
        // included.
        const std::vector<std::string> touched = watch_->Touched();
        QVERIFY2(touched.empty(), touched.empty() ? "" : touched[0].c_str());
    }

    void linksOpenOnlyWebFtpAndMail_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("opened");  // what the desktop got; empty: nothing
        QTest::addColumn<bool>("mail");
        QTest::newRow("http") << "http://example.org/a" << "http://example.org/a" << false;
        QTest::newRow("https") << "https://example.org/b" << "https://example.org/b" << false;
        QTest::newRow("ftp") << "ftp://ftp.example.org/f.txt" << "ftp://ftp.example.org/f.txt" << false;
        // An upper-case scheme is still accepted, and it reaches the desktop in lower case.
        QTest::newRow("upper-case scheme") << "HTTPS://example.org/c" << "https://example.org/c" << false;
        // A mailto link opens nothing on the desktop. The frame asks for a new message instead.
        QTest::newRow("mailto") << "mailto:ann@example.org" << "" << true;
        QTest::newRow("file") << "file:///etc/passwd" << "" << false;
        QTest::newRow("smb") << "smb://host/share/run.exe" << "" << false;
        QTest::newRow("sftp") << "sftp://host/x" << "" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << "" << false;
        QTest::newRow("relative desktop entry") << "run.desktop" << "" << false;
        QTest::newRow("absolute path") << "/usr/bin/xterm" << "" << false;
    }
    void linksOpenOnlyWebFtpAndMail()
    {
        QFETCH(QString, href);
        QFETCH(QString, opened);
        QFETCH(bool, mail);
        cMessage m(true);
        m.HasHtml = 1;
        m.HtmlLines() = {"<html><body><p><a href=\"" + href.toStdString() + "\">the link text</a></p></body></html>"};
        TfraMessage frame;
        frame.resize(600, 300);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.ShowMessage(m);
        QSignalSpy newMessage(&frame, &TfraMessage::NewMessageRequested);
        QTextCursor at = frame.Browser()->document()->find("the link text");
        QVERIFY(at.charFormat().isAnchor());
        // The cursor is placed three characters into the link text, so the click lands inside the
        // anchor and not on its edge.
        at.setPosition(at.selectionStart() + 3);
        QTest::mouseClick(frame.Browser()->viewport(), Qt::LeftButton, {}, frame.Browser()->cursorRect(at).center());

        // Only the mailto row may raise NewMessageRequested, and it raises it once.
        QCOMPARE(newMessage.count(), mail ? 1 : 0);
        if (opened.isEmpty()) {
            QVERIFY2(desktop_.Opened.empty(), desktop_.Opened.empty() ? "" : desktop_.Opened[0].c_str());
            if (!mail) {
                // Shown to the person, not silently dropped.
                QCOMPARE(home_->Ui().Count("message"), size_t(1));
                QVERIFY(QString::fromStdString(home_->Ui().LastText()).contains(href));
            }
        } else {
            // Exactly one thing was opened, and it ends with the expected address.
            QCOMPARE(desktop_.Opened.size(), size_t(1));
            QVERIFY2(QString::fromStdString(desktop_.Opened[0]).endsWith(opened), desktop_.Opened[0].c_str());
        }
    }

private:
    // Rebuilt in init for each slot.
    std::unique_ptr<cTestHome> home_;
    cFakeDesktop desktop_;
    std::unique_ptr<cFileWatch> watch_;
    // The folder holding the decoy files, inside the test home, with a trailing slash.
    std::string outside_;
};

QTEST_MAIN(MessageSafetyTest)
#include "MessageSafetyTest.moc"
