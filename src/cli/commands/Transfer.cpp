// quillmoor-cli import mbox|maildir SRC --into MAILBOX [--allow-duplicates]
// quillmoor-cli import oe5 [STORE] --account NAME
// quillmoor-cli import earlier SRC [--no-mail] [--no-address-book] [--no-signatures] [--move-attachments]
//                                  [--passwords-stdin] [--json]
// quillmoor-cli export MAILBOX (--mbox FILE | --maildir DIR)
// Mail in from and out to the formats other programs write, with a progress
// bar on standard error and a JSON report on standard output. Ctrl+C stops
// between two messages: what was filed or written so far stays, complete.

#include "CliCommand.h"
#include "MailboxArgument.h"
#include "Progress.h"

#include "base/Files.h"
#include "base/TextUtils.h"
#include "context/AppContext.h"
#include "import/EarlierInstallation.h"
#include "import/MailExport.h"
#include "import/MailImport.h"
#include "import/OutlookExpressImport.h"
#include "store/AccountFiles.h"
#include "store/MessageSettings.h"
#include "store/Mailbox.h"
#include "store/Maintenance.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <iostream>
#include <memory>

using json = nlohmann::ordered_json;

namespace {

// Written from the signal handler and read by the progress and stop callbacks; it is atomic so
// that the handler's store and the importer's reads don't race.
std::atomic<bool> gInterrupted{false};

void OnInterrupt(int) { gInterrupted = true; }

// Ctrl+C asks for a stop while it lives, instead of ending the process
// in the middle of a message.
class cStopOnInterrupt {
public:
    // A guard that only one block at a time should hold, since each one takes over SIGINT and
    // SIGTERM for the whole process.
    cStopOnInterrupt()
    {
        // Cleared on entry, so a stop asked during an earlier transfer in this process does not
        // end this one at once.
        gInterrupted = false;
        // The struct is value-initialised, so sa_flags stays zero and SA_RESTART is not set: a
        // blocking system call that the signal interrupts fails with EINTR instead of being
        // restarted.
        struct sigaction sa {};
        sa.sa_handler = OnInterrupt;
        sigemptyset(&sa.sa_mask);
        // The handlers in place before are kept in old_ and oldTerm_ so that the destructor can
        // put them back.
        sigaction(SIGINT, &sa, &old_);
        sigaction(SIGTERM, &sa, &oldTerm_);
    }
    // Once the handlers are restored, Ctrl+C acts as it did before the transfer, for example while
    // the report is being printed.
    ~cStopOnInterrupt()
    {
        sigaction(SIGINT, &old_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }

private:
    // The SIGINT and SIGTERM handlers that were in place when the guard was built.
    struct sigaction old_ {}, oldTerm_ {};
};

// The bar on standard error, and the stop that Ctrl+C asks for.
std::function<bool(int64_t, int64_t)> ProgressBar(cTerminalProgressView& view)
{
    // The view is captured by reference, so the returned function must not be called after the
    // view is gone; each caller keeps both in the same block.
    return [&view](int64_t done, int64_t total) {
        // A total of zero or less is shown against a maximum of 1, so the bar always has a range:
        // with done 0 and total 0 it shows 0 of 1.
        view.SetProgressMax(total > 0 ? total : 1);
        view.SetProgressPos(done);
        // False once SIGINT or SIGTERM has arrived, which the importer or exporter takes as the
        // request to stop.
        return !gInterrupted;
    };
}

// Indented by two spaces, with non-ASCII text kept as UTF-8 rather than escaped; invalid UTF-8 in
// a log line or a name is replaced with U+FFFD instead of making dump throw.
std::string Dump(const json& j) { return j.dump(2, ' ', false, json::error_handler_t::replace); }

// One set of fields for all four formats, filled by the CLI11 options in AddImport; each format
// reads only the fields it needs.
struct cImportArgs {
    std::string Format;
    std::string Source;
    std::string Into;
    std::string Account;
    bool AllowDuplicates = false;
    // earlier
    bool NoMail = false, NoAddressBook = false, NoSignatures = false, MoveAttachments = false;
    bool PasswordsFromStdin = false, Json = false;
};

// An earlier installation into this one: its mail, address book and
// signatures. A protected mailbox's password is asked on the terminal, or
// read as the next line of standard input when a script feeds it.
void ImportEarlier(const cImportArgs& args)
{
    // Checked before OpenHome, so a mistyped folder fails before the home folder's shared files
    // are created or opened.
    if (!DirectoryExists(args.Source)) throw cCliError("There is no folder " + args.Source);
    OpenHome();
    cEarlierImportChoice choice;
    choice.SourceFolder = args.Source;
    choice.Mail = !args.NoMail;
    choice.AddressBook = !args.NoAddressBook;
    choice.Signatures = !args.NoSignatures;
    choice.MoveAttachments = args.MoveAttachments;
    // With all three parts turned off there is nothing to do, which is reported as an error
    // instead of an empty report.
    if (!choice.Mail && !choice.AddressBook && !choice.Signatures) throw cCliError("Nothing to import");

    // Log lines are collected rather than printed, because they go either into the JSON report or
    // to standard error after the progress view has ended.
    std::vector<std::pair<std::string, bool>> log;
    std::vector<std::string> errors;
    cEarlierImportResult r;
    {
        cTerminalProgressView view(StderrIsTerminal(), false, errors);
        cStopOnInterrupt stop;
        cEarlierImportObserver o;
        o.Status = [&view](const std::string& s) { view.SetStatus(s); };
        o.Log = [&log](const std::string& text, bool isError) { log.push_back({text, isError}); };
        // Unlike ProgressBar this returns nothing; a stop is asked through StopRequested instead.
        o.Progress = [&view](int64_t position, int64_t maximum) {
            view.SetProgressMax(maximum > 0 ? maximum : 1);
            view.SetProgressPos(position);
        };
        // On a terminal the password is asked for there. Otherwise a line is read only when
        // --passwords-stdin was given, one line for each protected mailbox in the order they are
        // asked for; without the flag, or at end of input, the result is nullopt.
        o.AskPassword = [&args](const std::string& file) -> std::optional<std::string> {
            if (StdinIsTerminal()) return AskMailboxPassword(file);
            std::string line;
            if (!args.PasswordsFromStdin || !std::getline(std::cin, line)) return std::nullopt;
            // A trailing carriage return is dropped, so a password file with CRLF line endings
            // works: "secret\r" becomes "secret".
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        };
        o.StopRequested = [] { return gInterrupted.load(); };
        r = ImportEarlierInstallation(choice, o);
    }
    // Used only for the text on standard error; the JSON report keeps the log texts as they are.
    auto plain = [](std::string text) {
        ReplaceAll(text, "\r\n", "\n");
        return text;
    };
    if (args.Json) {
        json j;
        j["source"] = args.Source;
        j["messages"] = r.Messages;
        j["mailboxes"] = r.Mailboxes;
        j["skipped"] = r.Skipped;
        j["errors"] = r.Errors;
        j["stopped"] = r.Stopped;
        j["log"] = json::array();
        for (const auto& [text, isError] : log) j["log"].push_back({{"text", text}, {"error", isError}});
        std::cout << Dump(j) << "\n";
    } else {
        for (const auto& [text, isError] : log) std::cerr << (isError ? "Error: " : "") << plain(text) << "\n";
        std::cout << "Imported " << r.Messages << " messages into " << r.Mailboxes << " mailboxes; " << r.Skipped
                  << " damaged records skipped; " << r.Errors << " errors" << (r.Stopped ? "; stopped" : "")
                  << "\n";
    }
    // Thrown after the report has been printed, so a script still gets the counts; main turns the
    // error into exit code 1.
    if (r.Errors > 0) throw cCliError(std::to_string(r.Errors) + " mailboxes could not be imported");
}

// An Outlook Express 5 store into an account: the store named, or the one
// the Wine prefix's registry names.
void ImportOe5(const cImportArgs& args)
{
    OpenHome();
    RequireAccount(args.Account);
    // An empty SRC means the store is looked up through FindStoreRoot, and an empty result from
    // that is an error.
    std::string store = args.Source.empty() ? FindStoreRoot() : args.Source;
    if (store.empty()) throw cCliError("No Outlook Express store was found in the Wine prefix; name its folder");
    std::vector<std::string> errors;
    cOe5ImportResult r;
    {
        cTerminalProgressView view(StderrIsTerminal(), false, errors);
        cStopOnInterrupt stop;
        // The last status shown, so that SetStatus is called only when the text changes rather
        // than on every progress step.
        std::string shown;
        cOe5ImportOptions o;
        o.Parse = ParseSettingsFromOptions();
        o.Progress = [&](const std::string& status, int64_t done, int64_t total) {
            if (status != shown) view.SetStatus(shown = status);
            view.SetProgressMax(total > 0 ? total : 1);
            view.SetProgressPos(done);
            return !gInterrupted;
        };
        r = ImportOutlookExpress(store, args.Account, o);
    }
    // The same log goes to standard error for a reader and into the JSON report for a script.
    for (const std::string& line : r.Log) std::cerr << line << "\n";
    json j;
    j["store"] = store;
    j["account"] = args.Account;
    j["filed"] = r.Filed;
    j["skipped"] = r.Skipped;
    j["mailboxes"] = r.Mailboxes;
    j["stopped"] = r.Stopped;
    j["log"] = r.Log;
    if (!r.Ok()) j["error"] = r.Error;
    std::cout << Dump(j) << "\n";
    // As with the other formats, the JSON report is printed first and the error then gives exit
    // code 1.
    if (!r.Ok()) throw cCliError(r.Error);
}

void AddImport(CLI::App& app)
{
    // Shared because CLI11 writes parsed values straight into these fields and the callback, which
    // runs after AddImport has returned, reads them; both hold the struct.
    auto args = std::make_shared<cImportArgs>();
    auto* c = app.add_subcommand(
        "import", "Import an mbox file or a Maildir folder into a mailbox, an Outlook Express 5 store into an "
                  "account, or an earlier installation's mail, address book and signatures; a JSON report (earlier: with --json)");
    // IsMember rejects any other format while parsing, which main reports with exit code 2.
    c->add_option("FORMAT", args->Format, "mbox, maildir, oe5 or earlier")
        ->required()
        ->check(CLI::IsMember({"mbox", "maildir", "oe5", "earlier"}));
    c->add_option("SRC", args->Source, "The mbox file, the Maildir folder, the store folder (oe5: found in the "
                                       "Wine prefix when left out) or the earlier installation's folder");
    c->add_option("--into", args->Into, "The mailbox (its place in the folder tree, or its .idx file)");
    c->add_option("--account", args->Account, "oe5: the account whose mailboxes receive the store's folders");
    c->add_flag("--allow-duplicates", args->AllowDuplicates,
                "File messages that are in the mailbox already (same Message-ID, date and size)");
    c->add_flag("--no-mail", args->NoMail, "earlier: leave the mail out");
    c->add_flag("--no-address-book", args->NoAddressBook, "earlier: leave the address book out");
    c->add_flag("--no-signatures", args->NoSignatures, "earlier: leave the signatures out");
    c->add_flag("--move-attachments", args->MoveAttachments,
                "earlier: move the attachment files instead of copying them");
    c->add_flag("--passwords-stdin", args->PasswordsFromStdin,
                "earlier: read each protected mailbox's password as a line of standard input");
    c->add_flag("--json", args->Json, "earlier: a JSON report instead of a summary line");
    // The checks here depend on FORMAT, which the per-option settings cannot express: earlier
    // needs SRC, oe5 needs --account, mbox and maildir need both SRC and --into.
    c->callback([args] {
        if (args->Format == "earlier") {
            if (args->Source.empty()) throw cCliError("earlier needs SRC, the earlier installation's folder");
            ImportEarlier(*args);
            return;
        }
        if (args->Format == "oe5") {
            if (args->Account.empty()) throw cCliError("oe5 needs --account NAME");
            ImportOe5(*args);
            return;
        }
        if (args->Source.empty() || args->Into.empty()) throw cCliError(args->Format + " needs SRC and --into MAILBOX");
        OpenHome();
        // The --into value, which its help describes as either a place in the folder tree or an
        // .idx file, turned into the index path that the report names.
        const std::string idx = MailboxIndexPath(args->Into);
        cMailbox box;
        if (!box.LoadFile(idx, true)) throw cCliError("Cannot open the mailbox \"" + args->Into + "\"");
        std::vector<std::string> errors;
        cImportResult r;
        {
            cTerminalProgressView view(StderrIsTerminal(), false, errors);
            view.SetStatus("Importing " + args->Source + "...");
            cStopOnInterrupt stop;
            cImportOptions o;
            o.Parse = ParseSettingsFromOptions();
            o.AllowDuplicates = args->AllowDuplicates;
            o.Progress = ProgressBar(view);
            // Any format other than mbox here is maildir, because IsMember and the two branches
            // above leave only these two.
            r = args->Format == "mbox" ? ImportMbox(args->Source, box, o) : ImportMaildir(args->Source, box, o);
        }
        for (const std::string& line : r.Log) std::cerr << line << "\n";
        json j;
        j["mailbox"] = idx;
        j["filed"] = r.Filed;
        j["duplicates"] = r.Duplicates;
        j["skipped"] = r.Skipped;
        j["stopped"] = r.Stopped;
        j["log"] = r.Log;
        if (!r.Ok()) j["error"] = r.Error;
        std::cout << Dump(j) << "\n";
        // The JSON report is printed before the throw, so a failed import still reports how much
        // was filed before the error.
        if (!r.Ok()) throw cCliError(r.Error);
    });
}

struct cExportArgs {
    std::string Mailbox;
    std::string Mbox;
    std::string Maildir;
};

void AddExport(CLI::App& app)
{
    // Shared for the same reason as in AddImport: the options write into it and the callback reads
    // it after parsing.
    auto args = std::make_shared<cExportArgs>();
    auto* c = app.add_subcommand("export", "Export a mailbox to an mbox file or a Maildir folder; a JSON report");
    c->add_option("IDX", args->Mailbox, "The mailbox (its place in the folder tree, or its .idx file)")->required();
    auto* mbox = c->add_option("--mbox", args->Mbox, "A new mbox file (mboxrd)");
    auto* maildir = c->add_option("--maildir", args->Maildir, "A Maildir folder (created when missing)");
    // Giving both --mbox and --maildir is a parse error (exit code 2); giving neither is caught in
    // the callback.
    mbox->excludes(maildir);
    c->callback([args] {
        // The two emptiness tests are equal exactly when both targets or neither are given; with
        // neither, true == true gives the error.
        if (args->Mbox.empty() == args->Maildir.empty()) throw cCliError("name one of --mbox FILE or --maildir DIR");
        OpenHome();
        const std::string idx = MailboxIndexPath(args->Mailbox);
        // Reading takes no lock, so an export works while the window
        // program has the mailbox open.
        cMailbox box;
        if (!box.OpenForReading(idx)) throw cCliError("Cannot read the mailbox \"" + args->Mailbox + "\"");
        std::vector<std::string> errors;
        cExportResult r;
        {
            cTerminalProgressView view(StderrIsTerminal(), false, errors);
            view.SetStatus("Exporting " + args->Mailbox + "...");
            cStopOnInterrupt stop;
            cExportOptions o;
            // Taken from the resolved locations, so this relies on OpenHome having run just above.
            o.AttachmentsFolder = App().Loc.AttachmentsFolder;
            o.Progress = ProgressBar(view);
            r = args->Mbox.empty() ? ExportMaildir(box, args->Maildir, o) : ExportMbox(box, args->Mbox, o);
        }
        for (const std::string& line : r.Log) std::cerr << line << "\n";
        json j;
        j["mailbox"] = idx;
        // The report names whichever of the two targets was given.
        j["target"] = args->Mbox.empty() ? args->Maildir : args->Mbox;
        j["written"] = r.Written;
        j["stopped"] = r.Stopped;
        j["log"] = r.Log;
        if (!r.Ok()) j["error"] = r.Error;
        std::cout << Dump(j) << "\n";
        if (!r.Ok()) throw cCliError(r.Error);
    });
}

}  // namespace

QM_CLI_COMMAND(AddImport)
QM_CLI_COMMAND(AddExport)
