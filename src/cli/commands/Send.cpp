// quillmoor-cli send ACCOUNT|--all: sends the messages waiting in "Unsent".

#include "CliCommand.h"
#include "Progress.h"

#include "tasks/TaskSendMail.h"

#include <iostream>
#include <memory>

namespace {

struct cSendArgs {
    std::string Account;
    bool All = false;
    bool Verbose = false;
};

void AddSend(CLI::App& app)
{
    // The arguments are shared with the callback so they outlive AddSend, which returns before
    // parsing fills them.
    auto args = std::make_shared<cSendArgs>();
    auto* c = app.add_subcommand("send", "Send the unsent messages of an account (or of every account with --all)");
    c->add_option("account", args->Account, "Account name");
    c->add_flag("--all", args->All, "Every account");
    c->add_flag("-v,--verbose", args->Verbose, "Show the conversation with the server");
    c->callback([args] {
        // This is true both when an account and --all are given and when neither is. It is checked
        // before the home is opened.
        if (args->All == !args->Account.empty()) throw cCliError("name one account or --all");
        OpenHome();
        if (!args->All) RequireAccount(args->Account);
        cCliTaskHost host;
        host.Verbose = args->Verbose;
        bool any = false;
        int code = RunTaskQueue(host, [&] {
            // The send functions report whether there was anything to send. That result alone
            // decides whether "No unsent messages" is printed, before any error is raised.
            any = args->All ? SendAllUnsent(false) : SendUnsentForAccount(args->Account, false);
        });
        if (!any) std::cout << "No unsent messages\n";
        if (code) throw cCliError("errors during operations");
    });
}

}  // namespace

QM_CLI_COMMAND(AddSend)
