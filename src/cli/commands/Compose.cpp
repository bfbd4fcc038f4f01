// quillmoor-cli compose: writes a new message and stores it in Unfinished or
// Unsent, or sends it at once.

#include "CliCommand.h"
#include "ComposeSupport.h"
#include "Progress.h"

#include "people/Account.h"

#include <memory>

namespace {

// Held through a shared_ptr that the callback captures, so the fields CLI11 parses into are still
// alive when the callback runs after parsing.
struct cComposeArgs {
    std::string Account, Subject;
    std::vector<std::string> To, Cc, Bcc;
    cCliBodyArgs Body;
};

// Puts ", " between items and nothing before the first: {"a@x", "b@y"} gives "a@x, b@y", and an
// empty list gives an empty string.
std::string JoinList(const std::vector<std::string>& items)
{
    std::string out;
    for (const auto& i : items) out += (out.empty() ? "" : ", ") + i;
    return out;
}

void AddCompose(CLI::App& app)
{
    auto a = std::make_shared<cComposeArgs>();
    auto* c = app.add_subcommand("compose", "Write a new message; prints the stored message's reference as JSON");
    c->add_option("--account", a->Account, "Account that sends")->required();
    c->add_option("--to", a->To, "Recipient (repeatable)")->required();
    c->add_option("--cc", a->Cc, "Copy recipient (repeatable)");
    c->add_option("--bcc", a->Bcc, "Blind copy recipient (repeatable)");
    c->add_option("--subject", a->Subject, "Subject")->required();
    AddBodyOptions(c, a->Body);
    AddDisposalOptions(c, a->Body);
    c->callback([a] {
        const cCliBodyArgs& b = a->Body;
        // The body source and the disposal are checked before OpenHome, so a command that is
        // missing either fails before the home folder is touched.
        if (b.BodyFile.empty() && !b.BodyStdin) throw cCliError("give the text with --body-file or --body-stdin");
        if (!b.SendNow && !b.SendLater && !b.FinishLater)
            throw cCliError("choose --send-now, --send-later or --finish-later");
        OpenHome();
        RequireAccount(a->Account);
        const std::string text = ReadBodyText(b);
        cCliComposer composer;
        cComposeParams p = composer.Params();
        p.Flags = cfAccountGiven | cfToGiven | cfSubjectGiven;
        p.Account = a->Account;
        p.To = JoinList(a->To);
        p.Subject = a->Subject;
        cComposeDraft d;
        if (!PrepareComposition(composer.Tree, p, composer.Options, d)) throw cCliError("cannot compose");
        // PrepareComposition can fill the draft with an account other than the one requested. A
        // mismatch stops the command instead of storing or sending from the wrong account.
        if (d.Account != a->Account) throw cCliError("account '" + a->Account + "' is hidden from composing");
        // Cc and Bcc are not carried in the params. They are set on the draft only after
        // PrepareComposition has filled it.
        d.Cc = JoinList(a->Cc);
        d.Bcc = JoinList(a->Bcc);
        AttachFiles(b, d);
        InsertAtCaret(d, text);
        StoreAndReport(composer, d, Disposal(b, eCliDisposal::FinishLater), b.Verbose);
    });
}

}  // namespace

QM_CLI_COMMAND(AddCompose)
