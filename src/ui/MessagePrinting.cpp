/*
 * Prints one message. Its header lines (subject, from, to, date, then CC, BCC and Reply-To when
 * present, and attachment names) go into a cMessageDocument either as an escaped paragraph inside
 * the HTML body or ahead of the plain body lines. The document uses the print font and wraps
 * anywhere if it must. PrintMessageTo sets the margins from the options and lays the document out
 * for the printer's page. PrintMessageWithDialog asks for the printer first. When App().Options is
 * null, the margins, font and HTML choice fall back to their defaults.
 */
#include "ui/MessagePrinting.h"

#include "context/AppContext.h"
#include "context/Options.h"
#include "base/DateTime.h"
#include "base/Files.h"
#include "ui/DateFormat.h"
#include "ui/MessageDocument.h"
#include "ui/Persistence.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextCursor>
#include <QTextDocument>
#include <memory>

namespace {

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), (qsizetype)s.size()); }

// The option holds centimetres. It is read in the system locale first and then in the C locale, so
// "2,5" and "2.5" can both give 25 mm. Text that cannot be read, or a negative value, counts as 1
// cm.
double MarginMm(const cTextKey& key)
{
    QString text = App().Options ? Q(Get(*App().Options, key)) : QString(key.Default);
    text = text.trimmed();
    bool ok = false;
    double cm = QLocale::system().toDouble(text, &ok);
    if (!ok) cm = QLocale::c().toDouble(text, &ok);
    if (!ok || cm < 0) cm = 1.0;
    return cm * 10.0;
}

}  // namespace

QString FormatMessageDate(double date, bool longTime)
{
    int y, mo, d, h, mi, sec, ms;
    DecodeDateTime(date, y, mo, d, h, mi, sec, ms);
    const QLocale loc = QLocale::system();
    return loc.toString(QDate(y, mo, d), ShortDateFormat(loc)) + " " +
           loc.toString(QTime(h, mi, sec), longTime ? QLocale::LongFormat : QLocale::ShortFormat);
}

QStringList PrintHeaderLines(const cMessage& msg)
{
    QStringList out;
    out << "Subject: " + Q(msg.Subject());
    out << "From: " + Q(msg.From());
    out << "To: " + Q(msg.To());
    out << "Date: " + FormatMessageDate(msg.Date);
    if (!msg.Cc().empty()) out << "CC: " + Q(msg.Cc());
    if (!msg.Bcc().empty()) out << "BCC: " + Q(msg.Bcc());
    if (!msg.ReplyTo().empty()) out << "Reply-To: " + Q(msg.ReplyTo());
    // Attachment names are listed only when the content is loaded, numbered from 1, as in
    // "Attachment 2 of 3: name".
    const size_t n = msg.ContentLoaded() ? msg.AttachmentList().size() : 0;
    for (size_t k = 0; k < n; ++k)
        out << QString("Attachment %1 of %2: ").arg(k + 1).arg(n) + Q(ExtractFileName(AttachmentLocation(msg, k)));
    // The empty last line separates the header lines from the body.
    out << QString();
    return out;
}

QMarginsF PrintMarginsMm()
{
    return QMarginsF(MarginMm(opt::PrintLeftMargin), MarginMm(opt::PrintTopMargin), MarginMm(opt::PrintRightMargin),
                     MarginMm(opt::PrintBottomMargin));
}

QFont PrintFont()
{
    cFontSetting f;
    bool custom = App().Options && Get(*App().Options, opt::PrintUseCustomFont);
    LoadFont(f, custom ? opt::PrintingFont : opt::MsgPreviewFont);
    return f.Font;
}

bool PrintsHtml(const cMessage& msg)
{
    return UseHtmlPart(msg, !App().Options || Get(*App().Options, opt::ShowHTMLPart));
}

QTextDocument* BuildPrintDocument(const cMessage& msg, QObject* parent, const QHash<QString, QImage>* pictures)
{
    // Even the printed copy answers the HTML's resource names itself.
    auto* doc = new cMessageDocument(parent);
    doc->SetMessage(&msg);
    doc->setDefaultFont(PrintFont());
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(wrap);
    QStringList lines = PrintHeaderLines(msg);
    if (PrintsHtml(msg)) {
        QString html;
        for (const std::string& l : msg.HtmlLines()) html += Q(l) + '\n';
        QString head = "<p style='white-space:pre-wrap'>";
        for (const QString& l : lines) head += l.toHtmlEscaped() + "<br>";
        head += "</p>";
        const qsizetype body = html.indexOf("<body", 0, Qt::CaseInsensitive);
        // The header is inserted just after the '>' of the opening body tag. With no body tag, or
        // no '>' after it, indexOf gives -1, which plus 1 is 0, so the header goes at the start.
        const qsizetype at = body >= 0 ? html.indexOf('>', body) + 1 : 0;
        html.insert(at > 0 ? at : 0, head);
        if (pictures) doc->SetRemoteImages(*pictures);
        doc->SetMessageHtml(html);
    } else {
        if (msg.ContentLoaded())
            for (const std::string& l : msg.BodyLines()) lines << Q(l);
        doc->setPlainText(lines.join('\n'));
    }
    doc->setMetaInformation(QTextDocument::DocumentTitle, Q(msg.Subject()));
    return doc;
}

bool PrintMessageTo(const cMessage& msg, QPrinter& printer, const QHash<QString, QImage>* pictures)
{
    printer.setDocName(Q(msg.Subject()));
    printer.setPageMargins(PrintMarginsMm(), QPageLayout::Millimeter);
    std::unique_ptr<QTextDocument> doc(BuildPrintDocument(msg, nullptr, pictures));
    // Laid out for the page inside our margins; otherwise printing would add
    // a margin of its own.
    doc->setDocumentMargin(0);
    // Laid out against the printer itself, with the page size in device pixels, so that lines
    // break at the printer's resolution and not at the screen's.
    doc->documentLayout()->setPaintDevice(&printer);
    doc->setPageSize(printer.pageRect(QPrinter::DevicePixel).size());
    doc->print(&printer);
    // Success means only that the printer did not end in its error state.
    return printer.printerState() != QPrinter::Error;
}

void PrintMessageWithDialog(const cMessage& msg, QWidget* parent, const QHash<QString, QImage>* pictures)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(Q(msg.Subject()));
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QObject::tr("Print Message"));
    // A cancelled dialog prints nothing.
    if (dialog.exec() != QDialog::Accepted) return;
    PrintMessageTo(msg, printer, pictures);
}
