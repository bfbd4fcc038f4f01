// The message view: plain text with coloured quotes and links, an HTML part
// whose pictures come only from the message's own attachments, links handed
// to our code, attachments that are never run, saving and printing.

#include "app/AppContext.h"
#include "app/Options.h"
#include "app/TextUtils.h"
#include "message/TextToHtml.h"
#include "platform/Desktop.h"
#include "platform/Files.h"
#include "support/TestHome.h"
#include "ui/HtmlBrowser.h"
#include "ui/MessageFrame.h"
#include "ui/MessagePrinting.h"
#include "ui/MessageProperties.h"
#include "ui/Persistence.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

namespace {

class cFakeDesktop : public cDesktopServices {
public:
    std::vector<std::string> Opened;
    void PlaySoundFile(const std::string&) override {}
    void OpenWithSystem(const std::string& target) override { Opened.push_back(target); }
    bool StartProgram(const std::string& program, const std::vector<std::string>&) override
    {
        Opened.push_back(program);
        return true;
    }
};

std::string PngBytes(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return data.toStdString();
}

cMessage PlainMessage()
{
    cMessage m(true);
    m.SetSubject("Re: Lunch on Friday?");
    m.SetFrom("Ada Brandt <ada@example.org>");
    m.SetTo("Ben Lowry <ben@example.net>");
    m.SetAccount("Work");
    m.Date = 46000.5;
    m.HeaderLines() = {"From: Ada Brandt <ada@example.org>", "To: Ben Lowry <ben@example.net>",
                       "Subject: Re: Lunch on Friday?"};
    m.BodyLines() = {"Hi Ben,", "", "> Shall we meet at noon?", ">> Friday suits me.",
                     "The menu is at http://example.org/menu today.", "Write to chef@example.org if you like.",
                     "", "-- ", "Ada"};
    return m;
}

QTextCursor Find(QTextDocument* doc, const QString& text)
{
    QTextCursor c = doc->find(text);
    return c;
}

// Answers the next modal box: records its text and buttons, presses caption.
struct cBoxAnswer {
    QString Text;
    QStringList Buttons;
    void Arm(const QString& caption)
    {
        QTimer::singleShot(0, [this, caption] { Poll(caption, 0); });
    }
    void Poll(const QString& caption, int tries)
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (tries < 200) QTimer::singleShot(10, [this, caption, tries] { Poll(caption, tries + 1); });
            return;
        }
        Text = box->text() + "\n" + box->informativeText();
        for (QAbstractButton* b : box->buttons()) Buttons << b->text();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == caption) b->click();
    }
};

}  // namespace

class MessageFrameTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        home_ = std::make_unique<cTestHome>();
        SetDesktop(&desktop_);
        desktop_.Opened.clear();
    }
    void cleanup()
    {
        SetDesktop(nullptr);
        home_.reset();
    }

    void plainTextShowsColouredQuotesAndLinks()
    {
        TfraMessage frame;
        frame.resize(700, 500);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.ShowMessage(PlainMessage());
        QCOMPARE(frame.SubjectLabel()->text(), QString("Re: Lunch on Friday?"));
        QCOMPARE(frame.FromLabel()->text(), QString("Ada Brandt <ada@example.org>"));
        QVERIFY(!frame.ShowsHtmlPart());
        QTextDocument* doc = frame.Browser()->document();

        QTextCursor q1 = Find(doc, "Shall we meet");
        QVERIFY(!q1.isNull());
        QCOMPARE(q1.charFormat().foreground().color(), ColourFromInt(opt::SingleQuoteColour.Default));
        QTextCursor q2 = Find(doc, "Friday suits me");
        QCOMPARE(q2.charFormat().foreground().color(), ColourFromInt(opt::DoubleQuoteColour.Default));
        QTextCursor plain = Find(doc, "Hi Ben");
        QVERIFY(plain.charFormat().foreground().color() != ColourFromInt(opt::SingleQuoteColour.Default));

        QTextCursor link = Find(doc, "example.org/menu");
        QVERIFY(link.charFormat().isAnchor());
        QCOMPARE(link.charFormat().anchorHref(), QString("http://example.org/menu"));

        // A click on the web link hands it to the browser launch.
        QTextCursor at(doc);
        at.setPosition(link.selectionStart() + 2);
        QRect r = frame.Browser()->cursorRect(at);
        QTest::mouseClick(frame.Browser()->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(desktop_.Opened.size(), size_t(1));
        QCOMPARE(desktop_.Opened[0], std::string("http://example.org/menu"));

        // A mailto link asks for a new message instead.
        QSignalSpy mail(&frame, &TfraMessage::NewMessageRequested);
        QTextCursor mlink = Find(doc, "chef@example.org");
        QVERIFY(mlink.charFormat().isAnchor());
        at.setPosition(mlink.selectionStart() + 2);
        QTest::mouseClick(frame.Browser()->viewport(), Qt::LeftButton, {}, frame.Browser()->cursorRect(at).center());
        QCOMPARE(mail.count(), 1);
        QCOMPARE(mail.at(0).at(0).toString(), QString("chef@example.org"));
        QCOMPARE(mail.at(0).at(1).toString(), QString());
        QCOMPARE(desktop_.Opened.size(), size_t(1));

        // "Launch as hyperlink" takes web addresses only, never a path.
        QTextCursor sel = Find(doc, "http://example.org/menu");
        frame.Browser()->setTextCursor(sel);
        frame.LaunchSelection();
        QCOMPARE(desktop_.Opened.size(), size_t(2));
        QTextCursor path = Find(doc, "Hi Ben");
        frame.Browser()->setTextCursor(path);
        frame.LaunchSelection();
        QCOMPARE(desktop_.Opened.size(), size_t(2));
        QCOMPARE(home_->Ui().Count("message"), size_t(1));

        // Without attachments the attachment pane stays hidden.
        QVERIFY(!frame.AttachmentList()->isVisible());
    }

    void htmlPartShowsInlinePictureAndFetchesNothingElse()
    {
        const std::string att = App().Loc.AttachmentsFolder;
        WriteTestFile(att + "2026/photo.png", PngBytes(40, 30));
        WriteTestFile(att + "listed.png", PngBytes(8, 8));
        // Files that exist but are not the message's: still nothing.
        WriteTestFile(home_->Home() + "secret.png", PngBytes(5, 5));
        WriteTestFile(att + "other.png", PngBytes(6, 6));

        cMessage m = PlainMessage();
        m.HasHtml = 1;
        m.HasAttachments = 1;
        AddAttachmentLine(m, std::string("2026/photo.png") + kTextSeparator + "cid:photo1@example.org");
        AddAttachmentLine(m, "listed.png");
        const std::string secret = home_->Home() + "secret.png";
        m.HtmlLines() = {"<html><body><p>Our new office:</p>",
                         "<img src=\"cid:photo1@example.org\">",
                         "<img src=\"listed.png\">",
                         "<img src=\"http://tracker.example.com/pixel.gif?id=42\">",
                         "<img src=\"https://cdn.example.com/logo.png\">",
                         "<img src=\"file://" + secret + "\">",
                         "<img src=\"" + secret + "\">",
                         "<img src=\"../secret.png\">",
                         "<img src=\"2026/../other.png\">",
                         "<img src=\"cid:unknown@example.org\">",
                         "<p>Call <a href=\"mailto:Office@Example.org?subject=Visit\">the office</a>.</p></body></html>"};

        TfraMessage frame;
        frame.resize(700, 500);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.ShowMessage(m);
        QVERIFY(frame.ShowsHtmlPart());
        frame.Browser()->document()->documentLayout()->documentSize();  // lays out: pictures are asked for
        QTest::qWait(20);

        const QStringList req = frame.Browser()->Requests();
        QVERIFY2(req.contains("cid:photo1@example.org"), qPrintable(req.join(", ")));
        QVERIFY(req.contains("http://tracker.example.com/pixel.gif?id=42"));
        const QStringList answered = frame.Browser()->Answered();
        QCOMPARE(answered, QStringList({"cid:photo1@example.org", "listed.png"}));
        QVariant pic = frame.Browser()->document()->resource(QTextDocument::ImageResource, QUrl("cid:photo1@example.org"));
        QCOMPARE(pic.value<QImage>().size(), QSize(40, 30));
        // Nothing is ever opened on the message's behalf; a click on a mail
        // link asks for a new message with its address and subject.
        QVERIFY(desktop_.Opened.empty());
        QSignalSpy mail(&frame, &TfraMessage::NewMessageRequested);
        QTextCursor at = Find(frame.Browser()->document(), "the office");
        QVERIFY(at.charFormat().isAnchor());
        at.setPosition(at.selectionStart() + 2);
        QTest::mouseClick(frame.Browser()->viewport(), Qt::LeftButton, {}, frame.Browser()->cursorRect(at).center());
        QCOMPARE(mail.count(), 1);
        QCOMPARE(mail.at(0).at(0).toString(), QString("office@example.org"));
        QCOMPARE(mail.at(0).at(1).toString(), QString("visit"));
        QVERIFY(desktop_.Opened.empty());
        QVERIFY(frame.AttachmentList()->isVisible());
        QCOMPARE(frame.AttachmentList()->count(), 2);
    }

    void resourceNamesResolveOnlyToListedAttachments_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("answered");
        QTest::newRow("content id") << "cid:a1@x" << true;
        QTest::newRow("content id, other case of scheme") << "CID:a1@x" << true;
        QTest::newRow("unknown content id") << "cid:zz@x" << false;
        QTest::newRow("listed location") << "pics/a.png" << true;
        QTest::newRow("listed location, full path") << "$ATT/pics/a.png" << true;
        QTest::newRow("percent-encoded listed name") << "pics/b%20c.png" << true;
        QTest::newRow("unlisted file in the attachments folder") << "pics/unlisted.png" << false;
        QTest::newRow("dot-dot around a listed file") << "pics/../pics/a.png" << false;
        QTest::newRow("file URL of a listed file") << "file://$ATT/pics/a.png" << false;
        QTest::newRow("remote") << "https://example.com/pics/a.png" << false;
        QTest::newRow("absolute elsewhere") << "/etc/hostname" << false;
        QTest::newRow("empty") << "" << false;
    }
    void resourceNamesResolveOnlyToListedAttachments()
    {
        QFETCH(QString, name);
        QFETCH(bool, answered);
        const std::string att = App().Loc.AttachmentsFolder;
        WriteTestFile(att + "pics/a.png", "x");
        WriteTestFile(att + "pics/b c.png", "x");
        WriteTestFile(att + "pics/unlisted.png", "x");
        cMessage m(true);
        AddAttachmentLine(m, std::string("pics/a.png") + kTextSeparator + "cid:a1@x");
        AddAttachmentLine(m, "pics/b c.png");
        name.replace("$ATT/", QString::fromStdString(att));
        std::string got = cMessageBrowser::ResolveResource(m, name);
        QCOMPARE(!got.empty(), answered);
    }

    void plainMessageShowsItsPictureAttachmentsBelowTheText()
    {
        const std::string att = App().Loc.AttachmentsFolder;
        WriteTestFile(att + "scan.png", PngBytes(12, 10));
        cMessage m = PlainMessage();
        m.HasAttachments = 1;
        AddAttachmentLine(m, "scan.png");
        TfraMessage frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.ShowMessage(m);
        frame.Browser()->document()->documentLayout()->documentSize();
        QCOMPARE(frame.Browser()->Answered(), QStringList({QString::fromStdString(att + "scan.png")}));
    }

    void openingAnAttachmentNeverRunsIt()
    {
        const std::string att = App().Loc.AttachmentsFolder;
        WriteTestFile(att + "install.sh", "#!/bin/sh\nrm -rf ~\n");
        WriteTestFile(att + "invoice.pdf.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c evil\n");
        WriteTestFile(att + "tool", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(64, '\0'));
        WriteTestFile(att + "notes.txt", "hello\n");
        WriteTestFile(att + "looks-harmless.txt", "just text\n");
        ::chmod((att + "looks-harmless.txt").c_str(), 0755);

        cMessage m = PlainMessage();
        m.HasAttachments = 1;
        for (const char* n : {"install.sh", "invoice.pdf.desktop", "tool", "looks-harmless.txt", "notes.txt"})
            AddAttachmentLine(m, n);
        TfraMessage frame;
        frame.ShowMessage(m);
        QCOMPARE(frame.AttachmentCount(), 5);

        for (int i = 0; i < 4; ++i) {
            cBoxAnswer answer;
            answer.Arm("&Cancel");
            frame.OpenAttachment(i);
            QVERIFY2(desktop_.Opened.empty(), desktop_.Opened.empty() ? "" : desktop_.Opened[0].c_str());
            QVERIFY2(answer.Text.contains("was not opened"), qPrintable(answer.Text));
            QVERIFY(answer.Buttons.contains("&Save as..."));
        }
        std::string why;
        QVERIFY(IsRunnableFile(att + "install.sh", why));
        QVERIFY(QString::fromStdString(why).contains("script"));
        QVERIFY(IsRunnableFile(att + "invoice.pdf.desktop", why));
        QVERIFY(QString::fromStdString(why).contains("desktop entry"));

        frame.OpenAttachment(4);
        QCOMPARE(desktop_.Opened, std::vector<std::string>({att + "notes.txt"}));
    }

    void attachmentListShowsSizesAndMissingFiles()
    {
        const std::string att = App().Loc.AttachmentsFolder;
        WriteTestFile(att + "report.txt", std::string(2048, 'x'));
        cMessage m = PlainMessage();
        m.HasAttachments = 1;
        AddAttachmentLine(m, "report.txt");
        AddAttachmentLine(m, "gone.zip");
        TfraMessage frame;
        frame.show();
        frame.ShowMessage(m);
        QCOMPARE(frame.AttachmentList()->item(0)->text(), QString::fromStdString("report.txt (" + FormatByteSize(2048) + ")"));
        QCOMPARE(frame.AttachmentList()->item(1)->text(), QString("gone.zip (0 bytes)"));
        QVERIFY(TfraMessage::CopyAttachment(att + "report.txt", home_->Home() + "copy.txt"));
        QCOMPARE(ReadTestFile(home_->Home() + "copy.txt").size(), size_t(2048));
        QVERIFY(!TfraMessage::CopyAttachment(att + "gone.zip", home_->Home() + "copy.zip"));
    }

    void settingsDecideHtmlPartHeadersAndPlainText()
    {
        cMessage m = PlainMessage();
        m.HasHtml = 1;
        m.HtmlLines() = {"<html><body><p>HTML VERSION</p></body></html>"};
        Set(*App().Options, opt::ShowHTMLPart, false);
        TfraMessage frame;
        frame.ShowMessage(m);
        QVERIFY(!frame.ShowsHtmlPart());
        QVERIFY(frame.Browser()->toPlainText().contains("Shall we meet"));
        QVERIFY(!frame.Browser()->toPlainText().contains("HTML VERSION"));

        // Headers once: shown above the body, gone with the next message.
        frame.ShowHeadersOnce();
        QVERIFY(frame.Browser()->toPlainText().startsWith("From: Ada Brandt"));
        frame.ShowMessage(PlainMessage());
        QVERIFY(!frame.Browser()->toPlainText().contains("Subject: Re: Lunch"));

        // Without link scanning the text is plain, two points larger.
        Set(*App().Options, opt::ScanForLinks, false);
        App().Options->WriteString(opt::MsgPreviewFont, "Name", "DejaVu Sans Mono");
        App().Options->WriteInteger(opt::MsgPreviewFont, "Size", 10);
        frame.ReloadSettings();
        frame.ShowMessage(PlainMessage());
        QCOMPARE(frame.Browser()->font().pointSize(), 12);
        QVERIFY(!Find(frame.Browser()->document(), "example.org/menu").charFormat().isAnchor());
        QVERIFY(frame.Browser()->toPlainText().contains("> Shall we meet"));
    }

    void savingAsTextAndTheSuggestedName()
    {
        cMessage m = PlainMessage();
        m.SetSubject("Q3: plan <draft>/\"final\"?");
        TfraMessage frame;
        frame.ShowMessage(m);
        QCOMPARE(frame.SuggestedTextFileName(), QString("Q3 plan draftfinal"));
        const std::string path = home_->Home() + "saved.txt";
        QVERIFY(frame.SaveMessageAsTextTo(path));
        std::string text = ReadTestFile(path);
        QVERIFY(text.rfind("From: Ada Brandt <ada@example.org>\r\n", 0) == 0);
        QVERIFY(text.find("Subject: Re: Lunch on Friday?\r\n\r\nHi Ben,\r\n") != std::string::npos);
    }

    void propertiesShowAccountDateAndHeaders()
    {
        cMessage m = PlainMessage();
        TfrmMessageProperties dlg(m);
        QCOMPARE(dlg.windowTitle(), QString("Message properties window"));
        const QString account = dlg.AccountLabel()->text();
        QVERIFY2(account.startsWith("Work (received on ") && account.endsWith(")"), qPrintable(account));
        QVERIFY(account.contains(FormatMessageDate(m.Date, true)));
        QVERIFY(dlg.Headers()->toPlainText().contains("Subject: Re: Lunch on Friday?"));
        QVERIFY(dlg.Headers()->isReadOnly());
        QVERIFY(dlg.width() >= 423 && dlg.height() >= 409);
        dlg.resize(520, 480);
        dlg.reject();
        QCOMPARE(App().Options->ReadInteger("MsgPropsWindow", "Width", 0), 520);
        QCOMPARE(App().Options->ReadInteger("MsgPropsWindow", "Height", 0), 480);
    }

    void printingWritesHeadersAttachmentsAndBodyToPdf()
    {
        cMessage m = PlainMessage();
        m.SetCc("Cy <cy@example.org>");
        AddAttachmentLine(m, "2026/plan.pdf");
        AddAttachmentLine(m, "/home/ada/photo.jpg");
        QStringList lines = PrintHeaderLines(m);
        QCOMPARE(lines.value(0), QString("Subject: Re: Lunch on Friday?"));
        QVERIFY(lines.value(3).startsWith("Date: "));
        QCOMPARE(lines.value(4), QString("CC: Cy <cy@example.org>"));
        QCOMPARE(lines.value(5), QString("Attachment 1 of 2: plan.pdf"));
        QCOMPARE(lines.value(6), QString("Attachment 2 of 2: photo.jpg"));
        QCOMPARE(lines.value(7), QString());
        QCOMPARE(lines.size(), 8);

        App().Options->WriteString("Printing", "LeftMargin", "2.50");
        QCOMPARE(PrintMarginsMm().left(), 25.0);
        QCOMPARE(PrintMarginsMm().top(), 10.0);
        App().Options->WriteString(opt::MsgPreviewFont, "Name", "DejaVu Serif");
        QCOMPARE(PrintFont().family(), QString("DejaVu Serif"));

        const QString pdf = QString::fromStdString(home_->Home() + "out.pdf");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        QVERIFY(PrintMessageTo(m, printer));
        std::string data = ReadTestFile(pdf.toStdString());
        QVERIFY(data.rfind("%PDF", 0) == 0);
    }

private:
    std::unique_ptr<cTestHome> home_;
    cFakeDesktop desktop_;
};

QTEST_MAIN(MessageFrameTest)
#include "MessageFrameTest.moc"
