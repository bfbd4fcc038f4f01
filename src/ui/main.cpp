// Quillmoor, the window program: the start-up sequence, the message loop
// and the restart after an import.

#include "app/SystemInfo.h"
#include "context/AppContext.h"
#include "context/CommandLine.h"
#include "app/SystemInfo.h"
#include "context/Options.h"
#include "app/Startup.h"
#include "context/MainThread.h"
#include "context/UserInterface.h"
#include "platform/Desktop.h"
#include "base/Files.h"
#include "ui/IconTheme.h"
#include "ui/ImportWizard.h"
#include "ui/InstanceWatcher.h"
#include "ui/MainWindow.h"
#include "ui/POP3PasswordDialog.h"
#include "ui/PlainText.h"
#include "ui/QtDesktopServices.h"
#include "ui/QtUserInterface.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv)
{
    {
        // Information requests are handled before QApplication exists, so printing version or help
        // needs no display.
        std::vector<std::string> args(argv + 1, argv + argc);
        const std::string info = InformationRequested(args, std::string("quillmoor ") + kVersionText + " (build " QM_VERSION ")");
        if (!info.empty()) {
            std::fputs(info.c_str(), stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    // Set after QApplication is built, because Qt sets the C locale from the environment on Unix.
    // Numbers use the C format while times follow the user.
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_TIME, "");
    QApplication::setApplicationName("Quillmoor");       // step 1
    QApplication::setApplicationDisplayName("Quillmoor");
    QGuiApplication::setDesktopFileName("quillmoor");  // the installed entry's name
    SetUpIconTheme();
    QApplication::setWindowIcon(AppIcon());
    // The program keeps running with no window open; quitting is wired below to the wizard
    // finishing or to the main window being destroyed.
    QApplication::setQuitOnLastWindowClosed(false);

    cQtUserInterface ui;
    cQtMainThread mainThread;
    cQtDesktopServices desktop;
    // The global hooks point at these stack objects and are reset to null before main returns.
    SetUI(&ui);
    SetMainThread(&mainThread);
    SetDesktop(&desktop);

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    cStartupResult start = RunStartup(ExecutablePath(), args);  // steps 2-12
    // HandedOff and Refused end quietly with code 0; only Failed shows the error and returns 1.
    switch (start.Outcome) {
    case eStartupOutcome::HandedOff:
    case eStartupOutcome::Refused: return 0;
    case eStartupOutcome::Failed:
        PlainCritical(nullptr, "Error", QString::fromStdString(start.Error));
        return 1;
    case eStartupOutcome::Continue: break;
    }

    cAppContext& a = App();
    InstallPOP3PasswordPrompter();
    cInstanceWatcher watcher;
    std::string error;
    int code = 0;
    if (a.Request.ImportMode) {  // step 11
        TfrmImport wizard;
        watcher.Start(CurrentInstanceSocketPath(), error);
        wizard.show();
        QObject::connect(&wizard, &QDialog::finished, &app, &QApplication::quit);
        code = app.exec();
    } else {
        auto* main = new TfrmMain;  // step 13
        watcher.Start(CurrentInstanceSocketPath(), error);
        QObject::connect(&watcher, &cInstanceWatcher::LineReceived, main, &TfrmMain::HandleInstanceLine);
        // With WA_DeleteOnClose, closing the window deletes it, and its destroyed signal then ends
        // the loop.
        QObject::connect(main, &TfrmMain::destroyed, &app, &QApplication::quit);
        main->setAttribute(Qt::WA_DeleteOnClose);
        // The window starts hidden only when both tray options are on.
        bool inTray = Get(*a.Options, opt::ShowTrayIcon) && Get(*a.Options, opt::StartInTray);
        if (!inTray) main->show();  // step 14
        if (a.Request.NewMessageMode) {
            cStartupRequest request = a.Request;  // step 15, once the loop runs
            // The zero-delay timer runs the copied request on the loop's first turn, after the
            // window is shown; with main as context it is dropped if the window is already gone.
            QTimer::singleShot(0, main, [main, request] { main->OpenNewMessage(request); });
        }
        code = app.exec();  // step 16
    }

    // Whether to restart is asked before ReleaseShared and before the hooks are cleared.
    std::vector<std::string> restart;
    bool again = RestartArguments(restart);
    ReleaseShared();
    SetUI(nullptr);
    SetMainThread(nullptr);
    SetDesktop(nullptr);
    if (again) {  // step 17
        QStringList list;
        for (const auto& s : restart) list << QString::fromStdString(s);
        // The new process is detached, so it keeps running after this one returns code.
        QProcess::startDetached(QString::fromStdString(a.ExecutablePath), list);
    }
    return code;
}
