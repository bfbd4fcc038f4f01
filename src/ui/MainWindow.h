#pragma once
// The main window. For now the frame only: title, size and the hand-off
// handler; its panes come with the main window work.

#include "app/CommandLine.h"

#include <QMainWindow>

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // A new-message request (start-up step 15 or a hand-off).
    void OpenNewMessage(const cStartupRequest& request);
    // The hand-off from a later start: NEW_MSG_MESSAGE or ACTIVATE.
    void HandleInstanceLine(const QString& line);
    void BringToFront();

signals:
    // Emitted for every new-message request before a window opens for it.
    void NewMessageRequested(const QString& address, const QString& subject, const QString& attachment);

protected:
    void closeEvent(QCloseEvent* event) override;
};
