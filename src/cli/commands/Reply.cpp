// quillmoor-cli reply REF [--all] [--quote] and forward REF --to ...: prepare
// the reply or forward of a stored message as the composition window would,
// add the given text, and store it (in Unfinished unless told otherwise).

#include "CliCommand.h"
#include "ComposeSupport.h"

#include <memory>

namespace {

// One argument set serves both commands. To is filled only by forward, and All and Quote only by
// reply.
struct cReplyArgs {
    std::string Ref;
    bool All = false, Quote = false;
    std::vector<std::string> To;
    cCliBodyArgs Body;
};

// Takes the composer's default parameters, sets the mode, the message and the flags, and lets
// PrepareComposition fill the draft as the window would. Then it overrides the recipients,
// attaches the files, inserts the text at the caret and stores the draft. The draft goes to
// FinishLater unless the disposal options say otherwise.
void Run(const cReplyArgs& a, eComposeMode mode)
{
    OpenHome();
    const std::string text = ReadBodyText(a.Body);
    cCliComposer composer;
    cComposeParams p = composer.Params();
    p.Mode = mode;
    p.MessageRef = a.Ref;
    if (a.All) p.Flags |= cfReplyToAll;
    if (a.Quote) p.Flags |= cfForceQuote;
    cComposeDraft d;
    if (!PrepareComposition(composer.Tree, p, composer.Options, d))
        throw cCliError("cannot " + std::string(mode == eComposeMode::Reply ? "reply to" : "forward") + " '" + a.Ref + "'");
    // Given recipients replace the prepared ones. For example, --to a --to b gives "a, b".
    if (!a.To.empty()) {
        d.To.clear();
        for (const auto& t : a.To) d.To += (d.To.empty() ? "" : ", ") + t;
    }
    AttachFiles(a.Body, d);
    InsertAtCaret(d, text);
    StoreAndReport(composer, d, Disposal(a.Body, eCliDisposal::FinishLater), a.Body.Verbose);
}

void AddReply(CLI::App& app)
{
    // Each command has its own shared argument set, so reply and forward values never mix. The
    // shared_ptr keeps the set alive in the callback after AddReply returns.
    auto a = std::make_shared<cReplyArgs>();
    auto* c = app.add_subcommand("reply", "Reply to a stored message (REF: mailbox path/number)");
    c->add_option("REF", a->Ref, "Message reference, e.g. Work/Inbox/12")->required();
    c->add_flag("--all", a->All, "Reply to the sender and every other recipient");
    c->add_flag("--quote", a->Quote, "Quote the message even when quoting is off");
    AddBodyOptions(c, a->Body);
    AddDisposalOptions(c, a->Body);
    c->callback([a] { Run(*a, eComposeMode::Reply); });

    auto f = std::make_shared<cReplyArgs>();
    auto* fw = app.add_subcommand("forward", "Forward a stored message with its attachments");
    fw->add_option("REF", f->Ref, "Message reference, e.g. Work/Inbox/12")->required();
    fw->add_option("--to", f->To, "Recipient (repeatable)")->required();
    AddBodyOptions(fw, f->Body);
    AddDisposalOptions(fw, f->Body);
    fw->callback([f] { Run(*f, eComposeMode::Forward); });
}

}  // namespace

QM_CLI_COMMAND(AddReply)
