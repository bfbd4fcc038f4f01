#pragma once
// The body viewer of the message view: a QTextBrowser that never fetches
// anything on its own. A message's HTML decides nothing on this machine:
// a picture request is answered only from the message's own attachments
// (by Content-ID, or by an attachment path the message lists); every other
// source (remote, file:, another absolute path, "..") gets nothing. Links
// are never followed by the browser itself: clicks are reported.

#include "message/Message.h"

#include <QStringList>
#include <QTextBrowser>
#include <string>

class cMessageBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit cMessageBrowser(QWidget* parent = nullptr);

    // The message whose attachments answer picture requests (null: none).
    void SetMessage(const cMessage* msg) { msg_ = msg; }

    // The file that answers a resource name for msg, or empty. Exposed for
    // the frame's tests and for printing.
    static std::string ResolveResource(const cMessage& msg, const QString& name);

    // Every resource request since the last ResetRequests, and those answered.
    const QStringList& Requests() const { return requests_; }
    const QStringList& Answered() const { return answered_; }
    void ResetRequests() { requests_.clear(); answered_.clear(); }

    QVariant loadResource(int type, const QUrl& name) override;

private:
    const cMessage* msg_ = nullptr;
    QStringList requests_;
    QStringList answered_;
};
