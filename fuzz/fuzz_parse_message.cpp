// Feeds arbitrary bytes to the message parser as a received message file.
// Attachments go to a throw-away home folder and are removed after each run.

#include "context/AppContext.h"
#include "message/Message.h"
#include "message/ParseMessage.h"
#include "base/Files.h"
#include "store/MessageSettings.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string gHome;
std::string gInput;
cParseSettings gSettings;

void Setup()
{
    char tmpl[] = "/tmp/qm-fuzz-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) abort();
    gHome = std::string(dir) + "/";
    InitLocations(gHome);
    gInput = gHome + "input.eml";
    gSettings = ParseSettingsFromOptions();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (gHome.empty()) Setup();
    if (!WriteFileAtomically(gInput, std::string((const char*)data, size), false)) abort();
    cMessage msg(true);
    ParseMessageFile(gInput, msg, gSettings);
    // Decoded header texts never carry a line break or NUL.
    for (int t = 0; t < kMsgTextCount; ++t)
        if (msg.Text((eMsgText)t).find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) abort();
    for (size_t i = 0; i < msg.AttachmentList().size(); ++i) {
        // Each entry names one file inside the folder.
        if (!IsSafeAttachmentEntry(msg.AttachmentList()[i])) abort();
        std::string path = AttachmentPath(msg, i, App().Loc.AttachmentsFolder);
        // Every saved file must lie inside the Attachments folder.
        if (path.compare(0, App().Loc.AttachmentsFolder.size(), App().Loc.AttachmentsFolder) != 0 ||
            path.find("/../") != std::string::npos)
            abort();
        RemoveFile(path);
    }
    return 0;
}
