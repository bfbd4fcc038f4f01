#include "tasks/FetchJournal.h"

#include "base/TextUtils.h"
#include "base/Files.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Both files of a mailbox and the folder that holds them.
bool SyncMailboxFiles(const std::string& path)
{
    return SyncFile(ChangeFileExt(path, ".qmx")) && SyncFile(ChangeFileExt(path, ".idx")) &&
           SyncDirectory(ExtractFilePath(path));
}

}  // namespace

cFetchJournal::~cFetchJournal()
{
    if (fd_ >= 0) ::close(fd_);
}

std::string cFetchJournal::Escape(const std::string& id)
{
    // Ids come from the server and may hold anything but CR LF; one entry
    // must stay one line with one blank.
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : id) {
        if (c <= 0x20 || c == 0x7F || c == '%') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += (char)c;
        }
    }
    return out;
}

std::string cFetchJournal::Unescape(const std::string& text)
{
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += (char)(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool cFetchJournal::Recover(std::unordered_set<std::string>& keep, std::unordered_set<std::string>& dele)
{
    if (!FileExists(path_)) return true;
    std::string text;
    if (!ReadWholeFile(path_, text)) return false;
    // A last line without its line end was cut short: it could read as
    // another id.
    text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    const std::string boot = CurrentBootId();

    struct cEntry {
        char Kind;
        std::string Id;
    };
    // One run's lines, from its "B" line to the next.
    struct cSegment {
        bool SameBoot = false;
        std::vector<std::string> Mailboxes;
        std::vector<cEntry> Entries;
        size_t Checkpointed = 0;  // entries before the last checkpoint
    };
    std::vector<cSegment> segments(1);
    for (const std::string& line : SplitLines(text)) {
        if (line.size() < 1) continue;
        cSegment& seg = segments.back();
        if (line[0] == 'B' && line.size() > 2 && line[1] == ' ') {
            segments.emplace_back();
            segments.back().SameBoot = !boot.empty() && line.substr(2) == boot;
        } else if (line == "S") {
            seg.Checkpointed = seg.Entries.size();
        } else if (line.size() > 2 && line[0] == 'S' && line[1] == ' ') {
            // A flush that ran while filing went on covers the first n
            // entries of its run only.
            char* end = nullptr;
            const unsigned long long n = std::strtoull(line.c_str() + 2, &end, 10);
            if (end && *end == '\0' && line[2] >= '0' && line[2] <= '9')
                seg.Checkpointed = std::max(seg.Checkpointed, (size_t)std::min<unsigned long long>(n, seg.Entries.size()));
        } else if (line.size() > 2 && line[1] == ' ' && (line[0] == 'K' || line[0] == 'D')) {
            seg.Entries.push_back({line[0], Unescape(line.substr(2))});
        } else if (line.size() > 2 && line[0] == 'M' && line[1] == ' ') {
            seg.Mailboxes.push_back(Unescape(line.substr(2)));
        }
        // Anything else (a torn line after a crash) means nothing.
    }

    std::string kept;
    for (cSegment& seg : segments) {
        size_t trusted = seg.Checkpointed;
        if (seg.SameBoot) {
            // The run that wrote these was stopped in this boot: what it
            // filed is in the page cache if not on disk, and is flushed now.
            bool flushed = true;
            for (const std::string& box : seg.Mailboxes) flushed = SyncMailboxFiles(box) && flushed;
            if (flushed) trusted = seg.Entries.size();
        }
        for (size_t i = 0; i < trusted && i < seg.Entries.size(); ++i) {
            const cEntry& e = seg.Entries[i];
            (e.Kind == 'D' ? dele : keep).insert(e.Id);
            kept += std::string(1, e.Kind) + " " + Escape(e.Id) + "\n";
        }
    }
    if (kept.empty()) {
        RemoveFile(path_);
        return true;
    }
    // Everything kept is durable now, so it is checkpointed as a whole.
    return WriteFileAtomically(path_, "B " + boot + "\n" + kept + "S\n", true);
}

void cFetchJournal::NoteMailbox(const std::string& path)
{
    if (named_.insert(path).second) Append("M " + Escape(path));
}

void cFetchJournal::Append(const std::string& line)
{
    if (broken_) return;
    if (fd_ < 0) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        // Without a journal a broken fetch costs duplicates, nothing more.
        if (fd_ < 0 || !WriteAllToFd(fd_, "\nB " + CurrentBootId() + "\n")) {
            broken_ = true;
            return;
        }
    }
    if (!WriteAllToFd(fd_, line + "\n")) broken_ = true;
}

void cFetchJournal::Clear()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    entries_ = 0;
    named_.clear();
    RemoveFile(path_);
}
