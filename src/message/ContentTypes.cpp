/*
 * Maps a file name to a content type by its extension, using a table read from a mime.types file.
 * The table is loaded on the first lookup and kept for later ones. One mutex guards both the file
 * name and the table. Setting another file drops the table, so the next lookup reads the new file.
 */
#include "message/ContentTypes.h"

#include "base/TextUtils.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <unordered_map>

namespace {

std::mutex gMimeMutex;
std::string gMimeFile = "/etc/mime.types";
std::unique_ptr<std::unordered_map<std::string, std::string>> gMimeTable;

void LoadMimeTable()
{
    // The table is created before reading, so a file that cannot be opened leaves it empty and
    // every lookup falls back without reading the file again.
    gMimeTable = std::make_unique<std::unordered_map<std::string, std::string>>();
    std::ifstream in(gMimeFile);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string type, ext;
        // The first word of a line is the type, and the words after it are its extensions; comment
        // lines are skipped, and a line with only a type adds nothing.
        if (!(ls >> type) || type[0] == '#') continue;
        while (ls >> ext) {
            if (ext[0] == '#') break;
            gMimeTable->emplace(ToLowerAscii(ext), type);  // the first registration wins
        }
    }
}

}  // namespace

void SetMimeTypesFileForTests(const std::string& path)
{
    std::lock_guard<std::mutex> lock(gMimeMutex);
    gMimeFile = path.empty() ? "/etc/mime.types" : path;
    gMimeTable.reset();
}

std::string ContentTypeForFile(std::string_view path)
{
    size_t slash = path.find_last_of('/');
    // Only "/" separates directories here.
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    const std::string fallback = "application/octet-stream";
    // "a.TXT" looks up "txt", "notes" and "archive." get the fallback, and ".bashrc" looks up
    // "bashrc".
    if (dot == std::string_view::npos || dot + 1 >= name.size()) return fallback;
    std::string ext = ToLowerAscii(name.substr(dot + 1));
    std::lock_guard<std::mutex> lock(gMimeMutex);
    if (!gMimeTable) LoadMimeTable();
    auto it = gMimeTable->find(ext);
    // A type registered as an empty string also gives the fallback.
    return it == gMimeTable->end() || it->second.empty() ? fallback : it->second;
}
