// quillmoor-cli preview ACCOUNT: the headers of the messages waiting on the
// server, one JSON object per line (number, size, date, subject, from, to).

#include "CliCommand.h"
#include "Progress.h"

#include "tasks/TaskPreviewMail.h"

#include <memory>

namespace {

void AddPreview(CLI::App& app)
{
    auto account = std::make_shared<std::string>();
    auto* c = app.add_subcommand("preview", "List the messages waiting on an account's server as JSON lines");
    c->add_option("account", *account, "Account name")->required();
    c->callback([account] {
        OpenHome();
        RequireAccount(*account);
        cCliTaskHost host;
        int code = RunTaskQueue(host, [&] {
            auto task = std::make_shared<cTaskPOP3_PreviewMail>();
            task->SetAccount(*account, true);
            task->Start();
        });
        if (code) throw cCliError("errors during operations");
    });
}

}  // namespace

QM_CLI_COMMAND(AddPreview)
