/*
 * Turns the instance listener into a Qt signal source. Once Start succeeds, a socket notifier
 * fires whenever the listener's descriptor is readable, and each pending line is emitted as
 * LineReceived. When listening fails, Start returns false with the error and creates no notifier.
 */
#include "ui/InstanceWatcher.h"

#include <QSocketNotifier>

cInstanceWatcher::cInstanceWatcher(QObject* parent) : QObject(parent) {}

bool cInstanceWatcher::Start(const std::string& socketPath, std::string& error)
{
    if (!listener_.Listen(socketPath, error)) return false;
    notifier_ = new QSocketNotifier(listener_.Fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        for (const auto& line : listener_.ReadPending()) emit LineReceived(QString::fromStdString(line));
    });
    return true;
}
