/*
 * Implements the dial-up hang-up through a pair of functions held in gDialUp, which can be
 * replaced, and through a countdown strip that deletes itself. HangUpIfWanted checks the options
 * and dial-up support, then either hangs up at once or creates the strip. The strip's one-second
 * timer calls Tick until the count runs out.
 */
#include "ui/HangupFrame.h"

#include "context/AppContext.h"
#include "context/Options.h"
#include "context/UserInterface.h"
#include "platform/DialUp.h"
#include "ui/IconTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace {

cDialUpFunctions SystemDialUp()
{
    cDialUpFunctions f;
    // With no dial-up support the name is empty, and every check below treats an empty name as
    // support being off.
    f.ActiveConnection = [] { return DialUpSupported() ? ActiveDialUpConnection() : std::string(); };
    f.HangUp = [](const std::string& name) { return HangUpConnection(name); };
    return f;
}

cDialUpFunctions gDialUp = SystemDialUp();

}  // namespace

cDialUpFunctions& DialUpFunctions() { return gDialUp; }
void ResetDialUpFunctions() { gDialUp = SystemDialUp(); }

bool DialUpSupportOn() { return gDialUp.ActiveConnection && !gDialUp.ActiveConnection().empty(); }

void HangUpNow()
{
    // The connection name is queried anew here, so if the connection went down during a countdown,
    // the hang-up does nothing.
    if (!gDialUp.ActiveConnection || !gDialUp.HangUp) return;
    std::string name = gDialUp.ActiveConnection();
    if (name.empty()) return;
    if (!gDialUp.HangUp(name))
        UI().ShowMessage("'Could not close the connection " + name + "' has occured while going offline.", "Error",
                         eIcon::Error);
}

TfraRasHangupCountdown::TfraRasHangupCountdown(QWidget* parent) : QFrame(parent)
{
    setObjectName("fraRasHangupCountdown");
    setFrameShape(QFrame::StyledPanel);
    setCursor(Qt::PointingHandCursor);
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(6, 3, 6, 3);
    auto* icon = new QLabel(this);
    icon->setPixmap(ThemeIcon({"network-disconnect", "network-modem", "network-offline"}).pixmap(16, 16));
    lay->addWidget(icon);
    lblCountDown = new QLabel(this);
    lblCountDown->setObjectName("lblCountDown");
    lay->addWidget(lblCountDown, 1);
    ShowCount();
    tmrCountDown.setInterval(1000);
    connect(&tmrCountDown, &QTimer::timeout, this, &TfraRasHangupCountdown::Tick);
    tmrCountDown.start();
}

void TfraRasHangupCountdown::ShowCount()
{
    lblCountDown->setText(QString("Hanging up in %1 seconds... (click to preserve connection)").arg(count_));
}

void TfraRasHangupCountdown::Tick()
{
    // Starting from 5, the ticks show 4, 3, 2 and 1; the fifth tick reaches 0 and hangs up, about
    // five seconds after creation. After Preserve has set the count to 0, the next tick gives -1,
    // so the strip is removed without hanging up.
    --count_;
    if (count_ > 0) {
        ShowCount();
        return;
    }
    if (count_ == 0) HangUpNow();
    tmrCountDown.stop();
    hide();
    // deleteLater frees the strip once control returns to the event loop, so a pointer returned by
    // HangUpIfWanted must not be used after the last tick.
    deleteLater();
}

void TfraRasHangupCountdown::mousePressEvent(QMouseEvent* event)
{
    Preserve();
    event->accept();
}

TfraRasHangupCountdown* HangUpIfWanted(const std::function<void(QWidget*)>& place)
{
    if (!App().Options || !Get(*App().Options, opt::HangUpAfterOp)) return nullptr;
    if (!DialUpSupportOn()) return nullptr;
    if (!Get(*App().Options, opt::WaitBeforeHangup)) {
        HangUpNow();
        return nullptr;
    }
    auto* strip = new TfraRasHangupCountdown;
    if (place) {
        place(strip);
    } else {
        // Without a host, the strip becomes a separate tool window that does not take focus when
        // shown.
        strip->setWindowFlag(Qt::Tool);
        strip->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    strip->show();
    return strip;
}
