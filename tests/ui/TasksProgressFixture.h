/*
 * Sets up a test home where tasks run on the window program's task host, with a recording main
 * window, a recording desktop and a folder tree, so UI tests can run real tasks through the queue.
 * SetUp saves the current main thread and installs its own, the desktop and the host; TearDown
 * waits for the queue to go idle, closes its window and undoes each step, restoring the saved main
 * thread. In between, MakeAccount points an account at a local POP3 port, WaitIdle pumps the event
 * loop until the queue is idle, and Subjects and Window read the results.
 */
#pragma once
// A home folder with the window program's task host installed, a scripted
// POP3 server and helpers for running real tasks through the queue while
// the Qt event loop carries the hand-overs.

#include "tasks/FakePop3.h"

#include "context/AppContext.h"
#include "context/MainThread.h"
#include "context/Options.h"
#include "people/Account.h"
#include "platform/Desktop.h"
#include "store/FolderTree.h"
#include "store/Mailbox.h"
#include "support/TestHome.h"
#include "tasks/TaskQueue.h"
#include "ui/IconTheme.h"
#include "ui/QtTaskHost.h"
#include "ui/QtUserInterface.h"
#include "ui/TasksProgress.h"

#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

// With QM_SCREENSHOT_DIR set (a run on a real display), saves a picture of
// the window there for a person to look at; otherwise does nothing.
inline void Snapshot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("QM_SCREENSHOT_DIR");
    if (dir.isEmpty() || !w) return;
    w->show();
    w->raise();
    // The wait lets the window lay out and paint before it is grabbed.
    QTest::qWait(400);
    w->grab().save(dir + "/" + name + ".png");
    // When DISPLAY is set, the whole root window is also saved beside it with the external import
    // command.
    if (!qEnvironmentVariable("DISPLAY").isEmpty())
        QProcess::execute("import", {"-window", "root", dir + "/" + name + "-root.png"});
}

class cRecordingDesktop : public cDesktopServices {
public:
    // Records each sound path instead of playing it; opening a file does nothing and starting a
    // program reports success.
    void PlaySoundFile(const std::string& path) override { Sounds.push_back(path); }
    void OpenWithSystem(const std::string&) override {}
    bool StartProgram(const std::string&, const std::vector<std::string>&) override { return true; }
    std::vector<std::string> Sounds;
};

// What the main window would have been told.
struct cMainWindowRecord {
    std::vector<std::string> Tray, Status;
    bool TasksRunning = false;
    int Exits = 0;
    std::vector<QPointer<QWidget>> Strips;
};

class cUiTaskFixture {
    // The window program's task host with a recording main window.
    class cRecordingHost : public cQtTaskHost {
    public:
        // Shares the fixture's folder tree with the host and writes every call into the fixture's
        // record.
        explicit cRecordingHost(cUiTaskFixture& f) : cQtTaskHost(f.tree), f_(f) {}
        void SetTray(eTrayState s, const std::string& tip) override
        {
            // Each tray change is kept as "state:tip", so state 2 with tip "x" gives "2:x".
            f_.rec.Tray.push_back(std::to_string((int)s) + ":" + tip);
        }
        void SetMainStatus(const std::string& t) override { f_.rec.Status.push_back(t); }
        void SetTasksRunning(bool on) override { f_.rec.TasksRunning = on; }
        void ExitProgram() override { ++f_.rec.Exits; }
        bool PlaceHangupStrip(QWidget* strip) override
        {
            // Strips are parented to stripHolder so TearDown can delete them; the record keeps
            // guarded pointers that turn null once a strip is gone.
            strip->setParent(&f_.stripHolder);
            f_.rec.Strips.emplace_back(strip);
            return true;
        }

    private:
        cUiTaskFixture& f_;
    };

public:
    void SetUp()
    {
        SetUpIconTheme();
        home = std::make_unique<cTestHome>();
        // The previous main thread is saved so TearDown can put it back.
        previousMain_ = MainThread();
        SetMainThread(&main_);
        SetDesktop(&desktop);
        // The record and the sounds are cleared so nothing from an earlier run remains.
        rec = cMainWindowRecord();
        desktop.Sounds.clear();
        host = &InstallQtTaskHost(std::make_unique<cRecordingHost>(*this));
    }
    void TearDown()
    {
        // Queued tasks are left to finish and the queue's window is closed before the host it runs
        // on is removed.
        if (HasTaskQueue()) {
            WaitIdle();
            TaskQueue().CloseWindow();
        }
        qDeleteAll(stripHolder.findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
        QTest::qWait(1);  // deferred deletes
        RemoveQtTaskHost();
        host = nullptr;
        QList<QPointer<QWidget>> windows;
        // Leftover top-level windows are deleted, except stripHolder, which is a member and not
        // allocated on the heap.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!w->parent() && w != &stripHolder) windows << w;
        for (const QPointer<QWidget>& w : windows) delete w.data();
        SetDesktop(nullptr);
        SetMainThread(previousMain_);
        // The tree is emptied and the home dropped last, after everything that may still use its
        // files.
        tree.Clear();
        home.reset();
    }

    // Pumps events in 10 ms steps until the queue is idle or ms have passed; returns whether it
    // ended idle.
    bool WaitIdle(int ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (!TaskQueue().Idle() && t.elapsed() < ms) QTest::qWait(10);
        return TaskQueue().Idle();
    }

    void MakeAccount(const std::string& name, int pop3Port, const std::string& timeout = "5")
    {
        cAccountSettings s;
        s.Email = name + "@example.com";
        s.POP3Addr = "127.0.0.1";
        s.POP3Port = std::to_string(pop3Port);
        s.POP3UserName = "tester";
        s.POP3Password = "sesame";
        s.POP3Timeout = timeout;
        QVERIFY(SaveAccountSettings(name, s));
        // The tree is rebuilt so the new account's folders can be resolved by path.
        tree.BuildFolderTree();
    }

    std::vector<std::string> Subjects(const std::string& nodePath)
    {
        std::vector<std::string> out;
        cFolderNode* n = ResolveNodePath(tree, nodePath);
        if (!n) return out;
        cMailbox box;
        if (!box.LoadFile(n->Info.Path, true)) return out;
        for (int i = 0; i < box.Count(); ++i) out.emplace_back(box.GetMessageByIndex(i)->Subject());
        // Sorted so the result does not depend on message order; empty when the node is unknown or
        // its mailbox fails to load.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Null when no task queue exists.
    TfrmTasksProgress* Window() { return HasTaskQueue() ? TasksProgressWindow(TaskQueue().View()) : nullptr; }

    std::unique_ptr<cTestHome> home;
    cFolderTree tree;
    cQtTaskHost* host = nullptr;
    cRecordingDesktop desktop;
    cMainWindowRecord rec;
    QWidget stripHolder;

private:
    cQtMainThread main_;
    cMainThread* previousMain_ = nullptr;
};
