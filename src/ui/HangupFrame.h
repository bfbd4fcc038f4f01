#pragma once
// The dial-up hang-up after a task queue: TfraRasHangupCountdown, the strip
// that counts five seconds down at the bottom of the main window before the
// connection is closed (a click keeps it), and the hang-up itself through
// NetworkManager. Without NetworkManager, or without an active modem or PPP
// connection, dial-up support is off and nothing happens.

#include <QFrame>
#include <QTimer>

#include <functional>
#include <string>

class QLabel;

// What the hang-up uses of the system; tests replace it.
struct cDialUpFunctions {
    // The active dial-up connection's name; empty when support is off.
    std::function<std::string()> ActiveConnection;
    std::function<bool(const std::string&)> HangUp;
};
cDialUpFunctions& DialUpFunctions();
void ResetDialUpFunctions();

bool DialUpSupportOn();
// Closes the active dial-up connection; a failure is reported in a box.
void HangUpNow();

class TfraRasHangupCountdown : public QFrame {
    Q_OBJECT
public:
    explicit TfraRasHangupCountdown(QWidget* parent = nullptr);

    int Count() const { return count_; }
    // One step of the one-second timer.
    void Tick();
    // What a click on the strip does: the next tick removes it without
    // hanging up.
    void Preserve() { count_ = 0; }

    QLabel* lblCountDown = nullptr;
    QTimer tmrCountDown;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void ShowCount();
    int count_ = 5;
};

// After a queue's window closed: when support is on and [Options]
// HangUpAfterOp is set, either a countdown strip (WaitBeforeHangup, handed
// to place, which puts it into the main window; a window of its own when
// place is empty) or the hang-up at once. Returns the strip, if one was made.
TfraRasHangupCountdown* HangUpIfWanted(const std::function<void(QWidget*)>& place);
