// Feeds arbitrary bytes to the Outlook Express store reader, as a folder
// list and as a folder file, and reads every message text it points at.

#include "import/DbxReader.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes((const char*)data, size);
    std::vector<Toe5_FolderInfo> folders;
    ReadDbxFoldersFromBytes(bytes, folders);
    std::vector<Toe5_MessageInfo> messages;
    ReadDbxMessagesFromBytes(bytes, messages);
    // Each record is taken once: no more of them than the file has room for.
    if (messages.size() > size / 12 + 1 || folders.size() > size / 12 + 1) abort();
    for (const Toe5_MessageInfo& m : messages) {
        std::string text = ReadDbxMessageTextFromBytes(bytes, m.TextOffset);
        if (text.size() > size) abort();
    }
    return 0;
}
