/*
 * Builds the QTextDocument behind the message view and printing, and answers every resource name
 * itself. SetMessageHtml loads the HTML and then walks the picture fragments. Each picture that no
 * attachment, data: URL or handed-in remote picture answers gets a numbered placeholder name, and
 * each remote URL among them is noted as blocked. loadResource caches, by type and name, what
 * Answer returns: placeholders by index, attachment files through ResolveResource, data: URLs,
 * pictures from remote_, and a blank for anything else. SetMessage and SetRemoteImages clear the
 * cache. They also feed the placeholder decisions, so they belong before SetMessageHtml.
 */
#include "ui/MessageDocument.h"

#include "context/AppContext.h"
#include "base/Files.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QFontMetrics>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QUrl>

namespace {

// The names given to placeholders. A message may write such a name itself:
// it then gets a placeholder too, nothing else.
const QString kPlaceholderScheme = QStringLiteral("quillmoor-placeholder:");

// The picture of a data: URL, or a null image.
QImage DataUrlImage(const QString& text)
{
    // E.g. "data:image/png;base64,..." gives meta "image/png;base64", the text from index 5 up to
    // the first comma. The payload after the comma is percent-decoded first and then
    // base64-decoded, because meta ends in ;base64. Text with no comma, or not starting with data:
    // in any case, gives a null image.
    if (!text.startsWith("data:", Qt::CaseInsensitive)) return {};
    const qsizetype comma = text.indexOf(',');
    if (comma < 0) return {};
    const QString meta = text.mid(5, comma - 5);
    QByteArray payload = QByteArray::fromPercentEncoding(text.mid(comma + 1).toLatin1());
    if (meta.endsWith(";base64", Qt::CaseInsensitive)) payload = QByteArray::fromBase64(payload);
    return cMessageDocument::DecodePicture(payload);
}

// A 1x1 fully transparent picture: a non-null answer that shows nothing.
QImage Blank()
{
    QImage img(1, 1, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

}  // namespace

bool PlainBodyIsBlank(const cMessage& msg)
{
    // Only spaces and tabs count as blank, so a body that has no lines at all is blank too.
    for (const std::string& l : msg.BodyLines())
        if (l.find_first_not_of(" \t") != std::string::npos) return false;
    return true;
}

bool UseHtmlPart(const cMessage& msg, bool showHtmlPart)
{
    // HasHtml must be exactly 1, and the HTML lines must be loaded and non-empty. Then either the
    // option or a blank plain body picks the HTML part.
    if (!msg.ContentLoaded() || msg.HasHtml != 1 || msg.HtmlLines().empty()) return false;
    return showHtmlPart || PlainBodyIsBlank(msg);
}

cMessageDocument::cMessageDocument(QObject* parent) : QTextDocument(parent) {}

QImage cMessageDocument::DecodePicture(const QByteArray& data)
{
    // The format is sniffed from the bytes themselves. An unrecognised format, or any format whose
    // name starts with svg, gives a null image and the bytes are never decoded.
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format().toLower();
    if (format.isEmpty() || format.startsWith("svg")) return {};
    return reader.read();
}

bool cMessageDocument::IsRemote(const QUrl& url)
{
    // Only http and https count as remote, in any letter case; ftp and every other scheme do not.
    const QString scheme = url.scheme().toLower();
    return scheme == "http" || scheme == "https";
}

std::string cMessageDocument::ResolveResource(const cMessage& msg, const QString& name)
{
    if (!msg.ContentLoaded() || name.isEmpty()) return {};
    const std::string& attachments = App().Loc.AttachmentsFolder;
    // The name as the HTML wrote it, and with percent escapes decoded.
    std::string forms[2] = {name.toStdString(), QUrl::fromPercentEncoding(name.toUtf8()).toStdString()};
    // The two forms are tried in order, and the first form that settles the question decides.
    const cLineList& list = msg.AttachmentList();
    for (const std::string& s : forms) {
        // A cid: name ends the search even when it matches nothing, so the decoded form is not
        // tried after it. The test needs more than four characters and exactly "cid:" or "CID:",
        // so a bare "cid:" is not treated as a Content-ID.
        if (s.empty()) continue;
        // A picture of this message named by its Content-ID.
        // AttachmentPath refuses an entry that leads out of the message's
        // own files (a full path among received attachments, "..").
        if (s.size() > 4 && (s.compare(0, 4, "cid:") == 0 || s.compare(0, 4, "CID:") == 0)) {
            // The prefix is put in lower case before it is compared with each attachment's
            // Content-ID. The first matching attachment decides, and a missing file gives an empty
            // result.
            std::string id = "cid:" + s.substr(4);
            for (size_t i = 0; i < list.size(); ++i) {
                if (AttachmentContentId(msg, i) != id) continue;
                std::string full = AttachmentPath(msg, i, attachments);
                return !full.empty() && FileExists(full) ? full : std::string();
            }
            return {};
        }
        // A path the message lists: exactly as listed (relative to the
        // Attachments folder) or as the full path the rendering writes.
        if (HasDotDotComponent(s)) continue;
        for (size_t i = 0; i < list.size(); ++i) {
            std::string loc = AttachmentLocation(msg, i);
            std::string full = AttachmentPath(msg, i, attachments);
            // E.g. a listed location "msg1/pic.png" matches when written exactly so, or when
            // written as its full path under the Attachments folder. In both cases the file must
            // exist.
            if ((s == loc || s == full) && !HasDotDotComponent(loc) && FileExists(full)) return full;
        }
    }
    return {};
}

void cMessageDocument::NoteRemote(const QString& name)
{
    // Each URL is listed once, in the order it was first met.
    if (!blockedRemote_.contains(name)) blockedRemote_ << name;
}

void cMessageDocument::SetMessageHtml(const QString& html)
{
    // State from the previous HTML is dropped before setHtml, so no answer cached for earlier
    // content is reused.
    blockedRemote_.clear();
    placeholders_.clear();
    cache_.clear();
    setHtml(html);

    // Edits are collected and applied only after the walk, so the fragments are not changed while
    // they are being iterated.
    struct cEdit {
        int Position, Length;
        QTextImageFormat Format;
    };
    std::vector<cEdit> edits;
    // serial keeps growing across every document and call, so each placeholder name is new. The
    // part after the slash is the index into placeholders_; e.g. a document's third placeholder
    // ends in "/2".
    static int serial = 0;
    for (QTextBlock b = begin(); b.isValid(); b = b.next()) {
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid() || !f.charFormat().isImageFormat()) continue;
            const QTextImageFormat img = f.charFormat().toImageFormat();
            const QString name = img.name();
            // A name already in placeholder form is left as written. Answer serves it by its
            // index, or with a blank when the index is out of range.
            if (name.startsWith(kPlaceholderScheme)) continue;
            const QUrl url(name);
            // Pictures that an attachment or a data: URL answers keep their name and their size.
            if (msg_ && !ResolveResource(*msg_, name).empty()) continue;
            if (!DataUrlImage(name).isNull()) continue;
            // A remote picture already handed in is kept. One not fetched yet is noted as blocked
            // and then replaced like every other unanswered picture (file: names, unknown paths).
            if (IsRemote(url)) {
                if (remote_.contains(name)) continue;
                NoteRemote(name);
            }
            const QString alt = img.property(QTextFormat::ImageAltText).toString().simplified();
            // With no alt text and a declared width or height of 2 pixels or less, the picture
            // gets the blank 1x1 image rather than a framed placeholder.
            const bool tiny = alt.isEmpty() && ((img.hasProperty(QTextFormat::ImageWidth) && img.width() <= 2) ||
                                                (img.hasProperty(QTextFormat::ImageHeight) && img.height() <= 2));
            QTextImageFormat shown = img;
            shown.setName(kPlaceholderScheme + QString::number(++serial) + "/" + QString::number(placeholders_.size()));
            shown.clearProperty(QTextFormat::ImageWidth);
            shown.clearProperty(QTextFormat::ImageHeight);
            placeholders_.push_back(Placeholder(alt, tiny));
            edits.push_back({f.position(), f.length(), shown});
        }
    }
    // Changing a character format leaves the text length unchanged, so the recorded positions
    // still point at their fragments.
    for (const cEdit& e : edits) {
        QTextCursor c(this);
        c.setPosition(e.Position);
        c.setPosition(e.Position + e.Length, QTextCursor::KeepAnchor);
        c.setCharFormat(e.Format);
    }
}

QImage cMessageDocument::Placeholder(const QString& alt, bool tiny) const
{
    if (tiny) return Blank();
    QFont font = defaultFont();
    // The caption is drawn at 90% of the default size, but never under 6 points. A font sized in
    // pixels has a pointSizeF of 0 or less and is left unchanged.
    if (font.pointSizeF() > 0) font.setPointSizeF(std::max(6.0, font.pointSizeF() * 0.9));
    const QFontMetrics fm(font);
    // Alt text wider than 280 pixels is cut at the right with an ellipsis.
    const QString text = fm.elidedText(alt, Qt::ElideRight, 280);
    const int icon = 14, pad = 4;
    // E.g. a line height of 16 gives h = 16 + 2*4 = 24. With no caption, w = 4 + 14 + 4 = 22.
    const int h = std::max(fm.height(), icon) + 2 * pad;
    const int w = pad + icon + (text.isEmpty() ? 0 : pad + fm.horizontalAdvance(text)) + pad;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0xb4, 0xb4, 0xb4));
    p.setBrush(QColor(0xf4, 0xf4, 0xf4));
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 3, 3);
    // A small framed landscape: "a picture goes here".
    const QRectF frame(pad + 0.5, (h - 11) / 2 + 0.5, icon - 1, 10);
    // The frame is 13 by 10 and centred in height; for h = 24 its top is at (24-11)/2 + 0.5 = 6.5.
    p.setPen(QColor(0x90, 0x90, 0x90));
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame);
    p.drawPolyline(QPolygonF({QPointF(frame.left() + 1, frame.bottom() - 1), QPointF(frame.left() + 5, frame.top() + 4),
                              QPointF(frame.left() + 8, frame.bottom() - 3), QPointF(frame.right() - 1, frame.top() + 3)}));
    if (!text.isEmpty()) {
        p.setFont(font);
        p.setPen(QColor(0x50, 0x50, 0x50));
        p.drawText(QRect(pad + icon + pad, 0, w - (pad + icon + pad), h), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    return img;
}

QVariant cMessageDocument::loadResource(int type, const QUrl& name)
{
    // Type and name together form the key, so the same URL asked for as a picture and as a style
    // sheet gets separate answers.
    const QString key = QString::number(type) + ' ' + name.toString();
    auto it = cache_.constFind(key);
    if (it != cache_.cend()) return it.value();
    QVariant v = Answer(type, name);
    cache_.insert(key, v);
    return v;
}

QVariant cMessageDocument::Answer(int type, const QUrl& name)
{
    // Whatever happens below, a value is returned: no value would make Qt
    // open the name as a local file.
    const QString text = name.toString();
    // Only requests that miss the cache reach Answer, so a repeat of a cached name is not recorded
    // again.
    requests_ << text;
    // Anything that is not a picture, such as a style sheet, gets an empty string.
    if (type != ImageResource) return QString("");
    if (text.startsWith(kPlaceholderScheme)) {
        // The index is the text after the last slash; e.g. a name ending in "7/2" gives 2. Text
        // that is not a number reads as 0.
        const int index = text.section('/', -1).toInt();
        if (index >= 0 && index < (int)placeholders_.size()) return placeholders_[(size_t)index];
        return Blank();
    }
    if (msg_) {
        const std::string path = ResolveResource(*msg_, text);
        // A file that resolves but cannot be read or decoded gets a placeholder with no caption,
        // not a blank, and is not listed as answered.
        if (!path.empty()) {
            QFile f(QString::fromStdString(path));
            QImage img;
            if (f.open(QIODevice::ReadOnly) && !(img = DecodePicture(f.readAll())).isNull()) {
                answered_ << text;
                return img;
            }
            return Placeholder(QString(), false);
        }
    }
    const QImage data = DataUrlImage(text);
    if (!data.isNull()) return data;
    // Remote pictures come only from remote_. One that is not there is noted, so a request made
    // after SetMessageHtml can still add to BlockedRemote.
    if (IsRemote(name)) {
        auto it = remote_.constFind(text);
        if (it != remote_.cend()) return it.value();
        NoteRemote(text);
    }
    // Everything else, such as file: or unknown names, gets the blank picture.
    return Blank();
}

QString cMessageDocument::HtmlText(const cMessage& msg, const QString& html)
{
    // The throwaway document has the message set, so its attachment pictures resolve the same way.
    // It uses plain setHtml, so no placeholders are put in.
    cMessageDocument doc;
    doc.SetMessage(&msg);
    doc.setHtml(html);
    QString text = doc.toPlainText();
    // Each picture leaves an object replacement character in the plain text, and these are
    // removed.
    text.remove(QChar::ObjectReplacementCharacter);
    // Pictures at the end leave empty lines behind.
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace()) --end;
    // E.g. "Hi\n\n \n" becomes "Hi": only trailing whitespace is cut.
    text.truncate(end);
    return text;
}
