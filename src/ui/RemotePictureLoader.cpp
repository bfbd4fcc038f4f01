/*
 * Fetches a message's remote pictures with Qt's network manager and reports each decoded picture,
 * then Finished once the last request of a batch ends. Load drops any earlier batch, starts
 * requests and records each reply in pending_ against the URL text it came from. Done removes the
 * reply, decodes it and emits. Abort, which the destructor also runs, disconnects and cancels
 * everything still in pending_, so no stale result arrives.
 */
#include "ui/RemotePictureLoader.h"

#include "ui/MessageDocument.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

// Cookies would let a sender recognise the reader from one message to the
// next.
class cNoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    // Refusing to store cookies and never offering one means no request carries a cookie.
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
};

}  // namespace

cRemotePictureLoader::cRemotePictureLoader(QObject* parent) : QObject(parent) {}

cRemotePictureLoader::~cRemotePictureLoader() { Abort(); }

void cRemotePictureLoader::Abort()
{
    // The keys are copied and the hash cleared first, so pending_ is already empty whatever abort
    // triggers.
    const auto replies = pending_.keys();
    pending_.clear();
    for (QNetworkReply* r : replies) {
        // Disconnected before abort, which can emit finished at once; otherwise Done would run for
        // a reply that is being dropped.
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
}

void cRemotePictureLoader::Load(const QStringList& urls)
{
    Abort();
    // The manager is created on first use and reused by later loads.
    if (!net_) {
        net_ = new QNetworkAccessManager(this);
        net_->setCookieJar(new cNoCookies(net_));
        net_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        net_->setTransferTimeout(kTimeoutMs);
    }
    int started = 0;
    for (const QString& text : urls) {
        // Only started requests count, so a skipped URL does not use up one of the kMaxPictures
        // places.
        if (started >= kMaxPictures) break;
        const QUrl url(text);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != "http" && scheme != "https")) continue;
        QNetworkRequest request(url);
        request.setMaximumRedirectsAllowed(5);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        QNetworkReply* reply = net_->get(request);
        pending_.insert(reply, text);
        ++started;
        // Stops a download as soon as either the bytes received or the announced size passes
        // kMaxBytes; an unknown size arrives as -1 and never triggers this. The aborted reply ends
        // with an error, so Done emits no picture for it but still removes it.
        connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
            if (received > kMaxBytes || total > kMaxBytes) reply->abort();
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply] { Done(reply); });
    }
    // With nothing started, Finished is emitted at once.
    if (pending_.isEmpty()) emit Finished();
}

void cRemotePictureLoader::Done(QNetworkReply* reply)
{
    // Deleted later in every case, since the reply is still inside its own finished signal.
    reply->deleteLater();
    auto it = pending_.find(reply);
    // A reply missing from pending_ belongs to a dropped batch.
    if (it == pending_.end()) return;
    const QString url = it.value();
    pending_.erase(it);
    if (reply->error() == QNetworkReply::NoError) {
        // Reading one byte past the limit tells a body of exactly kMaxBytes (8388608 bytes) apart
        // from a larger one. A larger body is rejected here even when no progress signal caught
        // it.
        const QByteArray data = reply->read(kMaxBytes + 1);
        const QImage img = data.size() <= kMaxBytes ? cMessageDocument::DecodePicture(data) : QImage();
        if (!img.isNull()) emit PictureLoaded(url, img);
    }
    if (pending_.isEmpty()) emit Finished();
}
