/*
 * A test base for running real tasks against a test home folder, with a host that records what the
 * tasks ask of the user interface instead of showing it. SetUp installs the recording host as the
 * task host, and TearDown drains the queue before removing it, so no task is left posting to a
 * host that is gone. The host rebuilds its folder tree when it is made and again after each
 * MakeAccount. Every progress view it creates writes into the one shared View record, so rows,
 * statuses and errors from successive windows collect in one place.
 */
#pragma once
// A home folder, a recording task host and a main-thread queue for running
// real tasks in tests.

#include "support/TestHome.h"

#include "context/AppContext.h"
#include "context/Scramble.h"
#include "people/Account.h"
#include "store/FolderTree.h"
#include "store/Mailbox.h"
#include "tasks/MainThreadQueue.h"
#include "tasks/TaskQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Rows and RowStates grow together: each AddRow appends one entry to both, so the same row index
// works in both.
struct cViewRecord {
    std::vector<std::string> Statuses, Log, Errors, Rows;
    std::vector<int> RowStates;
    int Shown = 0, Focused = 0;
};

class cRecordingView : public cTaskProgressView {
public:
    explicit cRecordingView(cViewRecord& r) : r_(r) {}
    void ShowWindow(bool focus) override { (focus ? r_.Focused : r_.Shown)++; }
    void AddRow(const std::string& s, const std::string& type, const std::string& task) override
    {
        r_.Rows.push_back(s + "|" + type + "|" + task);
        // -1 marks a row whose state the queue has not set yet.
        r_.RowStates.push_back(-1);
    }
    // at() throws std::out_of_range for a row that was never added.
    void SetRowState(int row, eRowState state) override { r_.RowStates.at((size_t)row) = state; }
    void SetCurrentRow(int) override {}
    void SetStatus(const std::string& text) override { r_.Statuses.push_back(text); }
    void AppendLog(const std::string& text, eLogDirection d) override
    {
        // Lines read from the server get "< " and lines written get "> ", so a sent USER command
        // records as "> USER x".
        r_.Log.push_back((d == eLogDirection::Read ? "< " : "> ") + text);
    }
    void AppendErrorBlock(const std::vector<std::string>& lines) override
    {
        r_.Errors.insert(r_.Errors.end(), lines.begin(), lines.end());
    }
    void SetButtons(bool, bool, bool) override {}
    void SetProgressMax(int64_t) override {}
    void SetProgressPos(int64_t) override {}

private:
    cViewRecord& r_;
};

class cRecordingHost : public cTaskHost {
public:
    cRecordingHost() { Rebuild(); }
    void Rebuild() { tree.BuildFolderTree(); }
    const cFolderTree& Tree() override { return tree; }
    std::unique_ptr<cTaskProgressView> CreateProgressView() override
    {
        ++WindowsCreated;
        // The view holds a reference to View, so the host must outlive every view it hands out.
        return std::make_unique<cRecordingView>(View);
    }
    bool WorkingOffline() override { return Offline; }
    void SetWorkingOffline(bool o) override { Offline = o; }
    void SetMainStatus(const std::string& t) override { MainStatus.push_back(t); }
    // Each entry is the tray state as an integer, a colon and the tip text.
    void SetTray(eTrayState s, const std::string& tip) override { Tray.push_back(std::to_string((int)s) + ":" + tip); }
    int TrayNewMessageCount() override { return TrayCount; }
    void SetTrayNewMessageCount(int c) override { TrayCount = c; }
    void PlaySound(const std::string& f) override { Sounds.push_back(f); }
    void OpenViewer(const std::string&) override {}
    void ShowRuleAlert(const cMessage&, const std::string&, const std::string&, cFolderNode*) override {}
    void PrintMessage(const cMessage&) override {}
    void ShowPreview(const cPreviewMailData& d) override { Previews.push_back(d); }
    void HangUpIfWanted() override { ++HangUps; }

    cFolderTree tree;
    cViewRecord View;
    int WindowsCreated = 0, TrayCount = 0, HangUps = 0;
    bool Offline = false;
    std::vector<std::string> MainStatus, Tray, Sounds;
    std::vector<cPreviewMailData> Previews;
};

class TaskTest : public ::testing::Test {
protected:
    void SetUp() override { SetTaskHost(&host_); }
    void TearDown() override
    {
        // Draining first lets running tasks finish posting while the host is still installed.
        Drain();
        SetTaskHost(nullptr);
    }
    // Runs main-thread steps until the queue is idle (at most 20 s).
    void Drain()
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The deadline also ends the loop, so a stuck task fails the assertion below instead of
        // hanging the test.
        main_.RunUntil([&] { return TaskQueue().Idle() || std::chrono::steady_clock::now() > until; });
        ASSERT_TRUE(TaskQueue().Idle()) << "tasks still running";
    }
    void MakeAccount(const std::string& name, int pop3Port, int smtpPort = 0, bool leave = false)
    {
        cAccountSettings s;
        s.Email = name + "@example.com";
        s.POP3Addr = "127.0.0.1";
        s.POP3Port = std::to_string(pop3Port);
        s.POP3UserName = "tester";
        s.POP3Password = "sesame";
        s.POP3Timeout = "5";
        // A port of 0 leaves the SMTP address empty, though the port is still saved as "0".
        s.SMTPAddr = smtpPort ? "127.0.0.1" : "";
        s.SMTPPort = std::to_string(smtpPort);
        s.LeaveMailOnServer = leave;
        ASSERT_TRUE(SaveAccountSettings(name, s));
        // The rebuild is what makes the new account's folders resolvable by node path.
        host_.Rebuild();
    }
    // Subjects of a mailbox by node path ("acct/Inbox").
    std::vector<std::string> Subjects(const std::string& nodePath)
    {
        std::vector<std::string> out;
        cFolderNode* n = ResolveNodePath(host_.tree, nodePath);
        // A missing node or a failed load gives an empty list, the same as an empty mailbox.
        if (!n) return out;
        cMailbox box;
        if (!box.LoadFile(n->Info.Path, true)) return out;
        for (int i = 0; i < box.Count(); ++i) out.emplace_back(box.GetMessageByIndex(i)->Subject());
        return out;
    }

    // home_ is declared before host_, so it is constructed first and destroyed last, and the tree
    // built in host_'s constructor comes after the home exists.
    cTestHome home_;
    cMainThreadQueue main_;
    cRecordingHost host_;
};
