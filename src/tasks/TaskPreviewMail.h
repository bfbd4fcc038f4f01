#pragma once
// The server preview: cTaskPOP3_PreviewMail reads the header of every
// message waiting on the server and hands them to the preview window;
// cTaskPOP3_DeleteMail erases chosen messages there. The window's two
// commands that start tasks live here too, so every front end shares them.

#include "tasks/Task.h"

#include <string>
#include <vector>

class cTaskPOP3_PreviewMail : public cTaskPOP3 {
public:
    std::string GetTaskName() const override { return "Preview Mail"; }

protected:
    void HookSocketEvents() override;
    void BeginOperations() override;

    int LastSize = 0;
    int64_t TotalSize = 0;
};

class cTaskPOP3_DeleteMail : public cTaskPOP3 {
public:
    std::string GetTaskName() const override { return "Delete mail"; }
    // A number taken as it is.
    void AddNumberToDelete(int number);
    // A number from an earlier session: deleted only while it still holds
    // the message ref describes; skipped with an error otherwise.
    void AddMessageToDelete(const cServerMessageRef& ref);

protected:
    void BeginOperations() override;

    std::vector<std::string> NumbersToDelete;
    std::vector<cServerMessageRef> Refs;  // one per number
};

// "&Download selected": a fetch task (no progress window shown) limited to
// the checked messages, started when there are any. refs are in the order
// the window collected them (its last row first).
bool StartDownloadSelected(const std::string& account, const std::vector<cServerMessageRef>& refs);
// "&Erase selected" after the question was answered "Yes": a delete task for
// the checked messages, started even when there are none.
bool StartEraseSelected(const std::string& account, const std::vector<cServerMessageRef>& refs);
// The question asked before erasing.
bool ConfirmEraseSelected();
