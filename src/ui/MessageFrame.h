#pragma once
// TfraMessage: the message view embedded in the main window and the viewer
// window: a header pane above the body.

#include "message/Message.h"

#include <QWidget>

class QTextBrowser;

class TfraMessage : public QWidget {
    Q_OBJECT
public:
    explicit TfraMessage(QWidget* parent = nullptr);
    void ShowMessage(const cMessage& full);
    void Clear();
    void ReloadSettings();

signals:
    // A mailto link was clicked: the URL as written in the message.
    void NewMessageRequested(const QString& mailtoUrl);

private:
    QTextBrowser* body_ = nullptr;
};
