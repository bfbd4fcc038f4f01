// quillmoor-cli mailbox: create, list, show, add, erase, compact, check and
// repair one mailbox. A mailbox is named by its index file (".idx"; a ".qmx" name means
// the same pair) or by its place in the folder tree ("Work/Inbox").

#include "CliCommand.h"
#include "MailboxArgument.h"

#include "context/AppContext.h"
#include "base/TextUtils.h"
#include "message/Message.h"
#include "message/ParseMessage.h"
#include "base/DateTime.h"
#include "base/Files.h"
#include "store/FolderTree.h"
#include "store/Mailbox.h"
#include "store/MailboxRepair.h"
#include "store/MessageSettings.h"

#include <nlohmann/json.hpp>

#include <iostream>

using json = nlohmann::ordered_json;

namespace {

// Links a JSON key to a message text field. kTextFields drives both HeaderJson and
// MessageFromJson, so an entry added here is written by list and show and read back by add.
struct cTextField {
    const char* Name;
    eMsgText Which;
};
const cTextField kTextFields[] = {
    {"subject", eMsgText::Subject},       {"from", eMsgText::From},
    {"fromName", eMsgText::FromName},     {"fromAddress", eMsgText::FromAddress},
    {"replyTo", eMsgText::ReplyTo},       {"to", eMsgText::To},
    {"cc", eMsgText::Cc},                 {"bcc", eMsgText::Bcc},
    {"messageId", eMsgText::MessageId},   {"organization", eMsgText::Organization},
    {"account", eMsgText::Account},       {"answeredRef", eMsgText::AnsweredRef},
};


// Used by add and erase, which change the mailbox. The listing commands use OpenToRead instead.
void Open(cMailbox& box, const std::string& arg)
{
    OpenHome();
    if (!box.LoadFile(MailboxIndexPath(arg), true)) throw cCliError("Cannot open the mailbox \"" + arg + "\"");
}

// Listing works while the window program holds the mailbox: no lock.
void OpenToRead(cMailbox& box, const std::string& arg)
{
    OpenHome();
    if (!box.OpenForReading(MailboxIndexPath(arg))) throw cCliError("Cannot read the mailbox \"" + arg + "\"");
}

// Writes every text field from kTextFields as a string, plus flags, sizes and file offsets. The
// date appears twice: as ISO text and as the raw stored value, which MessageFromJson prefers when
// both are present.
json HeaderJson(const cMessage& m)
{
    json j;
    j["pk"] = m.PK;
    for (const auto& f : kTextFields) j[f.Name] = std::string(m.Text(f.Which));
    j["size"] = m.Size;
    j["date"] = FormatIsoDateTime(m.Date);
    j["dateRaw"] = m.Date;
    j["read"] = m.Read;
    j["replied"] = m.Replied;
    j["hasAttachments"] = m.HasAttachments;
    j["hasHtml"] = m.HasHtml;
    j["flagColour"] = m.FlagColour;
    j["priority"] = m.Priority;
    j["dataOffset"] = m.DataOffset;
    j["headersLength"] = m.HeadersLength;
    j["bodyLength"] = m.BodyLength;
    j["htmlLength"] = m.HtmlLength;
    j["attachmentsLength"] = m.AttachmentsLength;
    j["indexOffset"] = m.IndexOffset;
    return j;
}

// An indent of -1 gives one line per record, as list needs. show passes 2. Invalid UTF-8 is
// replaced instead of throwing.
std::string Dump(const json& j, int indent = -1)
{
    return j.dump(indent, ' ', false, json::error_handler_t::replace);
}

// A missing key leaves the field at its current value. A value of the wrong type throws
// json::exception, which ReadMessageFile reports as a bad record.
template <typename T>
void Take(const json& j, const char* key, T& field)
{
    if (j.contains(key)) field = j.at(key).get<T>();
}

// A record written as JSON: the fields of "mailbox show" (any may be left
// out; "date" may be ISO 8601 local time or "dateRaw" a day number).
cMessage MessageFromJson(const json& j)
{
    cMessage m(true);
    for (const auto& f : kTextFields)
        if (j.contains(f.Name)) m.SetText(f.Which, j.at(f.Name).get<std::string>());
    // When a record gives only "from", the name and the address are derived from it. An explicit
    // fromName or fromAddress takes precedence.
    if (j.contains("from") && !j.contains("fromName")) m.SetFromName(FromNameOf(m.From()));
    if (j.contains("from") && !j.contains("fromAddress")) m.SetFromAddress(FromAddressOf(m.From()));
    Take(j, "size", m.Size);
    Take(j, "dateRaw", m.Date);
    // "date" is read only when "dateRaw" is absent, so a record taken from show, which has both,
    // keeps its exact raw value.
    if (j.contains("date") && !j.contains("dateRaw")) {
        int y, mo, d, h = 0, mi = 0, s = 0;
        std::string iso = j.at("date").get<std::string>();
        // At least year, month and day must be read. Missing time parts stay 0, so "2024-03-05" is
        // stored as midnight of that day.
        if (std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s) < 3)
            throw cCliError("Bad date \"" + iso + "\"");
        m.Date = EncodeDateTime(y, mo, d, h, mi, s);
    }
    Take(j, "read", m.Read);
    Take(j, "replied", m.Replied);
    Take(j, "hasHtml", m.HasHtml);
    Take(j, "flagColour", m.FlagColour);
    Take(j, "priority", m.Priority);
    // The line and attachment accessors are written to through references, so Take fills the
    // message's own lists.
    Take(j, "headerLines", m.HeaderLines());
    Take(j, "bodyLines", m.BodyLines());
    Take(j, "htmlLines", m.HtmlLines());
    Take(j, "attachments", m.AttachmentList());
    // HasAttachments is always recomputed from the attachment list, so a "hasAttachments" key in
    // the record has no effect.
    m.HasAttachments = m.AttachmentList().empty() ? 0 : 1;
    // A record with HTML lines but no "hasHtml" key is marked as having HTML. An explicit
    // "hasHtml" is kept as written.
    if (!m.HtmlLines().empty() && !j.contains("hasHtml")) m.HasHtml = 1;
    return m;
}

// A message file: a JSON record, or the raw text of a received message.
cMessage ReadMessageFile(const std::string& path)
{
    std::string text;
    if (!ReadWholeFile(path, text)) throw cCliError("Cannot read \"" + path + "\": " + LastSystemError());
    // Only the first character after leading control characters decides the format. A '{' means a
    // JSON record; anything else is parsed as raw message text.
    std::string_view lead = TrimControls(text);
    if (!lead.empty() && lead.front() == '{') {
        try {
            return MessageFromJson(json::parse(text));
        } catch (const json::exception& e) {
            throw cCliError("\"" + path + "\" is not a message record: " + e.what());
        }
    }
    cMessage m(true);
    ParseMessageText(text, m, ParseSettingsFromOptions());
    return m;
}

// Shared by check and repair. Failing to run the check at all is an error in its own right,
// distinct from a check that runs and finds damage.
cMailboxCheck CheckOrFail(const std::string& arg)
{
    OpenHome();
    cMailboxCheck c;
    std::string error;
    if (!CheckMailbox(MailboxIndexPath(arg), c, error)) throw cCliError("Cannot check \"" + arg + "\": " + error);
    return c;
}

json CheckJson(const cMailboxCheck& c)
{
    json j;
    j["mailbox"] = c.IndexPath;
    j["sound"] = c.Sound();
    j["indexBytes"] = c.IndexLength;
    j["dataBytes"] = c.DataLength;
    j["records"] = c.Records;
    j["live"] = c.Live;
    j["dataMessages"] = c.DataMessages;
    j["tornTailBytes"] = c.TornTail;
    j["problems"] = c.Problems;
    return j;
}

void AddMailboxCommands(CLI::App& app)
{
    auto* mb = app.add_subcommand("mailbox", "Work on one mailbox (an .idx file or a folder-tree path)");
    mb->require_subcommand(1);

    // Shared by all mailbox subcommands. Only one subcommand runs per invocation, so they never
    // conflict.
    static std::string idx;
    static int32_t pk = 0;
    static std::vector<std::string> files;

    auto* create = mb->add_subcommand("create", "Create an empty mailbox (or empty an existing one)");
    create->add_option("IDX", idx, "Index file")->required();
    create->callback([] {
        OpenHome();
        // The argument is used as a file name with its extension changed to .idx, so "box.qmx"
        // creates "box.idx". It is not resolved through MailboxIndexPath as the other subcommands
        // are.
        if (!CreateEmptyMailbox(ChangeFileExt(idx, ".idx"))) throw cCliError("Cannot create \"" + idx + "\"");
    });

    auto* list = mb->add_subcommand("list", "One JSON line per message header");
    list->add_option("IDX", idx, "Mailbox")->required();
    list->callback([] {
        cMailbox box;
        OpenToRead(box, idx);
        // i is a position in the mailbox, not a message number. show and erase take the PK printed
        // in each line.
        for (int i = 0; i < box.Count(); ++i) std::cout << Dump(HeaderJson(*box.GetMessageByIndex(i))) << "\n";
    });

    auto* show = mb->add_subcommand("show", "The full record of one message as JSON");
    show->add_option("IDX", idx, "Mailbox")->required();
    show->add_option("PK", pk, "Message number")->required();
    show->callback([] {
        cMailbox box;
        OpenToRead(box, idx);
        cMessage m;
        if (!box.GetFullMessage(pk, m)) throw cCliError("No message " + std::to_string(pk) + " in \"" + idx + "\"");
        json j = HeaderJson(m);
        j["headerLines"] = m.HeaderLines();
        j["bodyLines"] = m.BodyLines();
        j["htmlLines"] = m.HtmlLines();
        j["attachments"] = m.AttachmentList();
        std::cout << Dump(j, 2) << "\n";
    });

    auto* add = mb->add_subcommand("add", "Add messages: raw message files or JSON records; prints each new number");
    add->add_option("IDX", idx, "Mailbox")->required();
    add->add_option("FILE", files, "Message files")->required();
    add->callback([] {
        cMailbox box;
        Open(box, idx);
        for (const auto& f : files) {
            cMessage m = ReadMessageFile(f);
            // New numbers are printed as each message is added. If one fails, the earlier ones
            // stay added and Sync is not reached.
            if (!box.AddMessage(m, true)) throw cCliError("Cannot add \"" + f + "\"");
            std::cout << m.PK << "\n";
        }
        // A single Sync after all additions rather than one per message.
        if (!box.Sync()) throw cCliError("Cannot make the mailbox durable: " + LastSystemError());
    });

    auto* erase = mb->add_subcommand("erase", "Erase one message (its text stays until compaction)");
    erase->add_option("IDX", idx, "Mailbox")->required();
    erase->add_option("PK", pk, "Message number")->required();
    erase->callback([] {
        cMailbox box;
        Open(box, idx);
        if (!box.EraseMessage(pk)) throw cCliError("No message " + std::to_string(pk) + " in \"" + idx + "\"");
    });

    auto* compact = mb->add_subcommand("compact", "Rewrite the mailbox without erased messages (new numbers)");
    compact->add_option("IDX", idx, "Mailbox")->required();
    compact->callback([] {
        OpenHome();
        if (!CompactMailbox(MailboxIndexPath(idx))) throw cCliError("Cannot compact \"" + idx + "\"");
    });

    auto* check = mb->add_subcommand("check", "Judge both files; a JSON report, exit code 1 when damaged");
    check->add_option("IDX", idx, "Mailbox")->required();
    check->callback([] {
        cMailboxCheck c = CheckOrFail(idx);
        std::cout << Dump(CheckJson(c), 2) << "\n";
        // The full report is printed before the failure, so a damaged mailbox still yields its
        // JSON and then a nonzero exit.
        if (!c.Sound()) throw cCliError("The mailbox \"" + idx + "\" is damaged");
    });

    auto* repair = mb->add_subcommand(
        "repair", "Rebuild a damaged mailbox from its data file (the old pair is kept as .damaged); a JSON report");
    repair->add_option("IDX", idx, "Mailbox")->required();
    repair->callback([] {
        cMailboxCheck c = CheckOrFail(idx);
        json j;
        j["mailbox"] = c.IndexPath;
        // A sound mailbox is not touched. The report only says it was not repaired.
        if (c.Sound()) {
            j["sound"] = true;
            j["repaired"] = false;
            std::cout << Dump(j, 2) << "\n";
            return;
        }
        cMailboxRepair r;
        std::string error;
        // RepairMailbox gets the index path the check resolved, not the raw argument, which may be
        // a folder-tree path.
        if (!RepairMailbox(c.IndexPath, r, error)) throw cCliError("Cannot repair \"" + idx + "\": " + error);
        j["sound"] = false;
        j["repaired"] = true;
        j["problems"] = c.Problems;
        j["recovered"] = r.Recovered;
        j["fromRecords"] = r.FromRecords;
        j["fromBlocks"] = r.FromBlocks;
        j["erasedLeftOut"] = r.ErasedLeftOut;
        j["looseBytes"] = r.LooseBytes;
        j["damagedIndex"] = r.DamagedIndex;
        j["damagedData"] = r.DamagedData;
        std::cout << Dump(j, 2) << "\n";
    });
}

}  // namespace

QM_CLI_COMMAND(AddMailboxCommands)
