#pragma once
// Fetches a message's remote pictures once the person asked for them: http
// and https only (redirects may not leave them), no cookies kept, a bounded
// size and time per picture and a bounded number of pictures. Nothing here
// runs before Load is called.

#include <QHash>
#include <QImage>
#include <QObject>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkReply;

class cRemotePictureLoader : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxPictures = 200;
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;
    static constexpr int kTimeoutMs = 30000;

    explicit cRemotePictureLoader(QObject* parent = nullptr);
    ~cRemotePictureLoader() override;

    // Starts fetching; earlier fetches still running are dropped.
    void Load(const QStringList& urls);
    // Drops every fetch still running; their results never arrive.
    void Abort();
    bool Busy() const { return !pending_.isEmpty(); }

signals:
    // One picture arrived (url as the HTML names it).
    void PictureLoaded(const QString& url, const QImage& image);
    // Every picture of the last Load has arrived or failed.
    void Finished();

private:
    void Done(QNetworkReply* reply);

    QNetworkAccessManager* net_ = nullptr;
    QHash<QNetworkReply*, QString> pending_;
};
