// The message view: plain text with coloured quotes and links, an HTML part
// whose pictures come only from the message's own attachments, links handed
// to our code, attachments that are never run, saving and printing.

#include "MessageViewFixture.h"

#include "context/AppContext.h"
#include "context/Options.h"
#include "base/TextUtils.h"
#include "message/TextToHtml.h"
#include "platform/Desktop.h"
#include "base/Files.h"
#include "support/TestHome.h"
#include "base/IniFile.h"
#include "base/DateTime.h"
#include "ui/DateFormat.h"
#include "ui/HtmlBrowser.h"
#include "ui/MessageFrame.h"
#include "ui/MessageListModel.h"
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
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QStandardPaths>
#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Builds the plain-text message most tests share: a greeting, a line quoted once with ">", a line
// quoted twice with ">>", a bare web address, a bare mail address and a signature after "-- ".
cMessage PlainMessage()
{
    cMessage m(true);
    m.SetSubject("Re: Lunch on Friday?");
    m.SetFrom("Ada Brandt <ada@example.org>");
    m.SetTo("Ben Lowry <ben@example.net>");
    m.SetAccount("Work");
    // A fixed Date value; the properties test formats this same value with FormatMessageDate, so
    // no check depends on which day it stands for.
    m.Date = 46000.5;
    // Header lines are kept apart from the body; the text save writes them first, then an empty
    // line, then the body, each line ending in CRLF.
    m.HeaderLines() = {"From: Ada Brandt <ada@example.org>", "To: Ben Lowry <ben@example.net>",
                       "Subject: Re: Lunch on Friday?"};
    // Leading ">" and ">>" choose the single and double quote colours; the address and the mail
    // address become anchors only while link scanning is on.
    m.BodyLines() = {"Hi Ben,", "", "> Shall we meet at noon?", ">> Friday suits me.",
                     "The menu is at http://example.org/menu today.", "Write to chef@example.org if you like.",
                     "", "-- ", "Ada"};
    return m;
}

// Gives a null cursor when the text is absent; otherwise the selection covers the match, so
// selectionStart is its first character.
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
        // A zero delay runs the first poll as soon as an event loop turns, which is the modal
        // box's loop once it is open.
        QTimer::singleShot(0, [this, caption] { Poll(caption, 0); });
    }
    void Poll(const QString& caption, int tries)
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            // Tries again every 10 ms, up to 200 times, so a box that appears late is still found;
            // after that Text stays empty and the caller's check on it fails.
            if (tries < 200) QTimer::singleShot(10, [this, caption, tries] { Poll(caption, tries + 1); });
            return;
        }
        // Main and informative text are joined so a caller can search both with one contains.
        Text = box->text() + "\n" + box->informativeText();
        // Captions are recorded before any click, since a click closes the box; they keep their
        // mnemonic ampersands, for example "&Cancel".
        for (QAbstractButton* b : box->buttons()) Buttons << b->text();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == caption) b->click();
    }
};

// A picture server on loopback that counts what it is asked for.
class cPictureServer : public QObject {
public:
    // Port 0 lets the system choose a free loopback port; Url reads the chosen one back through
    // serverPort.
    cPictureServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        // Each new socket gets its own read handler; a loop drains every pending connection,
        // because one signal can stand for several.
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // A request may come in several chunks, so bytes pile up per socket until the
                    // empty line that ends the headers arrives.
                    buffers_[s] += s->readAll();
                    const QByteArray& req = buffers_[s];
                    if (!req.contains("\r\n\r\n")) return;
                    // The request target is the second space-separated word of the request line:
                    // "GET /pixel.gif?u=7 HTTP/1.1" records "/pixel.gif?u=7".
                    Paths << QString::fromLatin1(req.split(' ').value(1));
                    // Every path gets the same 50x20 PNG, so after loading each remote picture
                    // measures 50x20 whatever width and height the markup gives.
                    const QByteArray png = QByteArray::fromStdString(PngBytes(50, 20));
                    // HTTP/1.0 with "Connection: close" makes each picture one connection, closed
                    // right after the reply is written.
                    s->write("HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                             QByteArray::number(png.size()) + "\r\nConnection: close\r\n\r\n" + png);
                    s->disconnectFromHost();
                });
                // The socket deletes itself once the peer is gone, so the server needs no list of
                // open connections.
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString Url(const QString& path) const
    {
        return QString("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    // Request targets in the order they arrived; two pictures can finish in either order, so tests
    // sort before comparing.
    QStringList Paths;

private:
    QTcpServer server_;
    // Partial requests keyed by socket, so interleaved connections do not mix their bytes.
    QHash<QTcpSocket*, QByteArray> buffers_;
};

// The picture formats of a document, in order.
QList<QTextImageFormat> Pictures(QTextDocument* doc)
{
    // Walks every block and every fragment in document order; each picture is one fragment with an
    // image format, so index 0 is the first img tag.
    QList<QTextImageFormat> out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) out << it.fragment().charFormat().toImageFormat();
    return out;
}

QSize PictureSize(QTextDocument* doc, const QTextImageFormat& f)
{
    // Looks up the image the document holds under the format's name; a name with no resource
    // yields a null image.
    return doc->resource(QTextDocument::ImageResource, QUrl(f.name())).value<QImage>().size();
}

cMessage RemotePictureMessage(const cPictureServer& server, const std::string& from)
{
    // An HTML-only message with two remote pictures on the loopback server and one file: picture;
    // the logo carries alt text and a 600x400 size, the tracking pixel 1x1.
    cMessage m(true);
    m.SetSubject("Spring offers");
    m.SetFrom(from);
    // The sender address is set on its own; the always-load list is keyed on it, not on the
    // display form given in from.
    m.SetFromAddress(FromAddressOf(from));
    m.HasHtml = 1;
    m.HtmlLines() = {"<html><body><p>Our offers:</p>",
                     "<img src=\"" + server.Url("/logo.png").toStdString() +
                         "\" alt=\"Shop logo\" width=\"600\" height=\"400\">",
                     "<img src=\"" + server.Url("/pixel.gif?u=7").toStdString() + "\" width=\"1\" height=\"1\">",
                     "<img src=\"file:///etc/hostname\" alt=\"local file\">",
                     "</body></html>"};
    return m;
}

}  // namespace

class MessageFrameTest : public QObject {
    Q_OBJECT
private slots:
    // Each test function gets a fresh home folder, so files, options and the remote-pictures file
    // never carry over; the fake desktop's record starts empty.
    void init()
    {
        home_ = std::make_unique<cTestHome>();
        SetDesktop(&desktop_);
        desktop_.Opened.clear();
    }
    void cleanup()
    {
        // The fake desktop is unhooked before the home goes, so nothing opens through it while the
        // test home is torn down.
        SetDesktop(nullptr);
        home_.reset();
    }

    void plainTextShowsColouredQuotesAndLinks()
    {
        TfraMessage frame;
        frame.resize(700, 500);
        frame.show();
        // Waiting for exposure gives the browser real geometry, so cursorRect yields points a
        // mouse click can hit.
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.ShowMessage(PlainMessage());
        QCOMPARE(frame.SubjectLabel()->text(), QString("Re: Lunch on Friday?"));
        QCOMPARE(frame.FromLabel()->text(), QString("Ada Brandt <ada@example.org>"));
        QVERIFY(!frame.ShowsHtmlPart());
        QTextDocument* doc = frame.Browser()->document();

        QTextCursor q1 = Find(doc, "Shall we meet");
        QVERIFY(!q1.isNull());
        // The colours are compared with the option defaults, as a fresh home leaves every colour
        // option at its default.
        QCOMPARE(q1.charFormat().foreground().color(), ColourFromInt(opt::SingleQuoteColour.Default));
        QTextCursor q2 = Find(doc, "Friday suits me");
        QCOMPARE(q2.charFormat().foreground().color(), ColourFromInt(opt::DoubleQuoteColour.Default));
        QTextCursor plain = Find(doc, "Hi Ben");
        // An unquoted line must not pick up the quote colour; only ">" prefixed lines are
        // coloured.
        QVERIFY(plain.charFormat().foreground().color() != ColourFromInt(opt::SingleQuoteColour.Default));

        QTextCursor link = Find(doc, "example.org/menu");
        QVERIFY(link.charFormat().isAnchor());
        // The search matched only part of the address, but the anchor's href is the whole URL the
        // scanner found.
        QCOMPARE(link.charFormat().anchorHref(), QString("http://example.org/menu"));

        // A click on the web link hands it to the browser launch.
        QTextCursor at(doc);
        // Two characters in puts the click inside the link text rather than on its left edge.
        at.setPosition(link.selectionStart() + 2);
        QRect r = frame.Browser()->cursorRect(at);
        QTest::mouseClick(frame.Browser()->viewport(), Qt::LeftButton, {}, r.center());
        // Exactly one launch, with the full URL, proves the click went to the desktop and was not
        // also handled a second time.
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
        // The count is still one: a mail link is never handed to the desktop.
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
        // The refusal shows one message box, which the test home counts under "message"; the
        // desktop count stays at two.
        QCOMPARE(home_->Ui().Count("message"), size_t(1));

        // Without attachments the attachment pane stays hidden.
        QVERIFY(!frame.AttachmentList()->isVisible());
    }

    void htmlPartShowsInlinePictureAndFetchesNothingElse()
    {
        const std::string att = App().Loc.AttachmentsFolder;
        // A picture in a subfolder, named in the message by a content id, and one named by its
        // listed location.
        WriteTestFile(att + "2026/photo.png", PngBytes(40, 30));
        WriteTestFile(att + "listed.png", PngBytes(8, 8));
        // Files that exist but are not the message's: still nothing.
        WriteTestFile(home_->Home() + "secret.png", PngBytes(5, 5));
        // other.png lies in the attachments folder but is not listed, so it must be refused just
        // like the file outside it.
        WriteTestFile(att + "other.png", PngBytes(6, 6));

        cMessage m = PlainMessage();
        m.HasHtml = 1;
        m.HasAttachments = 1;
        // An attachment line holds the stored location, then kTextSeparator, then the part's
        // content id; both can later name the picture.
        AddAttachmentLine(m, std::string("2026/photo.png") + kTextSeparator + "cid:photo1@example.org");
        AddAttachmentLine(m, "listed.png");
        const std::string secret = home_->Home() + "secret.png";
        // Only the first two sources may be answered: the known content id and the listed name;
        // remote, file:, absolute, "../", dot-dot and unknown content ids all get nothing.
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
        // Laying out the document is what makes it ask for image resources; the short wait lets
        // any deferred request run.
        frame.Browser()->document()->documentLayout()->documentSize();  // lays out: pictures are asked for
        QTest::qWait(20);

        // Requests lists every name the document asked for; Answered lists only those for which
        // data came back.
        const QStringList req = frame.Browser()->Requests();
        QVERIFY2(req.contains("cid:photo1@example.org"), qPrintable(req.join(", ")));
        // The remote tracker was asked for, yet it is absent from Answered below: no network fetch
        // is made for it.
        QVERIFY(req.contains("http://tracker.example.com/pixel.gif?id=42"));
        const QStringList answered = frame.Browser()->Answered();
        // An exact list, in order: nothing beyond the content id and the listed name was answered.
        QCOMPARE(answered, QStringList({"cid:photo1@example.org", "listed.png"}));
        QVariant pic = frame.Browser()->document()->resource(QTextDocument::ImageResource, QUrl("cid:photo1@example.org"));
        // 40x30 is the size of photo.png written above, so the content id led to that file.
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
        // Both attachment lines are listed, including photo.png, which the HTML also shows inline.
        QCOMPARE(frame.AttachmentList()->count(), 2);
    }

    void resourceNamesResolveOnlyToListedAttachments_data()
    {
        // Each row gives a resource name and whether it should resolve; "$ATT/" stands for the
        // attachments folder and is replaced in the test itself.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("answered");
        QTest::newRow("content id") << "cid:a1@x" << true;
        // The scheme is matched without regard to case.
        QTest::newRow("content id, other case of scheme") << "CID:a1@x" << true;
        QTest::newRow("unknown content id") << "cid:zz@x" << false;
        QTest::newRow("listed location") << "pics/a.png" << true;
        QTest::newRow("listed location, full path") << "$ATT/pics/a.png" << true;
        // "%20" is decoded, so the name matches the listed "pics/b c.png".
        QTest::newRow("percent-encoded listed name") << "pics/b%20c.png" << true;
        QTest::newRow("unlisted file in the attachments folder") << "pics/unlisted.png" << false;
        // The path ends at a listed file, yet any ".." part is refused.
        QTest::newRow("dot-dot around a listed file") << "pics/../pics/a.png" << false;
        // A file: URL is refused even when it points at a listed attachment.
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
        // The files hold no picture data: only name resolution is checked here, not decoding.
        WriteTestFile(att + "pics/a.png", "x");
        WriteTestFile(att + "pics/b c.png", "x");
        WriteTestFile(att + "pics/unlisted.png", "x");
        cMessage m(true);
        AddAttachmentLine(m, std::string("pics/a.png") + kTextSeparator + "cid:a1@x");
        AddAttachmentLine(m, "pics/b c.png");
        name.replace("$ATT/", QString::fromStdString(att));
        // ResolveResource gives a path, or an empty string when the name is refused; only
        // emptiness is compared.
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
        // In a plain message each picture attachment is shown below the text and asked for by its
        // full path in the attachments folder.
        QCOMPARE(frame.Browser()->Answered(), QStringList({QString::fromStdString(att + "scan.png")}));
    }

    void openingAnAttachmentNeverRunsIt()
    {
        const std::string att = App().Loc.AttachmentsFolder;
        WriteTestFile(att + "install.sh", "#!/bin/sh\nrm -rf ~\n");
        WriteTestFile(att + "invoice.pdf.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c evil\n");
        // The file named tool has no extension; its content starts with a binary header followed
        // by zero bytes.
        WriteTestFile(att + "tool", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(64, '\0'));
        WriteTestFile(att + "notes.txt", "hello\n");
        WriteTestFile(att + "looks-harmless.txt", "just text\n");
        ::chmod((att + "looks-harmless.txt").c_str(), 0755);

        cMessage m = PlainMessage();
        m.HasAttachments = 1;
        // Attachment indexes follow this order, so 0 to 3 are the files to refuse and 4 is
        // notes.txt.
        for (const char* n : {"install.sh", "invoice.pdf.desktop", "tool", "looks-harmless.txt", "notes.txt"})
            AddAttachmentLine(m, n);
        TfraMessage frame;
        frame.ShowMessage(m);
        QCOMPARE(frame.AttachmentCount(), 5);

        // Each of the first four must show a box saying it was not opened and offering "Save
        // as...", with nothing passed to the desktop.
        for (int i = 0; i < 4; ++i) {
            cBoxAnswer answer;
            // Armed before OpenAttachment, because the box it opens blocks until a button is
            // pressed.
            answer.Arm("&Cancel");
            frame.OpenAttachment(i);
            // On failure the message shows the path that was handed to the desktop.
            QVERIFY2(desktop_.Opened.empty(), desktop_.Opened.empty() ? "" : desktop_.Opened[0].c_str());
            QVERIFY2(answer.Text.contains("was not opened"), qPrintable(answer.Text));
            QVERIFY(answer.Buttons.contains("&Save as..."));
        }
        // IsRunnableFile also fills why with the reason, which is checked for a script and a
        // desktop entry.
        std::string why;
        QVERIFY(IsRunnableFile(att + "install.sh", why));
        QVERIFY(QString::fromStdString(why).contains("script"));
        QVERIFY(IsRunnableFile(att + "invoice.pdf.desktop", why));
        QVERIFY(QString::fromStdString(why).contains("desktop entry"));

        frame.OpenAttachment(4);
        // A plain text file without execute bits goes to the desktop by its full path.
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
        // The size follows the name in parentheses, formatted by FormatByteSize.
        QCOMPARE(frame.AttachmentList()->item(0)->text(), QString::fromStdString("report.txt (" + FormatByteSize(2048) + ")"));
        // A listed file that is missing on disk is still shown, with a size of 0 bytes.
        QCOMPARE(frame.AttachmentList()->item(1)->text(), QString("gone.zip (0 bytes)"));
        QVERIFY(TfraMessage::CopyAttachment(att + "report.txt", home_->Home() + "copy.txt"));
        QCOMPARE(ReadTestFile(home_->Home() + "copy.txt").size(), size_t(2048));
        // Copying fails, with false, when the source does not exist.
        QVERIFY(!TfraMessage::CopyAttachment(att + "gone.zip", home_->Home() + "copy.zip"));
    }

    // "Save as" proposes the attachment's own name, completed with an
    // extension from its content, in Downloads or the folder last used, and
    // saves with the person's umask.
    void saveAttachmentAsProposesNameFolderAndKeepsUmask()
    {
        const std::string att = App().Loc.AttachmentsFolder;
        // No extension in the name, but the content starts with a PDF header, so the proposal
        // becomes "No name.pdf" and the " (4)" suffix is dropped.
        WriteTestFile(att + "No name (4)", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n");
        // The " (2)" suffix is dropped and the existing extension kept: "Report.txt".
        WriteTestFile(att + "Report (2).txt", "plain words\n");
        cMessage m = PlainMessage();
        m.HasAttachments = 1;
        AddAttachmentLine(m, "No name (4)");
        AddAttachmentLine(m, "Report (2).txt");
        const QString downloads = QString::fromStdString(home_->Home() + "Downloads");
        QDir().mkpath(downloads);
        // The Downloads folder as the desktop's user-dirs file names it.
        const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home_->Home() + "config"));
        CreateDirs(home_->Home() + "config");
        // The user-dirs file under the redirected config folder names the Downloads folder the
        // first proposal must use.
        WriteTestFile(home_->Home() + "config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + downloads.toStdString() + "\"\n");
        TfraMessage frame;
        frame.ShowMessage(m);
        QCOMPARE(QFileInfo(frame.SuggestedSavePath(0)).fileName(), QString("No name.pdf"));
        QCOMPARE(QFileInfo(frame.SuggestedSavePath(1)).fileName(), QString("Report.txt"));
        QCOMPARE(QFileInfo(frame.SuggestedSavePath(1)).absolutePath(), downloads);
        qputenv("XDG_CONFIG_HOME", configHome);

        const std::string elsewhere = home_->Home() + "papers/";
        CreateDirs(elsewhere);
        QString offered;
        // Stands in for the file dialog: it gets the proposed path and returns the chosen target.
        frame.ChooseSaveTarget = [&](const QString& suggestion) {
            offered = suggestion;
            return QString::fromStdString(elsewhere + "mine.pdf");
        };
        // With umask 022, a new file created with mode 0666 ends up 0644, which the stat check
        // expects.
        const mode_t old = ::umask(022);
        frame.SaveAttachmentAs(0);
        ::umask(old);
        struct stat st {};
        QCOMPARE(::stat((elsewhere + "mine.pdf").c_str(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0644));
        QVERIFY(offered.endsWith("/No name.pdf"));
        // The next proposal starts where the last file went.
        QCOMPARE(frame.SuggestedSavePath(1), QString::fromStdString(elsewhere + "Report.txt"));
    }

    void settingsDecideHtmlPartHeadersAndPlainText()
    {
        cMessage m = PlainMessage();
        m.HasHtml = 1;
        m.HtmlLines() = {"<html><body><p>HTML VERSION</p></body></html>"};
        // With HTML parts turned off, the plain body is shown even though the message has HTML.
        Set(*App().Options, opt::ShowHTMLPart, false);
        TfraMessage frame;
        frame.ShowMessage(m);
        QVERIFY(!frame.ShowsHtmlPart());
        QVERIFY(frame.Browser()->toPlainText().contains("Shall we meet"));
        QVERIFY(!frame.Browser()->toPlainText().contains("HTML VERSION"));

        // Headers once: shown above the body, gone with the next message.
        frame.ShowHeadersOnce();
        // ShowHeadersOnce puts the header lines above the body for this message only.
        QVERIFY(frame.Browser()->toPlainText().startsWith("From: Ada Brandt"));
        frame.ShowMessage(PlainMessage());
        // Showing another message drops the headers again.
        QVERIFY(!frame.Browser()->toPlainText().contains("Subject: Re: Lunch"));

        // Without link scanning the text is plain, two points larger.
        Set(*App().Options, opt::ScanForLinks, false);
        App().Options->WriteString(opt::MsgPreviewFont, "Name", "DejaVu Sans Mono");
        App().Options->WriteInteger(opt::MsgPreviewFont, "Size", 10);
        // ReloadSettings is needed for the new options to reach the frame; ShowMessage alone does
        // not reread them.
        frame.ReloadSettings();
        frame.ShowMessage(PlainMessage());
        // The stored size 10 plus two points gives 12.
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
        // rfind at position 0 checks that the file starts with the first header line, ending in
        // CRLF.
        QVERIFY(text.rfind("From: Ada Brandt <ada@example.org>\r\n", 0) == 0);
        // Headers, one empty line, then the body, every line ending in CRLF.
        QVERIFY(text.find("Subject: Re: Lunch on Friday?\r\n\r\nHi Ben,\r\n") != std::string::npos);
    }

    void propertiesShowAccountDateAndHeaders()
    {
        cMessage m = PlainMessage();
        TfrmMessageProperties dlg(m);
        QCOMPARE(dlg.windowTitle(), QString("Message properties window"));
        const QString account = dlg.AccountLabel()->text();
        // The account label reads "Work (received on <date>)", with the date formatted as in
        // FormatMessageDate.
        QVERIFY2(account.startsWith("Work (received on ") && account.endsWith(")"), qPrintable(account));
        QVERIFY(account.contains(FormatMessageDate(m.Date, true)));
        QVERIFY(dlg.Headers()->toPlainText().contains("Subject: Re: Lunch on Friday?"));
        QVERIFY(dlg.Headers()->isReadOnly());
        // The dialog opens at least 423 by 409.
        QVERIFY(dlg.width() >= 423 && dlg.height() >= 409);
        dlg.resize(520, 480);
        // Closing the dialog stores its size under "MsgPropsWindow".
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
        // Printed header block: subject first, then date, CC and one line per attachment with only
        // its file name, then an empty line.
        QStringList lines = PrintHeaderLines(m);
        QCOMPARE(lines.value(0), QString("Subject: Re: Lunch on Friday?"));
        QVERIFY(lines.value(3).startsWith("Date: "));
        QCOMPARE(lines.value(4), QString("CC: Cy <cy@example.org>"));
        // Only the file name is printed, not the stored location or any folder.
        QCOMPARE(lines.value(5), QString("Attachment 1 of 2: plan.pdf"));
        QCOMPARE(lines.value(6), QString("Attachment 2 of 2: photo.jpg"));
        QCOMPARE(lines.value(7), QString());
        QCOMPARE(lines.size(), 8);

        App().Options->WriteString("Printing", "LeftMargin", "2.50");
        // The margin is stored in centimetres: "2.50" becomes 25 mm; the top margin, never set, is
        // 10 mm.
        QCOMPARE(PrintMarginsMm().left(), 25.0);
        QCOMPARE(PrintMarginsMm().top(), 10.0);
        App().Options->WriteString(opt::MsgPreviewFont, "Name", "DejaVu Serif");
        // Printing uses the family of the message preview font.
        QCOMPARE(PrintFont().family(), QString("DejaVu Serif"));

        const QString pdf = QString::fromStdString(home_->Home() + "out.pdf");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        QVERIFY(PrintMessageTo(m, printer));
        std::string data = ReadTestFile(pdf.toStdString());
        // The output file starts with "%PDF", so a PDF was written.
        QVERIFY(data.rfind("%PDF", 0) == 0);
    }

    void remotePicturesWaitForTheBarAndLoadAfterTheClick()
    {
        cPictureServer server;
        TfraMessage frame;
        frame.resize(700, 500);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.ShowMessage(RemotePictureMessage(server, "Shop <news@shop.example>"));
        QTextDocument* doc = frame.Browser()->document();
        // Remote pictures in an HTML part wait for the bar; nothing is fetched when the message is
        // shown.
        QVERIFY(frame.RemotePicturesBar()->isVisible());
        QVERIFY(frame.findChild<QLabel*>("lblRemotePictures")->text() ==
                "Remote pictures in this message were not loaded");

        // Placeholders at their own small size, the alternative text in them;
        // the file: picture is a placeholder too and is never offered.
        QList<QTextImageFormat> pics = Pictures(doc);
        // Three pictures, the file: one included; each is a placeholder until loading.
        QCOMPARE(pics.size(), 3);
        const QSize logo = PictureSize(doc, pics[0]);
        // The logo placeholder is sized for its alternative text, wider than 40 and narrower than
        // 300, not the 600x400 of the markup.
        QVERIFY2(logo.width() > 40 && logo.width() < 300 && logo.height() < 40, qPrintable(QString::number(logo.width())));
        QCOMPARE(PictureSize(doc, pics[1]), QSize(1, 1));
        // The markup's width is not applied while the picture waits, so the placeholder keeps its
        // own size.
        QVERIFY(!pics[0].hasProperty(QTextFormat::ImageWidth));
        // Only the two http pictures are offered for loading; the file: picture is never listed.
        QVERIFY(frame.Browser()->MessageDocument()->BlockedRemote() ==
                QStringList({server.Url("/logo.png"), server.Url("/pixel.gif?u=7")}));

        // The wait gives any stray request time to reach the server, which must still have
        // recorded none.
        QTest::qWait(150);
        QVERIFY(server.Paths.isEmpty());

        QSignalSpy loaded(&frame, &TfraMessage::RemotePicturesLoaded);
        QTest::mouseClick(frame.findChild<QPushButton*>("btnLoadPictures"), Qt::LeftButton);
        // RemotePicturesLoaded arrives once both downloads are done; the server's answers decide
        // the image sizes checked next.
        QVERIFY(loaded.wait(10000));
        server.Paths.sort();
        QCOMPARE(server.Paths, QStringList({"/logo.png", "/pixel.gif?u=7"}));
        QVERIFY(!frame.RemotePicturesBar()->isVisible());
        pics = Pictures(doc);
        // After loading, the picture is named by its URL again and gets back its markup width of
        // 600.
        QCOMPARE(pics[0].name(), server.Url("/logo.png"));
        QCOMPARE(pics[0].width(), 600.0);
        // The image itself is the server's 50x20 PNG.
        QCOMPARE(PictureSize(doc, pics[0]), QSize(50, 20));
        // The file: picture keeps its placeholder and never gets its real source.
        QVERIFY(pics[2].name() != "file:///etc/hostname");

        // Loading was for that message only.
        frame.ShowMessage(RemotePictureMessage(server, "Shop <news@shop.example>"));
        // Loading applied to that showing only; the same message shown again waits for the bar,
        // and the server still has two requests.
        QVERIFY(frame.RemotePicturesBar()->isVisible());
        QTest::qWait(150);
        QCOMPARE(server.Paths.size(), 2);
    }

    void remotePicturesAlwaysLoadedForAChosenSender()
    {
        cPictureServer server;
        TfraMessage frame;
        frame.resize(700, 500);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        // A sender address in mixed case; the assertion below expects it stored in lower case.
        frame.ShowMessage(RemotePictureMessage(server, "Shop <News@Shop.example>"));
        QSignalSpy loaded(&frame, &TfraMessage::RemotePicturesLoaded);
        QTest::mouseClick(frame.findChild<QPushButton*>("btnAlwaysLoadPictures"), Qt::LeftButton);
        QVERIFY(loaded.wait(10000));
        QCOMPARE(server.Paths.size(), 2);
        // The remembered senders live in an ini file in the config folder, one key per address.
        cIniFile ini(App().Loc.ConfigFolder + opt::RemotePicturesFile);
        QVERIFY(ini.ReadBool(opt::RemotePicturesSenders, "news@shop.example", false));

        // The next message from that sender loads at once, without the bar.
        frame.ShowMessage(RemotePictureMessage(server, "news@shop.example"));
        // A later message from a remembered sender loads at once; the counter rising from 2 to 4
        // confirms both pictures were fetched.
        QVERIFY(!frame.RemotePicturesBar()->isVisible());
        QVERIFY(loaded.wait(10000));
        QCOMPARE(server.Paths.size(), 4);

        // Another sender still waits; an address unfit for the file is refused.
        frame.ShowMessage(RemotePictureMessage(server, "Other <other@shop.example>"));
        // Another address at the same domain is not covered and waits for the bar.
        QVERIFY(frame.RemotePicturesBar()->isVisible());
        frame.ShowMessage(RemotePictureMessage(server, "Odd <a=b@shop.example>"));
        // An address with "=" cannot be stored as a key; a box is shown, counted once, yet this
        // message's pictures still load.
        frame.AlwaysLoadRemotePictures();
        QCOMPARE(home_->Ui().Count("message"), size_t(1));
        QVERIFY(loaded.wait(10000));
        // The odd address was not written to the file, while the server count reached 6.
        QVERIFY(!ini.ValueExists(opt::RemotePicturesSenders, "a=b@shop.example"));
        QCOMPARE(server.Paths.size(), 6);
    }

    void htmlOnlyMessageIsSavedAndPrintedWithItsText()
    {
        cMessage m(true);
        m.SetSubject("Your receipt");
        m.SetFrom("shop@example.com");
        m.HasHtml = 1;
        m.HeaderLines() = {"From: shop@example.com", "Subject: Your receipt", "Content-Type: text/html; charset=utf-8"};
        m.HtmlLines() = {"<html><body><h1>Thank you</h1>", "<p>Total: 42.00 EUR</p>",
                         "<img src=\"https://t.example/p.gif\" alt=\"logo\"></body></html>"};
        TfraMessage frame;
        frame.ShowMessage(m);

        const std::string txt = home_->Home() + "receipt.txt";
        QVERIFY(frame.SaveMessageAsTextTo(txt));
        // With no plain body, the text save takes its text from the HTML: heading and paragraph on
        // their own lines, without the picture's alt text.
        QCOMPARE(ReadTestFile(txt), std::string("From: shop@example.com\r\nSubject: Your receipt\r\n"
                                                "Content-Type: text/html; charset=utf-8\r\n\r\n"
                                                "Thank you\r\nTotal: 42.00 EUR\r\n"));
        const std::string eml = home_->Home() + "receipt.eml";
        QVERIFY(frame.SaveMessageAsRawTo(eml));
        const std::string raw = ReadTestFile(eml);
        // The raw save puts the HTML lines after the headers, joined by CRLF.
        QVERIFY(raw.find("charset=utf-8\r\n\r\n<html><body><h1>Thank you</h1>\r\n<p>Total") != std::string::npos);

        // Shown and printed from the HTML, whether or not HTML parts are
        // wanted: there is nothing else to show.
        for (bool showHtml : {true, false}) {
            Set(*App().Options, opt::ShowHTMLPart, showHtml);
            // ReloadSettings makes the changed option reach the frame before the message is shown
            // again.
            frame.ReloadSettings();
            frame.ShowMessage(m);
            QVERIFY(frame.ShowsHtmlPart());
            QVERIFY(frame.Browser()->toPlainText().contains("Total: 42.00 EUR"));
            std::unique_ptr<QTextDocument> doc(BuildPrintDocument(m, nullptr));
            const QString text = doc->toPlainText();
            // The print document starts with subject and sender, then the text from the HTML.
            QVERIFY2(text.startsWith("Subject: Your receipt\nFrom: shop@example.com"), qPrintable(text));
            QVERIFY(text.contains("Thank you\nTotal: 42.00 EUR"));
        }
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(home_->Home() + "receipt.pdf"));
        QVERIFY(PrintMessageTo(m, printer));
    }

    void rawMessageKeepsTheBodyAsStored()
    {
        // Shown wrapped, with the header lines on top: the .eml is untouched.
        const std::string longLine(150, 'w');
        cMessage m = PlainMessage();
        m.HasHtml = 1;
        m.HtmlLines() = {"<p>html</p>"};
        m.HeaderLines().push_back("Content-Type: multipart/alternative; boundary=\"b1\"");
        // The body holds a 150-character line, far longer than the 40-column wrap set below.
        m.BodyLines() = {"--b1", longLine, "--b1--"};
        Set(*App().Options, opt::ShowHTMLPart, false);
        App().Options->WriteInteger("Message", "WrapColumnSize", 40);
        TfraMessage frame;
        frame.ShowMessage(m);
        // Wrapping and shown headers change only the display; the saved .eml is the stored headers
        // and body line by line, the long line whole.
        frame.ShowHeadersOnce();
        const std::string eml = home_->Home() + "m.eml";
        QVERIFY(frame.SaveMessageAsRawTo(eml));
        QCOMPARE(ReadTestFile(eml), JoinLines(m.HeaderLines()) + "\r\n--b1\r\n" + longLine + "\r\n--b1--\r\n");
    }

    void datesShowFourDigitYears_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("widened");
        // "yy" is widened to "yyyy"; formats with four year letters or only one are left as they
        // are.
        QTest::newRow("US") << "M/d/yy" << "M/d/yyyy";
        QTest::newRow("German") << "dd.MM.yy" << "dd.MM.yyyy";
        QTest::newRow("already four") << "yyyy-MM-dd" << "yyyy-MM-dd";
        // Text in single quotes is literal and not widened, so only the last "yy" changes.
        QTest::newRow("quoted letters") << "d 'yy' MM yy" << "d 'yy' MM yyyy";
        QTest::newRow("one letter") << "d.M.y" << "d.M.y";
    }
    void datesShowFourDigitYears()
    {
        QFETCH(QString, format);
        QFETCH(QString, widened);
        QCOMPARE(WithFourDigitYear(format), widened);
    }

    void messageListShowsTheWholeYear()
    {
        // A fixed US English locale makes the short date "M/d/yy", which the list must widen to a
        // four-digit year.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        cMessage m(false);
        m.Date = EncodeDateTime(1995, 5, 7, 14, 30);
        cMessageListModel model;
        const QString text = model.CellText(m, cMessageListModel::clnDateTime);
        // The locale is reset before the check, so a failing check does not leave it set for later
        // tests.
        QLocale::setDefault(QLocale::system());
        // 7 May 1995 shows as "5/7/1995", followed by a space and the time.
        QVERIFY2(text.startsWith("5/7/1995 "), qPrintable(text));
    }

private:
    // Created anew in init and released in cleanup for each test function.
    std::unique_ptr<cTestHome> home_;
    // The fake desktop records in Opened what would be launched, instead of launching it.
    cFakeDesktop desktop_;
};

// QTEST_MAIN creates the QApplication the widgets need, then runs each private slot as a test.
QTEST_MAIN(MessageFrameTest)
#include "MessageFrameTest.moc"
