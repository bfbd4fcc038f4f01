#pragma once
// The document behind the message view and message printing. Every resource
// the message's HTML names is answered here and never by Qt itself: when
// QTextDocument gets no value for a name it opens the name as a local file,
// so a refused name still gets a value (an empty style sheet, a blank or a
// placeholder picture). Pictures come from the message's own attachments
// (by Content-ID or listed path), from data: URLs, or from the network only
// after the person asked for them (fetched elsewhere and handed in here).

#include "message/Message.h"

#include <QHash>
#include <QImage>
#include <QStringList>
#include <QTextDocument>
#include <string>
#include <vector>

// Whether a message's body is shown (and printed) from its HTML part: when
// the person wants HTML parts shown, or when the plain body holds nothing.
bool UseHtmlPart(const cMessage& msg, bool showHtmlPart);
// Whether the plain body has no text at all.
bool PlainBodyIsBlank(const cMessage& msg);

class cMessageDocument : public QTextDocument {
    Q_OBJECT
public:
    explicit cMessageDocument(QObject* parent = nullptr);

    // The message whose attachments answer picture requests (null: none).
    void SetMessage(const cMessage* msg)
    {
        msg_ = msg;
        cache_.clear();
    }

    // The file that answers a resource name for msg, or empty.
    static std::string ResolveResource(const cMessage& msg, const QString& name);

    // Loads HTML and then puts a small placeholder, showing the picture's
    // alternative text, in place of every picture that is not shown: remote
    // ones not fetched yet and refused ones (file:, paths outside the
    // message). The placeholder is drawn at its own size, never stretched
    // to the size the HTML asks for.
    void SetMessageHtml(const QString& html);

    // Remote (http, https) pictures that the HTML asked for and that were
    // not given by SetRemoteImages: the ones the person may choose to load.
    const QStringList& BlockedRemote() const { return blockedRemote_; }
    // Pictures fetched on the person's request, by the URL the HTML names.
    void SetRemoteImages(const QHash<QString, QImage>& images)
    {
        remote_ = images;
        cache_.clear();
    }
    const QHash<QString, QImage>& RemoteImages() const { return remote_; }

    // Every resource request since the last ResetRequests, and those
    // answered from the message's attachments.
    const QStringList& Requests() const { return requests_; }
    const QStringList& Answered() const { return answered_; }
    void ResetRequests()
    {
        requests_.clear();
        answered_.clear();
    }

    // The text of an HTML body: blocks as lines, pictures left out.
    static QString HtmlText(const cMessage& msg, const QString& html);

    static bool IsRemote(const QUrl& url);

    // A picture from bytes, or a null image. Drawings (SVG) are refused: a
    // drawing may name other files, which Qt would then read from disk.
    static QImage DecodePicture(const QByteArray& data);

protected:
    // Answers are kept here: Qt keeps only what its own loader loaded, and
    // a picture is asked for again at every layout.
    QVariant loadResource(int type, const QUrl& name) override;

private:
    QVariant Answer(int type, const QUrl& name);
    QImage Placeholder(const QString& alt, bool tiny) const;
    void NoteRemote(const QString& name);

    const cMessage* msg_ = nullptr;
    QHash<QString, QVariant> cache_;
    QHash<QString, QImage> remote_;
    QStringList blockedRemote_;
    std::vector<QImage> placeholders_;
    QStringList requests_;
    QStringList answered_;
};
