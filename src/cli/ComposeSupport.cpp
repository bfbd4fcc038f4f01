/*
 * Gives the writing commands their shared steps. CLI11 options for the body, attachments and
 * disposal are bound into a cCliBodyArgs, which Disposal, ReadBodyText and AttachFiles read back
 * to fill a cComposeDraft. cCliComposer builds the folder tree and compose options once per
 * command. InsertAtCaret places the body text in the draft. StoreAndReport checks and saves the
 * draft, then hands its stored reference to SendAndReport, which prints it as JSON and, for
 * SendNow, runs the send task through RunTaskQueue.
 */
#include "ComposeSupport.h"

#include "CliCommand.h"
#include "Progress.h"

#include "app/DateLine.h"
#include "base/DateTime.h"
#include "base/Files.h"
#include "base/TextUtils.h"
#include "context/AppContext.h"
#include "store/ComposeSettings.h"
#include "tasks/TaskSendMail.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>
#include <iterator>

void AddBodyOptions(CLI::App* c, cCliBodyArgs& a)
{
    auto* file = c->add_option("--body-file", a.BodyFile, "File holding the text of the message");
    auto* in = c->add_flag("--body-stdin", a.BodyStdin, "Read the text of the message from standard input");
    // CLI11 rejects a command line naming both as a usage error, so the body comes from one source
    // only.
    file->excludes(in);
    c->add_option("--attach", a.Attach, "File to attach (repeatable)");
}

void AttachFiles(const cCliBodyArgs& a, cComposeDraft& d)
{
    for (const auto& f : a.Attach) {
        if (!FileExists(f)) throw cCliError("no file \"" + f + "\" to attach");
        // The path is made absolute and normalised, so the draft does not depend on the working
        // directory; "./a/../b.pdf" run from /home/u gives "/home/u/b.pdf".
        d.Attachments.push_back(std::filesystem::absolute(f).lexically_normal().string());
    }
}

void AddDisposalOptions(CLI::App* c, cCliBodyArgs& a)
{
    auto* now = c->add_flag("--send-now", a.SendNow, "Store in Unsent and send at once");
    auto* later = c->add_flag("--send-later", a.SendLater, "Store in Unsent");
    auto* finish = c->add_flag("--finish-later", a.FinishLater, "Store in Unfinished");
    // These pairwise exclusions leave at most one of the three flags set; with none, Disposal
    // returns the caller's fallback.
    now->excludes(later)->excludes(finish);
    later->excludes(finish);
    c->add_flag("-v,--verbose", a.Verbose, "Show the conversation with the server");
}

eCliDisposal Disposal(const cCliBodyArgs& a, eCliDisposal fallback)
{
    if (a.SendNow) return eCliDisposal::SendNow;
    if (a.SendLater) return eCliDisposal::SendLater;
    if (a.FinishLater) return eCliDisposal::FinishLater;
    return fallback;
}

std::string ReadBodyText(const cCliBodyArgs& a)
{
    // Reads standard input to its end, keeping every byte as given; istreambuf_iterator skips no
    // whitespace.
    if (a.BodyStdin) return std::string(std::istreambuf_iterator<char>(std::cin), {});
    // Naming neither source gives an empty body, not an error.
    if (a.BodyFile.empty()) return {};
    std::string text;
    if (!ReadWholeFile(a.BodyFile, text)) throw cCliError("Cannot read \"" + a.BodyFile + "\"");
    return text;
}

cCliComposer::cCliComposer()
{
    // The tree is built from the home folder here, so OpenHome must already have run.
    Tree.BuildFolderTree();
    Options = ComposeOptionsFromOptions();
}

cComposeParams cCliComposer::Params()
{
    cComposeParams p;
    // The date line is made from the current time at each call, and only when the options ask for
    // it.
    if (Options.InsertDateTime) p.DateLine = ComposeDateLine(NowDateTime(), Options.InsertJewishDateTime);
    return p;
}

void InsertAtCaret(cComposeDraft& d, const std::string& text)
{
    cComposeBody& b = d.Body;
    cLineList lines = SplitLines(text);
    // When SplitLines yields no lines, the draft and its caret stay untouched.
    if (lines.empty()) return;
    std::vector<cComposeLine> add;
    for (auto& l : lines) add.push_back({std::move(l), eTextTone::Normal});
    // The caret is clamped to the body's end, so a caret past the last line appends.
    size_t at = std::min(b.Caret, b.End());
    // The caret line is the empty line the writer starts on: the text takes it.
    if (at < b.End() && b.Lines[at].Text.empty()) b.Lines.erase(b.Lines.begin() + (long)at);
    // With lines A, "", B and caret 1, the empty line is erased and "x\ny" goes in at 1, giving A,
    // x, y, B with the caret at 3, the line after the new text.
    b.Lines.insert(b.Lines.begin() + (long)at, add.begin(), add.end());
    b.Caret = at + add.size();
}

void SendAndReport(const std::string& account, const std::string& ref, bool send, bool verbose)
{
    // The reference is split at its last slash into mailbox and number; "a/b/42" gives mailbox
    // "a/b" and pk 42.
    size_t slash = ref.rfind('/');
    nlohmann::ordered_json j;
    j["ref"] = ref;
    j["mailbox"] = ref.substr(0, slash);
    j["pk"] = std::stoll(ref.substr(slash + 1));
    if (send) {
        cCliTaskHost host;
        host.Verbose = verbose;
        // The send runs as a queued task with this thread as main thread; the JSON, with "sent",
        // is printed before any failure is thrown, so a script still gets the reference.
        int code = RunTaskQueue(host, [&] { SendStoredMessage(account, ref); });
        j["sent"] = code == 0;
        std::cout << j.dump() << "\n";
        if (code) throw cCliError("errors during operations");
        return;
    }
    std::cout << j.dump() << "\n";
}

void StoreAndReport(cCliComposer& c, cComposeDraft& d, eCliDisposal disposal, bool verbose)
{
    // Both send dispositions store in Unsent; only FinishLater stores in Unfinished.
    const bool unsent = disposal != eCliDisposal::FinishLater;
    std::string problem;
    // The draft is checked before saving, so one with a problem is never stored; the problem text
    // becomes the error message.
    if (CompositionProblem(d, problem) != eComposeField::None) throw cCliError(problem);
    if (!SaveComposedMessage(c.Tree, d, c.Options, unsent ? spUnsent : spUnfinished, unsent, nullptr))
        throw cCliError("the message could not be stored");
    // The reference of the stored copy is what is reported and, for SendNow, sent.
    SendAndReport(d.Account, d.StoredRef(), disposal == eCliDisposal::SendNow, verbose);
}
