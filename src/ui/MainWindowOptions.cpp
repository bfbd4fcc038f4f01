// TfrmMain: the options dialog and what its OK changes in the running window.

#include "ui/MainWindow.h"
#include "ui/MainWindowParts.h"

#include "context/Options.h"
#include "ui/MessageFrame.h"
#include "ui/LocationChange.h"
#include "ui/OptionsDialog.h"

#include <QSystemTrayIcon>

#include <algorithm>

using namespace mainwindow;

void TfrmMain::ShowOptions()
{
    TfrmOptions dlg(&tree_, [this](cFolderNode* s, bool mailbox) { return AddNodeBelow(s, mailbox); }, this);
    dlg.locationChangeHandler = ConfirmLocationChange;
    if (dlg.exec() == QDialog::Accepted) ApplyOptions();
}

void TfrmMain::ApplyOptions()
{
    // Read back through the same readers as at start-up, so that a value the
    // dialog wrote means here what it will mean after a restart.
    ApplyTrayIconSetting();
    ApplyTimerSettings();
    ReloadDisplaySettings();
    MsgViewer->LoadViewSettings();
    if (MsgViewer->Message()) MsgViewer->ShowCurrentMessage();
}

void TfrmMain::ApplyTrayIconSetting()
{
    trayIconOn_ = Get(Ini(), opt::ShowTrayIcon);
    tray_->setVisible(trayIconOn_ && QSystemTrayIcon::isSystemTrayAvailable());
}

void TfrmMain::ApplyTimerSettings()
{
    cIniFile& ini = Ini();
    markMsgRead_ = Get(ini, opt::MarkMsgRead);
    tmrMarkRead.setInterval(std::max(0, Get(ini, opt::MarkMsgReadTimeout)) * 1000);
    if (!markMsgRead_) tmrMarkRead.stop();

    // An unchanged check keeps its countdown; setInterval would restart it.
    const int interval = std::max(1, Get(ini, opt::VerifyMailInterval)) * 60000;
    if (!Get(ini, opt::VerifyMail)) {
        tmrCheckMail.stop();
    } else if (!tmrCheckMail.isActive() || tmrCheckMail.interval() != interval) {
        tmrCheckMail.setInterval(interval);
        tmrCheckMail.start();
    }
}
