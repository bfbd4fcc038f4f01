/*
 * Runs the POP3 work behind the server preview window and its two commands. The preview task reads
 * the message count, then the ids when the server offers them, and retrieves and parses every
 * message in number order. From each parsed header, the size caught by the OnBeforeBody hook and
 * the header digest, it builds one cPreviewRow, and the finished data goes to the host's preview
 * window in the main thread. The delete task keeps two parallel lists, numbers as text and refs,
 * and before each DELE it checks any ref that carries an id or a size and digest against the
 * current session. The free functions start a fetch or delete task for the rows the user checked.
 */
#include "tasks/TaskPreviewMail.h"

#include "context/UserInterface.h"
#include "net/LitePOP3.h"
#include "tasks/TaskFetchMail.h"
#include "tasks/TaskQueue.h"

void cTaskPOP3_PreviewMail::HookSocketEvents()
{
    cTask::HookSocketEvents();
    // LastSize is overwritten by each body's announced size, so it is read right after
    // RetrieveAndParse for the same number, as the loop below does.
    Pop().OnBeforeBody = [this](TLiteSocket*, int size) { LastSize = size; };
}

void cTaskPOP3_PreviewMail::BeginOperations()
{
    cTaskPOP3::BeginOperations();
    // The count below only means something after a successful STAT; a failure is handed to
    // Terminate.
    if (!Pop().GetStat()) Terminate();
    const int count = Pop().MessageCount;
    SetProgressMax(count);
    SetProgress(0);
    TotalSize = 0;

    // The ids (and each header's digest) let a later session check that a
    // number still holds the message shown. A server without ids refuses.
    std::vector<std::string> ids;
    if (!Pop().GetUIDLs(ids)) {
        // A refusal (a server without UIDL) is not an error: ids stay empty and no row gets a
        // Uidl. Any other failure goes to Terminate.
        if (!LastCommandRefused()) Terminate();
        ids.clear();
    }

    cPreviewMailData data;
    data.Account = AccountName;
    data.MessageCount = count;
    for (int n = 1; n <= count; ++n) {
        SetStatus("Fetching message #" + std::to_string(n) + " out of " + std::to_string(count) + "...");
        cMessage msg;
        std::string digest;
        // digest is filled here and kept with the row, so that a later delete or download can
        // check the number against it.
        RetrieveAndParse(n, true, msg, digest);
        SetProgress(n);
        cPreviewRow row;
        row.Number = n;
        row.Size = LastSize;
        row.Date = msg.Date;
        row.Subject = std::string(msg.Subject());
        row.FromName = std::string(msg.FromName());
        row.To = std::string(msg.To());
        // Ids are matched by position, id n-1 for message n, so a list shorter than count leaves
        // the later rows without a Uidl.
        if (n <= (int)ids.size()) row.Uidl = ids[n - 1];
        row.HeaderDigest = digest;
        // The sizes add up: messages of 1200, 800 and 5000 bytes give a TotalSize of 7000.
        TotalSize += LastSize;
        data.Rows.push_back(std::move(row));
    }
    data.TotalSize = TotalSize;
    SetStatus("Mail Preview complete");
    // Host calls belong to the main thread, so the window is opened through Sync.
    Sync([&] { Host().ShowPreview(data); });
    Pop().Quit();
    Terminate();
}

void cTaskPOP3_DeleteMail::AddNumberToDelete(int number)
{
    cServerMessageRef ref;
    ref.Number = number;
    // A ref holding only a number has no checks, so BeginOperations deletes that number as it is.
    AddMessageToDelete(ref);
}

void cTaskPOP3_DeleteMail::AddMessageToDelete(const cServerMessageRef& ref)
{
    // Both lists grow together, so index i of NumbersToDelete and of Refs describe the same
    // message.
    NumbersToDelete.push_back(std::to_string(ref.Number));
    Refs.push_back(ref);
}

void cTaskPOP3_DeleteMail::BeginOperations()
{
    cTaskPOP3::BeginOperations();
    const int total = (int)NumbersToDelete.size();
    int deleted = 0;
    try {
        // Numbers from an earlier session are checked against this one's
        // ids first (when the server has them).
        bool checks = false;
        // UIDL is requested only when at least one ref carries checks; numbers added plainly cost
        // no extra command.
        for (const cServerMessageRef& r : Refs) checks = checks || r.HasChecks();
        std::vector<std::string> ids;
        bool haveIds = false;
        if (checks) {
            haveIds = Pop().GetUIDLs(ids);
            // A refusal leaves haveIds false, and StillTheMessageSeen then gets nullptr in place
            // of the ids. Other failures go to Terminate.
            if (!haveIds && !LastCommandRefused()) Terminate();
        }
        for (int i = 0; i < total; ++i) {
            char status[256];
            snprintf(status, sizeof status, "Erasing message n. %s (%d of %d)", NumbersToDelete[i].c_str(), i + 1, total);
            SetStatus(status);
            std::string why;
            // A message that no longer matches is reported and skipped without being counted, and
            // the loop goes on with the rest.
            if (Refs[i].HasChecks() && !StillTheMessageSeen(Refs[i], haveIds ? &ids : nullptr, why)) {
                ReportTaskError("Message " + NumbersToDelete[i] + " was not deleted: " + why);
                continue;
            }
            if (!Pop().DeleteMessage(std::stoi(NumbersToDelete[i]))) Terminate();
            ++deleted;
        }
    } catch (const std::exception& e) {
        ReportTaskError("In cTaskPOP3_DeleteMail.BeginOperations (): " + QuotedError(e.what()));
        Terminate();
    }
    Pop().Quit();
    // deleted counts only the numbers that reached DeleteMessage, so the skipped ones are left out
    // of this status.
    SetStatus(std::to_string(deleted) + " messages deleted (" + AccountName + ")");
    Terminate();
}

bool StartDownloadSelected(const std::string& account, const std::vector<cServerMessageRef>& refs)
{
    // Without checked rows no task is made, and the result is false.
    if (refs.empty()) return false;
    auto task = std::make_shared<cTaskPOP3_FetchMail>();
    task->SetAccount(account, false);
    task->SetSelectedMessages(refs);
    return task->Start();
}

bool StartEraseSelected(const std::string& account, const std::vector<cServerMessageRef>& refs)
{
    // Unlike the download, an empty list still starts a task.
    auto task = std::make_shared<cTaskPOP3_DeleteMail>();
    task->SetAccount(account, false);
    for (const cServerMessageRef& r : refs) task->AddMessageToDelete(r);
    return task->Start();
}

bool ConfirmEraseSelected()
{
    // True only for the answer Yes.
    return UI().Ask("Are you sure you want to erase the selected messages?", "Delete selected msgs", eButtons::YesNo,
                    eIcon::Question) == eAnswer::Yes;
}
