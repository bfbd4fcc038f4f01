// quillmoor-cli render IDX PK: the HTML that the message view shows for
// one stored message: its HTML part, or its plain body turned into HTML.

#include "CliCommand.h"
#include "MailboxArgument.h"

#include "context/AppContext.h"
#include "context/Options.h"
#include "message/Message.h"
#include "message/TextToHtml.h"
#include "base/Files.h"
#include "store/FolderTree.h"
#include "store/Mailbox.h"
#include "store/MessageSettings.h"

#include <iostream>

namespace {


void AddRender(CLI::App& app)
{
    static std::string idx;
    static int32_t pk = 0;
    auto* c = app.add_subcommand("render", "Print the HTML the message view shows for one message");
    c->add_option("IDX", idx, "Mailbox (.idx file or folder-tree path)")->required();
    c->add_option("PK", pk, "Message number")->required();
    c->callback([] {
        OpenHome();
        cMailbox box;
        if (!box.OpenForReading(MailboxIndexPath(idx))) throw cCliError("Cannot open the mailbox \"" + idx + "\"");
        cMessage m;
        if (!box.GetFullMessage(pk, m)) throw cCliError("No message " + std::to_string(pk) + " in \"" + idx + "\"");
        bool showHtml = App().Options ? Get(*App().Options, opt::ShowHTMLPart) : true;
        cLineList html = m.HasHtml && showHtml && !m.HtmlLines().empty() ? m.HtmlLines() : BodyToHtml(m, RenderSettingsFromOptions());
        for (const std::string& l : html) std::cout << l << "\n";
    });
}

}  // namespace

QM_CLI_COMMAND(AddRender)
