#pragma once
// Listens on the instance socket of the home folder and hands each line that
// a later start sends to the main window.

#include "platform/InstanceChannel.h"

#include <QObject>

class QSocketNotifier;

class cInstanceWatcher : public QObject {
    Q_OBJECT
public:
    explicit cInstanceWatcher(QObject* parent = nullptr);
    bool Start(const std::string& socketPath, std::string& error);

signals:
    void LineReceived(const QString& line);

private:
    cInstanceListener listener_;
    QSocketNotifier* notifier_ = nullptr;
};
