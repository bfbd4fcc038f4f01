#include "import/MailImport.h"

#include "import/MboxReader.h"

#include "base/DateTime.h"
#include "base/Files.h"
#include "base/TextUtils.h"
#include "message/ParseMessage.h"
#include "store/Mailbox.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <tuple>

namespace {

// Maildir files above this size are skipped like the mbox reader's.
constexpr int64_t kMaxMessage = cMboxReader::kDefaultMaxMessage;

using cMessageKey = std::tuple<std::string, double, int32_t>;

cMessageKey KeyOf(const cMessage& m) { return {std::string(m.MessageId()), m.Date, m.Size}; }

// The end of the header block (the empty line after it), or the whole text.
std::string_view HeaderOf(std::string_view raw)
{
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t nl = raw.find('\n', pos);
        std::string_view line = raw.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (line.empty() || line == "\r") return raw.substr(0, pos);
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return raw;
}

// The size the parser gives a message: every line counted with CR LF.
int32_t StoredSizeOf(std::string_view raw)
{
    int64_t size = 0;
    size_t i = 0;
    while (i < raw.size()) {
        size_t start = i;
        while (i < raw.size() && raw[i] != '\n' && raw[i] != '\r') ++i;
        size += (int64_t)(i - start) + 2;
        if (i < raw.size()) {
            if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
            ++i;
        }
    }
    return size > INT32_MAX ? INT32_MAX : (int32_t)size;
}

// The key a message will have once parsed, read from its header alone, so
// that a duplicate is recognised before its attachments are saved. A
// message whose header gives no date at all (no Date, no Received) takes
// knownDate (the source's own record of it; 0 when it has none), so that
// its key is the same on every run rather than the time of the import.
cMessageKey KeyOfRaw(std::string_view raw, double knownDate, bool& useKnownDate)
{
    cMessage head;
    std::vector<std::string> hdr = UnfoldHeaderLines(SplitLineViews(HeaderOf(raw)));
    ReadHeaderFields(hdr, head);
    useKnownDate = knownDate != 0 && GetHeaderValue(hdr, "Date:", false).empty() &&
                   GetHeaderValue(hdr, "Received:", false).empty();
    return {std::string(head.MessageId()), useKnownDate ? knownDate : head.Date, StoredSizeOf(raw)};
}

bool IsField(std::string_view line, std::string_view name)
{
    return line.size() > name.size() && line[name.size()] == ':' && StartsWithNoCase(line, name);
}

// The read state an mbox writer keeps in its own header fields ("Status:
// RO", "X-Status: AF", a Mozilla status word): read into the record and
// removed, as they describe the file's copy, not the message.
void TakeMboxStatus(cMessage& msg)
{
    cLineList& lines = msg.HeaderLines();
    cLineList kept;
    kept.reserve(lines.size());
    bool dropping = false;
    for (std::string& l : lines) {
        if (dropping && !l.empty() && (l[0] == ' ' || l[0] == '\t')) continue;
        dropping = false;
        std::string_view value;
        if (IsField(l, "Status")) {
            value = TrimControls(std::string_view(l).substr(7));
            if (value.find('R') != std::string_view::npos) msg.Read = 1;
            dropping = true;
        } else if (IsField(l, "X-Status")) {
            value = TrimControls(std::string_view(l).substr(9));
            if (value.find('A') != std::string_view::npos) msg.Replied = 1;
            if (value.find('F') != std::string_view::npos) msg.FlagColour = fcRed;
            dropping = true;
        } else if (IsField(l, "X-Mozilla-Status")) {
            int64_t word = 0;
            std::string hex(TrimControls(std::string_view(l).substr(17)));
            if (ParseInt64("0x" + hex, word)) {
                if (word & 0x1) msg.Read = 1;
                if (word & 0x2) msg.Replied = 1;
                if (word & 0x4) msg.FlagColour = fcRed;
            }
            dropping = true;
        }
        if (!dropping) kept.push_back(std::move(l));
    }
    lines = std::move(kept);
}

class cImporter {
public:
    cImporter(cMailbox& box, const cImportOptions& options) : box_(box), options_(options)
    {
        if (options_.AllowDuplicates) return;
        for (int i = 0; i < box_.Count(); ++i)
            if (const cMessage* m = box_.GetMessageByIndex(i)) keys_.insert(KeyOf(*m));
    }

    bool Progress(int64_t done, int64_t total)
    {
        if (options_.Progress && !options_.Progress(done, total)) {
            result.Stopped = true;
            return false;
        }
        return true;
    }

    void Skip(const std::string& where, const std::string& why)
    {
        ++result.Skipped;
        result.Log.push_back(where + ": " + why);
    }

    // Files one message; false when the mailbox refused it (Error is set).
    bool File(std::string_view raw, const cMaildirFlags* flags, double knownDate)
    {
        bool useKnownDate = false;
        cMessageKey key = KeyOfRaw(raw, knownDate, useKnownDate);
        if (!options_.AllowDuplicates) {
            if (keys_.count(key)) {
                ++result.Duplicates;
                return true;
            }
        }
        cMessage msg(true);
        ParseMessageText(raw, msg, options_.Parse);
        if (useKnownDate) msg.Date = knownDate;
        if (flags) {
            msg.Read = flags->Seen;
            msg.Replied = flags->Replied;
            msg.FlagColour = flags->Flagged ? fcRed : fcNone;
        } else {
            TakeMboxStatus(msg);
        }
        msg.HasAttachments = msg.AttachmentList().empty() ? 0 : 1;
        if (!box_.AddMessage(msg, true)) {
            result.Error = "The mailbox " + box_.FileName() + " did not take the message";
            return false;
        }
        ++result.Filed;
        if (!options_.AllowDuplicates) keys_.insert(std::move(key));
        if (options_.OnAdded) options_.OnAdded(msg);
        return true;
    }

    // Makes what was filed durable; a failure becomes the result's error.
    void Finish()
    {
        if (result.Filed == 0) return;
        if (!box_.Sync() || !SyncDirectory(ExtractFilePath(box_.FileName()))) {
            if (result.Error.empty())
                result.Error = "Could not make " + box_.FileName() + " durable: " + LastSystemError();
        }
    }

    cImportResult result;

private:
    cMailbox& box_;
    const cImportOptions& options_;
    std::set<cMessageKey> keys_;
};

struct cFileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

// followLinks is for the path the person named; inside a Maildir a link is
// not followed, so that nothing in the folder leads the import to read a
// file outside it.
bool IsRegularFile(const std::string& path, int64_t& size, bool followLinks = false)
{
    struct stat st;
    if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0 || !S_ISREG(st.st_mode)) return false;
    size = st.st_size;
    return true;
}

// When a Maildir message arrived: the time its name begins with, else the
// file's modification time.
double DeliveryDate(const std::string& name, const std::string& path)
{
    int64_t t = 0;
    size_t i = 0;
    while (i < name.size() && i < 12 && name[i] >= '0' && name[i] <= '9') t = t * 10 + (name[i++] - '0');
    if (i > 0 && i < name.size() && name[i] == '.' && t > 0) return TimeTToDateTime((time_t)t);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) return TimeTToDateTime(st.st_mtime);
    return 0;
}

}  // namespace

cMaildirFlags MaildirFlagsOf(const std::string& fileName)
{
    cMaildirFlags f;
    size_t info = fileName.rfind(":2,");
    if (info == std::string::npos) info = fileName.rfind("!2,");  // where ':' cannot stand in a name
    if (info == std::string::npos) return f;
    for (char c : fileName.substr(info + 3)) {
        if (c == 'S') f.Seen = true;
        else if (c == 'R') f.Replied = true;
        else if (c == 'F') f.Flagged = true;
    }
    return f;
}

cImportResult ImportMbox(const std::string& path, cMailbox& box, const cImportOptions& options)
{
    cImporter imp(box, options);
    int64_t size = 0;
    std::unique_ptr<FILE, cFileCloser> file(IsRegularFile(path, size, true) ? fopen(path.c_str(), "rb") : nullptr);
    if (!file) {
        imp.result.Error = "Cannot read " + path + (PathExists(path) ? ": not a file" : ": " + LastSystemError());
        return imp.result;
    }
    cMboxReader reader(file.get(), size);
    std::string text;
    if (!imp.Progress(0, size)) return imp.result;
    while (reader.Next(text)) {
        const std::string where = "Message at byte " + std::to_string(reader.MessageOffset());
        if (reader.LastWasTooLarge()) imp.Skip(where, "larger than " + FormatByteSize(cMboxReader::kDefaultMaxMessage));
        else {
            double known = 0;
            MboxSeparatorDate(reader.SeparatorLine(), known);
            if (!imp.File(text, nullptr, known)) break;
        }
        if (!imp.Progress(reader.Position(), size)) break;
    }
    if (imp.result.Error.empty() && !reader.ReadError().empty())
        imp.result.Error = "Cannot read " + path + " at byte " + std::to_string(reader.Position()) + ": " +
                           reader.ReadError();
    if (imp.result.Error.empty() && !reader.SawSeparator() && reader.SkippedLeadingBytes() > 0)
        imp.result.Error = path + " is not an mbox file (no \"From \" line begins a message)";
    else if (reader.SkippedLeadingBytes() > 0)
        imp.Skip("Text at byte 0", std::to_string(reader.SkippedLeadingBytes()) + " bytes before the first message");
    imp.Finish();
    return imp.result;
}

cImportResult ImportMaildir(const std::string& folder, cMailbox& box, const cImportOptions& options)
{
    cImporter imp(box, options);
    const std::string root = IncludeTrailingSlash(folder);
    if (!DirectoryExists(root + "cur") && !DirectoryExists(root + "new")) {
        imp.result.Error = folder + " is not a Maildir (it has neither \"cur\" nor \"new\")";
        return imp.result;
    }
    // Every message file of cur and new, oldest first: delivery names begin
    // with the time of delivery.
    std::vector<std::pair<std::string, std::string>> files;  // name, sub-folder
    for (const char* sub : {"cur", "new"})
        for (const cDirEntry& e : ListDirectory(root + sub))
            if (!e.IsDir && !e.Name.empty() && e.Name[0] != '.') files.emplace_back(e.Name, sub);
    // Names begin with the delivery time in seconds, not always of one width.
    auto seconds = [](const std::string& n) {
        int64_t t = 0;
        for (size_t i = 0; i < n.size() && i < 12 && n[i] >= '0' && n[i] <= '9'; ++i) t = t * 10 + (n[i] - '0');
        return t;
    };
    std::sort(files.begin(), files.end(), [&](const auto& a, const auto& b) {
        const int64_t ta = seconds(a.first), tb = seconds(b.first);
        return ta != tb ? ta < tb : a.first < b.first;
    });
    const int64_t total = (int64_t)files.size();
    if (!imp.Progress(0, total)) return imp.result;
    int64_t done = 0;
    std::string text;
    for (const auto& [name, sub] : files) {
        const std::string rel = std::string(sub) + "/" + name;
        const std::string path = root + rel;
        int64_t size = 0;
        if (!IsRegularFile(path, size)) {
            imp.Skip("File " + rel, "not a regular file");
        } else if (size > kMaxMessage) {
            imp.Skip("File " + rel, "larger than " + FormatByteSize(kMaxMessage));
        } else if (!ReadWholeFile(path, text)) {
            imp.Skip("File " + rel, LastSystemError());
        } else {
            // A message still in "new" has not been seen, whatever its name says.
            cMaildirFlags flags = sub == "new" ? cMaildirFlags() : MaildirFlagsOf(name);
            if (!imp.File(text, &flags, DeliveryDate(name, path))) break;
        }
        text.clear();
        if (!imp.Progress(++done, total)) break;
    }
    imp.Finish();
    return imp.result;
}
