// quillmoor-cli fetch ACCOUNT|--all: downloads mail as the window program's
// "Check for new mail" does, with the same task.

#include "CliCommand.h"
#include "Progress.h"

#include "people/Account.h"
#include "store/AccountFiles.h"
#include "tasks/TaskFetchMail.h"

#include <cstdlib>
#include <memory>

namespace {

// Kept alive by the shared_ptr the callback captures, because CLI11 writes the parsed values into
// these fields after AddFetch has returned.
struct cFetchArgs {
    std::string Account;
    bool All = false;
    bool Verbose = false;
    std::vector<int> Numbers;
};

void AddFetch(CLI::App& app)
{
    auto args = std::make_shared<cFetchArgs>();
    auto* c = app.add_subcommand("fetch", "Fetch mail of an account (or of every account with --all)");
    c->add_option("account", args->Account, "Account name");
    c->add_flag("--all", args->All, "Every account that is not excluded from checking");
    c->add_option("--numbers", args->Numbers, "Only these message numbers on the server")->delimiter(',');
    c->add_flag("-v,--verbose", args->Verbose, "Show the conversation with the server");
    c->callback([args] {
        // Rejects both --all with an account name (true == true) and neither of them (false ==
        // false). Only one of the two passes.
        if (args->All == !args->Account.empty()) throw cCliError("name one account or --all");
        OpenHome();
        std::vector<std::string> accounts;
        if (args->All) {
            // With --all, any account whose server settings have DoNotCheckMail set is left out.
            for (const auto& a : ListAccounts(false))
                if (!ReadServerSettings(a).DoNotCheckMail) accounts.push_back(a);
        } else {
            RequireAccount(args->Account);
            accounts.push_back(args->Account);
        }
        cCliTaskHost host;
        host.Verbose = args->Verbose;
        // One cTaskPOP3_FetchMail is started per account inside the function given to
        // RunTaskQueue. A nonzero code from the queue becomes a CLI error after all tasks are
        // done.
        int code = RunTaskQueue(host, [&] {
            for (const auto& a : accounts) {
                auto task = std::make_shared<cTaskPOP3_FetchMail>();
                task->SetAccount(a, true);
                if (!args->Numbers.empty()) {
                    std::vector<std::string> texts;
                    // The same number list goes to every account's task, as decimal text:
                    // --numbers 3,7 gives {"3", "7"}.
                    for (int n : args->Numbers) texts.push_back(std::to_string(n));
                    task->SetSelectedNumbers(texts);
                }
                task->Start();
            }
        });
        if (code) throw cCliError("errors during operations");
    });
}

}  // namespace

QM_CLI_COMMAND(AddFetch)
