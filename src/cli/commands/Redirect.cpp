// quillmoor-cli redirect REF --to ADDRESS [--send-now]: a copy of a stored
// message, addressed anew, goes into its account's Unsent (and out at once).

#include "CliCommand.h"
#include "ComposeSupport.h"

#include "store/FolderTree.h"

#include <memory>

namespace {

struct cRedirectArgs {
    std::string Ref, To;
    bool SendNow = false, Verbose = false;
};

void AddRedirect(CLI::App& app)
{
    auto a = std::make_shared<cRedirectArgs>();
    auto* c = app.add_subcommand("redirect", "Redirect a stored message to a new address");
    c->add_option("REF", a->Ref, "Message reference, e.g. Work/Inbox/12")->required();
    c->add_option("--to", a->To, "New recipient")->required();
    c->add_flag("--send-now", a->SendNow, "Send it at once");
    c->add_flag("-v,--verbose", a->Verbose, "Show the conversation with the server");
    c->callback([a] {
        OpenHome();
        cCliComposer composer;
        std::string newRef;
        if (!RedirectToAddress(composer.Tree, a->Ref, a->To, newRef, nullptr))
            throw cCliError("cannot redirect '" + a->Ref + "'");
        int32_t pk = 0;
        SendAndReport(AccountNameOf(ResolveMessageRef(composer.Tree, newRef, pk)), newRef, a->SendNow, a->Verbose);
    });
}

}  // namespace

QM_CLI_COMMAND(AddRedirect)
