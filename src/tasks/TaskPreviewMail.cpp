#include "tasks/TaskPreviewMail.h"

#include "app/UserInterface.h"
#include "net/LitePOP3.h"
#include "tasks/TaskFetchMail.h"
#include "tasks/TaskQueue.h"

void cTaskPOP3_PreviewMail::HookSocketEvents()
{
    cTask::HookSocketEvents();
    Pop().OnBeforeBody = [this](TLiteSocket*, int size) { LastSize = size; };
}

void cTaskPOP3_PreviewMail::BeginOperations()
{
    cTaskPOP3::BeginOperations();
    if (!Pop().GetStat()) Terminate();
    const int count = Pop().MessageCount;
    SetProgressMax(count);
    SetProgress(0);
    TotalSize = 0;

    cPreviewMailData data;
    data.Account = AccountName;
    data.MessageCount = count;
    for (int n = 1; n <= count; ++n) {
        SetStatus("Fetching message #" + std::to_string(n) + " out of " + std::to_string(count) + "...");
        cMessage msg;
        RetrieveAndParse(n, true, msg);
        SetProgress(n);
        cPreviewRow row;
        row.Number = n;
        row.Size = LastSize;
        row.Date = msg.Date;
        row.Subject = std::string(msg.Subject());
        row.FromName = std::string(msg.FromName());
        row.To = std::string(msg.To());
        TotalSize += LastSize;
        data.Rows.push_back(std::move(row));
    }
    data.TotalSize = TotalSize;
    SetStatus("Mail Preview complete");
    Sync([&] { Host().ShowPreview(data); });
    Pop().Quit();
    Terminate();
}

void cTaskPOP3_DeleteMail::BeginOperations()
{
    cTaskPOP3::BeginOperations();
    const int total = (int)NumbersToDelete.size();
    try {
        for (int i = 0; i < total; ++i) {
            char status[256];
            snprintf(status, sizeof status, "Erasing message n. %s (%d of %d)", NumbersToDelete[i].c_str(), i + 1, total);
            SetStatus(status);
            if (!Pop().DeleteMessage(std::stoi(NumbersToDelete[i]))) Terminate();
        }
    } catch (const std::exception& e) {
        ReportTaskError("In cTaskPOP3_DeleteMail.BeginOperations (): " + QuotedError(e.what()));
        Terminate();
    }
    Pop().Quit();
    SetStatus(std::to_string(total) + " messages deleted (" + AccountName + ")");
    Terminate();
}

bool StartDownloadSelected(const std::string& account, const std::vector<int>& numbers)
{
    if (numbers.empty()) return false;
    auto task = std::make_shared<cTaskPOP3_FetchMail>();
    task->SetAccount(account, false);
    std::vector<std::string> texts;
    for (int n : numbers) texts.push_back(std::to_string(n));
    task->SetSelectedNumbers(texts);
    return task->Start();
}

bool StartEraseSelected(const std::string& account, const std::vector<int>& numbers)
{
    auto task = std::make_shared<cTaskPOP3_DeleteMail>();
    task->SetAccount(account, false);
    for (int n : numbers) task->AddNumberToDelete(n);
    return task->Start();
}

bool ConfirmEraseSelected()
{
    return UI().Ask("Are you sure you want to erase the selected messages?", "Delete selected msgs", eButtons::YesNo,
                    eIcon::Question) == eAnswer::Yes;
}
