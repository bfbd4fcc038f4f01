// quillmoor-cli delete ACCOUNT N...: erases messages on the server by the
// numbers a preview showed (the command line is the confirmation).

#include "CliCommand.h"
#include "Progress.h"

#include "tasks/TaskPreviewMail.h"

#include <memory>

namespace {

struct cDeleteArgs {
    std::string Account;
    std::vector<int> Numbers;
};

void AddDelete(CLI::App& app)
{
    auto args = std::make_shared<cDeleteArgs>();
    auto* c = app.add_subcommand("delete", "Erase messages on an account's server by number");
    c->add_option("account", args->Account, "Account name")->required();
    c->add_option("numbers", args->Numbers, "Message numbers as the preview lists them")
        ->required()
        ->check(CLI::PositiveNumber);
    c->callback([args] {
        OpenHome();
        RequireAccount(args->Account);
        cCliTaskHost host;
        int code = RunTaskQueue(host, [&] { StartEraseSelected(args->Account, args->Numbers); });
        if (code) throw cCliError("errors during operations");
    });
}

}  // namespace

QM_CLI_COMMAND(AddDelete)
