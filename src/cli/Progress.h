#pragma once
// The mail tasks on a terminal: the progress window becomes a progress bar
// on standard error (plain status lines when standard error is not a
// terminal), error blocks go to standard error, and the end-of-queue texts
// of the main window's status bar to standard output.

#include "store/FolderTree.h"
#include "tasks/TaskHost.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class cTerminalProgressView : public cTaskProgressView {
public:
    cTerminalProgressView(bool terminal, bool verbose, std::vector<std::string>& errors);
    ~cTerminalProgressView() override;
    void ShowWindow(bool) override {}
    void AddRow(const std::string&, const std::string&, const std::string&) override {}
    void SetRowState(int, eRowState) override {}
    void SetCurrentRow(int) override {}
    void SetStatus(const std::string& text) override;
    void AppendLog(const std::string& text, eLogDirection direction) override;
    void AppendErrorBlock(const std::vector<std::string>& lines) override;
    void SetButtons(bool, bool, bool) override {}
    void SetProgressMax(int64_t max) override;
    void SetProgressPos(int64_t pos) override;

private:
    void Draw(bool force);  // with mutex_ held
    void ClearBar();        // with mutex_ held

    std::mutex mutex_;
    bool terminal_, verbose_;
    std::vector<std::string>& errors_;
    std::string status_;
    int64_t max_ = 100, pos_ = 0;
    bool barShown_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

class cCliTaskHost : public cTaskHost {
public:
    cCliTaskHost();
    const cFolderTree& Tree() override { return tree_; }
    std::unique_ptr<cTaskProgressView> CreateProgressView() override;
    void SetMainStatus(const std::string& text) override;
    void PlaySound(const std::string&) override {}
    void OpenViewer(const std::string&) override {}
    void ShowRuleAlert(const cMessage& msg, const std::string& alertText, const std::string& messageRef,
                       cFolderNode* mailbox) override;
    void PrintMessage(const cMessage&) override {}
    void ShowPreview(const cPreviewMailData& data) override;

    bool Verbose = false;

private:
    cFolderTree tree_;
    std::vector<std::string> errors_;  // texts already shown in error blocks
};

// Runs the tasks that start() queues, with this thread as the main thread,
// until the queue is idle and every task thread has ended. Returns the exit
// code: 1 when a task reported an error.
int RunTaskQueue(cCliTaskHost& host, const std::function<void()>& start);

// Throws cCliError unless account names an account of the home folder.
void RequireAccount(const std::string& account);
