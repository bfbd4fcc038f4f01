#include "ui/HtmlBrowser.h"

#include "app/AppContext.h"
#include "platform/Files.h"

#include <QFile>
#include <QImage>
#include <QTextDocument>

cMessageBrowser::cMessageBrowser(QWidget* parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setUndoRedoEnabled(false);
    // Relative names must not be resolved against any folder of ours.
    setSearchPaths({});
    setSource(QUrl());
}

namespace {

bool HasDotDotSegment(const std::string& s)
{
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find('/', start);
        if (end == std::string::npos) end = s.size();
        if (s.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string cMessageBrowser::ResolveResource(const cMessage& msg, const QString& name)
{
    if (!msg.ContentLoaded() || name.isEmpty()) return {};
    const std::string& attachments = App().Loc.AttachmentsFolder;
    // The name as the HTML wrote it, and with percent escapes decoded.
    std::string forms[2] = {name.toStdString(), QUrl::fromPercentEncoding(name.toUtf8()).toStdString()};
    const cLineList& list = msg.AttachmentList();
    for (const std::string& s : forms) {
        if (s.empty()) continue;
        // A picture of this message named by its Content-ID.
        std::string location;
        if (s.size() > 4 && (s.compare(0, 4, "cid:") == 0 || s.compare(0, 4, "CID:") == 0) &&
            FindAttachmentByContentId(msg, "cid:" + s.substr(4), location)) {
            if (!IsAbsolutePath(location) && !HasDotDotSegment(location) && FileExists(attachments + location))
                return attachments + location;
            if (IsAbsolutePath(location) && !HasDotDotSegment(location) && FileExists(location)) return location;
            return {};
        }
        // A path the message lists: exactly as listed (relative to the
        // Attachments folder) or as the full path the rendering writes.
        if (HasDotDotSegment(s)) continue;
        for (size_t i = 0; i < list.size(); ++i) {
            std::string loc = AttachmentLocation(msg, i);
            std::string full = AttachmentPath(msg, i, attachments);
            if ((s == loc || s == full) && !HasDotDotSegment(loc) && FileExists(full)) return full;
        }
    }
    return {};
}

QVariant cMessageBrowser::loadResource(int type, const QUrl& name)
{
    const QString text = name.toString();
    requests_ << text;
    if (type != QTextDocument::ImageResource || !msg_) return {};
    std::string path = ResolveResource(*msg_, text);
    if (path.empty()) return {};
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray data = f.readAll();
    QImage img;
    if (!img.loadFromData(data)) return {};
    answered_ << text;
    return img;
}
