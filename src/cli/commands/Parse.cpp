// quillmoor-cli parse FILE: reads one raw received message as the fetch
// does, saves its attachments under the Attachments folder and prints the
// record as one JSON object.

#include "CliCommand.h"

#include "context/AppContext.h"
#include "base/TextUtils.h"
#include "message/Message.h"
#include "message/ParseMessage.h"
#include "base/DateTime.h"
#include "base/Files.h"
#include "store/MessageSettings.h"

#include <nlohmann/json.hpp>

#include <iostream>

using json = nlohmann::ordered_json;

namespace {

json Lines(const cLineList& lines)
{
    json a = json::array();
    for (const std::string& l : lines) a.push_back(l);
    return a;
}

void AddParse(CLI::App& app)
{
    static std::string file;
    auto* c = app.add_subcommand("parse", "Parse a raw message file, save its attachments, print the record as JSON");
    c->add_option("FILE", file, "Raw message file")->required()->check(CLI::ExistingFile);
    c->callback([] {
        OpenHome();
        cMessage m(true);
        try {
            ParseMessageFile(file, m, ParseSettingsFromOptions());
        } catch (const std::exception& e) {
            throw cCliError(e.what());
        }
        json j;
        j["subject"] = std::string(m.Subject());
        j["from"] = std::string(m.From());
        j["fromName"] = std::string(m.FromName());
        j["fromAddress"] = std::string(m.FromAddress());
        j["replyTo"] = std::string(m.ReplyTo());
        j["to"] = std::string(m.To());
        j["cc"] = std::string(m.Cc());
        j["bcc"] = std::string(m.Bcc());
        j["messageId"] = std::string(m.MessageId());
        j["organization"] = std::string(m.Organization());
        j["date"] = FormatIsoDateTime(m.Date);
        j["dateValue"] = m.Date;
        j["priority"] = m.Priority;
        j["size"] = m.Size;
        j["hasHtml"] = m.HasHtml != 0;
        j["headers"] = Lines(m.HeaderLines());
        j["body"] = Lines(m.BodyLines());
        j["html"] = Lines(m.HtmlLines());
        json atts = json::array();
        for (size_t i = 0; i < m.AttachmentList().size(); ++i) {
            json a;
            std::string path = AttachmentPath(m, i, App().Loc.AttachmentsFolder);
            std::string cid = AttachmentContentId(m, i);
            a["location"] = AttachmentLocation(m, i);
            a["path"] = path;
            a["contentId"] = StartsWith(cid, "cid:") ? cid.substr(4) : cid;
            a["size"] = FileSizeOf(path);
            atts.push_back(a);
        }
        j["attachments"] = atts;
        // Text from a message may still hold bytes that are not UTF-8 (an
        // unknown charset); they are shown as U+FFFD rather than refused.
        std::cout << j.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    });
}

}  // namespace

QM_CLI_COMMAND(AddParse)
