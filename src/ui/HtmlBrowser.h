#pragma once
// The body viewer of the message view: a QTextBrowser that never fetches
// anything on its own. Its document (cMessageDocument) answers every
// resource the message's HTML names; links are never followed by the
// browser itself: clicks are reported.

#include "message/Message.h"
#include "ui/MessageDocument.h"

#include <QStringList>
#include <QTextBrowser>
#include <string>

class cMessageBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit cMessageBrowser(QWidget* parent = nullptr);

    cMessageDocument* MessageDocument() const { return doc_; }
    // The message whose attachments answer picture requests (null: none).
    void SetMessage(const cMessage* msg) { doc_->SetMessage(msg); }

    static std::string ResolveResource(const cMessage& msg, const QString& name)
    {
        return cMessageDocument::ResolveResource(msg, name);
    }

    const QStringList& Requests() const { return doc_->Requests(); }
    const QStringList& Answered() const { return doc_->Answered(); }
    void ResetRequests() { doc_->ResetRequests(); }

    // Never reached while the message document is in place; a value is
    // returned all the same, as no value would make Qt read a local file.
    QVariant loadResource(int type, const QUrl& name) override;

private:
    cMessageDocument* doc_ = nullptr;
};
