/*
 * Bridges the mail task queue to the terminal. cCliTaskHost gives each task a
 * cTerminalProgressView that shares the host's errors_ list; the view records the text of each "
 * Error: " line it prints, so SetMainStatus does not repeat it on standard output. Each view
 * guards its bar state with one mutex, redraws at most every 100 ms unless forced, and clears the
 * bar before other output on standard error. RunTaskQueue installs the host, runs start(), pumps
 * the main-thread queue until the task queue is idle, and removes the host on both success and
 * exception.
 */
#include "Progress.h"

#include "CliCommand.h"

#include "base/DateTime.h"
#include "store/AccountFiles.h"
#include "tasks/MainThreadQueue.h"
#include "tasks/TaskQueue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>

// errors_ is a reference, so the list must outlive the view; cCliTaskHost passes its own member.
cTerminalProgressView::cTerminalProgressView(bool terminal, bool verbose, std::vector<std::string>& errors)
    : terminal_(terminal), verbose_(verbose), errors_(errors)
{
}

cTerminalProgressView::~cTerminalProgressView()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The bar is wiped on destruction so later output starts on a clean line.
    ClearBar();
}

void cTerminalProgressView::ClearBar()
{
    if (!barShown_) return;
    // Carriage return then erase-to-end-of-line removes the bar in place.
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    barShown_ = false;
}

void cTerminalProgressView::Draw(bool force)
{
    if (!terminal_) return;
    auto now = std::chrono::steady_clock::now();
    // Unforced redraws within 100 ms of the last one are dropped, so rapid position updates do not
    // flood the terminal.
    if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    const int width = 30;
    // A max of zero or less is taken as 1 so the division below cannot be by zero.
    int64_t max = max_ > 0 ? max_ : 1;
    // With max 200 and pos 50, 50*30/200 fills 7 of 30 cells; a position past max is clamped to
    // 30, a negative one to 0.
    int filled = (int)std::clamp<int64_t>(pos_ * width / max, 0, width);
    std::string bar = "[" + std::string((size_t)filled, '#') + std::string((size_t)(width - filled), ' ') + "] ";
    // Statuses over 60 bytes are cut to 57 plus "...", keeping the text at 60.
    std::string status = status_.size() > 60 ? status_.substr(0, 57) + "..." : status_;
    std::fprintf(stderr, "\r\x1b[K%s%s", bar.c_str(), status.c_str());
    std::fflush(stderr);
    barShown_ = true;
}

void cTerminalProgressView::SetStatus(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = text;
    // On a terminal the status becomes the bar's text; otherwise each status is printed as its own
    // line.
    if (terminal_) Draw(true);
    else std::fprintf(stderr, "%s\n", text.c_str());
}

void cTerminalProgressView::AppendLog(const std::string& text, eLogDirection direction)
{
    // verbose_ is fixed at construction, so it is checked before taking the lock.
    if (!verbose_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ClearBar();
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    // "<" marks text read from the server, ">" text sent to it.
    std::fprintf(stderr, "%s %s\n", direction == eLogDirection::Read ? "<" : ">", t.c_str());
    Draw(true);
}

void cTerminalProgressView::AppendErrorBlock(const std::vector<std::string>& lines)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ClearBar();
    for (const auto& l : lines) {
        std::fprintf(stderr, "%s\n", l.c_str());
        // For lines beginning " Error: ", the text after those 8 characters is remembered so
        // SetMainStatus can skip it.
        if (l.rfind(" Error: ", 0) == 0) errors_.push_back(l.substr(8));
    }
    std::fflush(stderr);
}

void cTerminalProgressView::SetProgressMax(int64_t max)
{
    std::lock_guard<std::mutex> lock(mutex_);
    max_ = max;
    // Max and position changes are not forced, so they follow the 100 ms limit.
    Draw(false);
}

void cTerminalProgressView::SetProgressPos(int64_t pos)
{
    std::lock_guard<std::mutex> lock(mutex_);
    pos_ = pos;
    Draw(false);
}

cCliTaskHost::cCliTaskHost() { tree_.BuildFolderTree(); }

std::unique_ptr<cTaskProgressView> cCliTaskHost::CreateProgressView()
{
    // Each view shares the host's errors_ list and decides on a bar by whether standard error is a
    // terminal.
    return std::make_unique<cTerminalProgressView>(StderrIsTerminal(), Verbose, errors_);
}

void cCliTaskHost::SetMainStatus(const std::string& text)
{
    // Task statuses come with a leading blank and are already on the
    // progress line; error texts are in their blocks.
    if (text.empty() || text[0] == ' ') return;
    // A status equal to a text already shown in an error block is not printed again.
    if (std::find(errors_.begin(), errors_.end(), text) != errors_.end()) return;
    std::cout << text << "\n";
    std::cout.flush();
}

void cCliTaskHost::ShowRuleAlert(const cMessage& msg, const std::string& alertText, const std::string& messageRef,
                                 cFolderNode*)
{
    std::cerr << "Rule alert: " << alertText << " (" << msg.Subject() << ", " << messageRef << ")\n";
}

void cCliTaskHost::ShowPreview(const cPreviewMailData& data)
{
    for (const cPreviewRow& r : data.Rows) {
        nlohmann::json j;
        j["number"] = r.Number;
        j["size"] = r.Size;
        j["date"] = r.Date != 0 ? FormatIsoDateTime(r.Date) : std::string();
        j["subject"] = r.Subject;
        j["from"] = r.FromName;
        j["to"] = r.To;
        // What `delete` wants with the number, to check that it still
        // holds this message.
        j["key"] = r.Ref().Key();
        // error_handler_t::replace turns invalid UTF-8 in the fields into replacement characters
        // instead of throwing.
        std::cout << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    }
    std::cout.flush();
    // Rows go to standard output as one JSON object per line; the totals go to standard error so
    // they do not mix with the data.
    std::cerr << PreviewStatsText(data.MessageCount, data.TotalSize) << "\n";
}

int RunTaskQueue(cCliTaskHost& host, const std::function<void()>& start)
{
    cMainThreadQueue mainThread;
    SetTaskHost(&host);
    int code = 0;
    try {
        start();
        // Pumps this thread's main-thread queue until the task queue reports idle.
        mainThread.RunUntil([] { return TaskQueue().Idle(); });
        // Exit code 1 when the queue recorded an error, else 0.
        code = TaskQueue().QueueError ? 1 : 0;
    } catch (...) {
        // On an exception, queued tasks are still run to idle before the host is removed and the
        // exception rethrown.
        mainThread.RunUntil([] { return TaskQueue().Idle(); });
        SetTaskHost(nullptr);
        throw;
    }
    SetTaskHost(nullptr);
    return code;
}

void RequireAccount(const std::string& account)
{
    auto all = ListAccounts(false);
    // Names are matched exactly, case included.
    if (std::find(all.begin(), all.end(), account) == all.end()) throw cCliError("no account named '" + account + "'");
}
