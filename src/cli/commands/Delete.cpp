// quillmoor-cli delete ACCOUNT N:KEY...: erases messages on the server by the
// numbers a preview showed (the command line is the confirmation). KEY is
// the "key" the preview printed for the message: a number whose message
// has changed since (another client deleted mail) is skipped, not erased.

#include "CliCommand.h"
#include "Progress.h"

#include "base/TextUtils.h"
#include "tasks/TaskPreviewMail.h"

#include <memory>

namespace {

struct cDeleteArgs {
    std::string Account;
    std::vector<std::string> Items;
};

cServerMessageRef ParseItem(const std::string& item)
{
    size_t colon = item.find(':');
    int64_t number = 0;
    cServerMessageRef ref;
    if (colon == std::string::npos || !ParseInt64(item.substr(0, colon), number) || number < 1 ||
        number > 1000000000 || !cServerMessageRef::FromKey((int)number, item.substr(colon + 1), ref))
        throw cCliError("'" + item + "' is not NUMBER:KEY as the preview lists it");
    return ref;
}

void AddDelete(CLI::App& app)
{
    auto args = std::make_shared<cDeleteArgs>();
    auto* c = app.add_subcommand("delete", "Erase messages on an account's server by number");
    c->add_option("account", args->Account, "Account name")->required();
    c->add_option("messages", args->Items, "NUMBER:KEY of each message, as the preview lists them")->required();
    c->callback([args] {
        std::vector<cServerMessageRef> refs;
        for (const std::string& item : args->Items) refs.push_back(ParseItem(item));
        OpenHome();
        RequireAccount(args->Account);
        cCliTaskHost host;
        int code = RunTaskQueue(host, [&] { StartEraseSelected(args->Account, refs); });
        if (code) throw cCliError("errors during operations");
    });
}

}  // namespace

QM_CLI_COMMAND(AddDelete)
