/*
 * Exports a mailbox as MIME text, either as one mbox file or as a Maildir folder with one file per
 * message. Each message is rebuilt from its stored header lines, leaving out the MIME and status
 * fields, and then gets new framing: a text/plain part or a plain-and-HTML alternative, plus
 * base64 attachments read from the attachments folder, under a multipart/mixed boundary.
 * BuildMessageText gathers a whole message in memory through the emit callback before anything
 * reaches disk. ExportMbox fills a ".part" file and links it to the final name after fsync.
 * ExportMaildir writes each message in tmp and renames it into cur. A Progress callback that
 * returns false ends either loop.
 */
#include "import/MailExport.h"

#include "base/DateTime.h"
#include "base/Files.h"
#include "base/TextUtils.h"
#include "message/Base64.h"
#include "message/ContentTypes.h"
#include "store/Mailbox.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace {

// RFC 5322's line limit without CRLF; a longer body line forces the whole part into
// quoted-printable.
constexpr size_t kMaxTextLine = 998;

bool IsField(std::string_view line, std::string_view name)
{
    // The colon must follow the name directly and the comparison ignores case, so "status: x"
    // matches but "Statusx: y" and a bare "Status" do not.
    return line.size() > name.size() && line[name.size()] == ':' && StartsWithNoCase(line, name);
}

// The fields this export writes anew: the MIME framing of the stored parts
// and the mbox status kept elsewhere.
bool IsRebuiltField(std::string_view line)
{
    // WriteMimeMessage writes these fields anew after the stored header. Status and X-Status come
    // back only for mbox output.
    for (std::string_view f : {"Content-Type", "Content-Transfer-Encoding", "Content-Disposition", "Content-ID",
                               "MIME-Version", "Status", "X-Status", "X-Mozilla-Status"})
        if (IsField(line, f)) return true;
    return false;
}

// A continuation line belongs to the field above it, so WriteMimeMessage keeps or drops it
// together with that field.
bool IsContinuation(std::string_view line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

// The stored text may hold anything; a header line never carries a line
// break or NUL of its own.
std::string CleanHeaderLine(std::string_view line)
{
    // Each byte is replaced rather than removed, so a stored field can never turn into extra
    // output lines.
    std::string s(line);
    for (char& c : s)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return s;
}

// Declared ahead because NeedsQuotedPrintable uses it.
bool IsMboxQuotable(std::string_view line);

bool NeedsQuotedPrintable(const cLineList& lines)
{
    for (const std::string& l : lines) {
        // "=_" is tested because export boundaries begin with it. A line that mbox would quote is
        // sent encoded so that no '>' is ever added to it.
        if (l.size() > kMaxTextLine || l.find("=_") != std::string::npos || IsMboxQuotable(l)) return true;
        // A trailing blank is written as =20 or =09 in quoted-printable, so it survives.
        if (!l.empty() && (l.back() == ' ' || l.back() == '\t')) return true;
        for (unsigned char c : l)
            if (c >= 0x80 || (c < 32 && c != '\t') || c == 127) return true;
    }
    return false;
}

bool IsMboxQuotable(std::string_view line)
{
    // Skips any run of '>' and then looks for "From ". For example, ">>From x" gives n=2 and
    // matches, "From" alone is too short, and an empty line never matches.
    size_t n = 0;
    while (n < line.size() && line[n] == '>') ++n;
    return line.substr(n, 5) == "From ";
}

// One text line as quoted-printable lines of at most 76 characters; the
// decoded text is the line exactly. No encoded line begins with "From " or
// ">From ": readers of mbox files differ in whether they undo the quoting
// of such lines, so the text never needs it.
void EmitQuotedPrintableLine(std::string_view line, const std::function<void(std::string_view)>& emit)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        unsigned char c = (unsigned char)line[i];
        char token[3];
        size_t n = 1;
        const bool last = i + 1 == line.size();
        // Applies only where an output line starts. For "From a" the 'F' becomes "=46", giving
        // "=46rom a"; for ">From" the '>' becomes "=3E".
        const bool guard = (i == 0 || out.empty()) && IsMboxQuotable(line.substr(i));
        // A printable character other than '=' goes out as is, and so does a blank that is not the
        // last byte. Everything else is hex-encoded.
        if (!guard && ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last))) {
            token[0] = (char)c;
        } else {
            token[0] = '=';
            token[1] = kHex[c >> 4];
            token[2] = kHex[c & 15];
            n = 3;
        }
        // 75 characters plus the soft-break '=' keep each line at 76 or fewer. At i==0 out is
        // empty, so this never runs there and --i cannot wrap.
        if (out.size() + n > 75) {
            out += '=';
            emit(out);
            out.clear();
            // Because out is now empty, the next pass sees guard true and encodes this character,
            // so the new line cannot begin with "From ".
            if (!guard && IsMboxQuotable(line.substr(i))) {
                --i;  // encode this character again, now at a line's start
                continue;
            }
        }
        out.append(token, n);
    }
    // Always emits the last piece, so an empty input line gives an empty output line.
    emit(out);
}

void EmitTextPart(const char* subtype, const cLineList& lines, const std::function<void(std::string_view)>& emit)
{
    // One choice for the whole part: a single unsuitable line switches every line to
    // quoted-printable.
    const bool qp = NeedsQuotedPrintable(lines);
    emit(std::string("Content-Type: text/") + subtype + "; charset=utf-8");
    emit(qp ? "Content-Transfer-Encoding: quoted-printable" : "Content-Transfer-Encoding: 7bit");
    // The blank line ends the part's header.
    emit("");
    for (const std::string& l : lines) {
        if (qp) EmitQuotedPrintableLine(l, emit);
        else emit(l);
    }
}

// A boundary of "=_" and hex digits: that pair never appears in base64 or
// quoted-printable text, and 7-bit text holding it goes out quoted-printable.
std::string NewExportBoundary()
{
    // Static and atomic, so two boundaries made within the same clock tick, in any thread, still
    // differ before hashing.
    static std::atomic<uint64_t> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return "=_qm" + Fnv1aHex(std::to_string(now) + "/" + std::to_string(getpid()) + "/" +
                             std::to_string(counter.fetch_add(1)));
}

bool IsPlainParameterValue(std::string_view v)
{
    for (unsigned char c : v)
        if (c < 32 || c >= 127 || c == '"' || c == '\\') return false;
    // An empty value is not plain and so takes the encoded form.
    return !v.empty();
}

// name="value", or RFC 2231's name*=utf-8''%xx form for anything else.
std::string NameParameter(const char* name, std::string_view value)
{
    if (IsPlainParameterValue(value)) return std::string(name) + "=\"" + std::string(value) + "\"";
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = std::string(name) + "*=utf-8''";
    // Any byte other than letters, digits, '.', '-' and '_' becomes %XX. For example, "a b.txt"
    // gives filename*=utf-8''a%20b.txt.
    for (unsigned char c : value) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '-' ||
            c == '_') {
            out += (char)c;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// An attachment that passed the checks: a path that existed and a content id without "cid:".
struct cAttachmentOut {
    std::string Path;
    std::string ContentId;
};

void EmitBodyEntity(const cMessage& msg, bool withHtml, const std::function<void(std::string_view)>& emit)
{
    if (!withHtml) {
        EmitTextPart("plain", msg.BodyLines(), emit);
        return;
    }
    // b includes the leading "--", so b.substr(2) is the bare boundary for the parameter.
    const std::string b = "--" + NewExportBoundary();
    emit("Content-Type: multipart/alternative; boundary=\"" + b.substr(2) + "\"");
    emit("");
    emit(b);
    EmitTextPart("plain", msg.BodyLines(), emit);
    emit(b);
    EmitTextPart("html", msg.HtmlLines(), emit);
    emit(b + "--");
}

// Indexed by the weekday number from MboxSeparatorLine, with 0 for Sunday.
const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Closes on every early return. Callers set Fd to -1 after closing it themselves, so it is never
// closed twice.
struct cFdCloser {
    int Fd = -1;
    ~cFdCloser()
    {
        if (Fd >= 0) ::close(Fd);
    }
};

// Builds one message's text in memory (it is written whole or not at all);
// false when it could not be read, with the reason in the log.
bool BuildMessageText(cMailbox& box, int index, const cExportOptions& options, bool mbox, std::string& text,
                      cMessage& msg, cExportResult& result)
{
    const int32_t pk = box.GetPKByIndex(index);
    // Cleared first so that a failed read leaves nothing from the previous message behind.
    text.clear();
    msg = cMessage();
    if (!box.GetFullMessage(pk, msg)) {
        result.Log.push_back("Message " + std::to_string(pk) + ": cannot be read from the mailbox");
        return false;
    }
    try {
        if (mbox) text += MboxSeparatorLine(msg) + "\n";
        WriteMimeMessage(msg, options.AttachmentsFolder, mbox, [&](std::string_view line) {
            // Every line, header lines included, that starts with ">*From " gets one more '>', so
            // mbox readers do not take it for a separator.
            if (mbox && IsMboxQuotable(line)) text += '>';
            text.append(line);
            text += '\n';
        }, result.Log);
    } catch (const std::exception& e) {
        result.Log.push_back("Message " + std::to_string(pk) + ": " + e.what());
        return false;
    }
    // The blank line separates this message from the next "From " line.
    if (mbox) text += '\n';
    return true;
}

std::string HostNameForMaildir()
{
    char host[256] = {};
    // Reading at most size-1 bytes keeps a terminating NUL in the buffer. A failure or an empty
    // name gives "localhost".
    if (gethostname(host, sizeof host - 1) != 0 || !host[0]) return "localhost";
    std::string h = host;
    // "/" and ":" may not stand in the name; the convention writes them octal.
    std::string out;
    for (char c : h) {
        if (c == '/') out += "\\057";
        else if (c == ':') out += "\\072";
        else out += c;
    }
    return out;
}

}  // namespace

std::string MboxSeparatorLine(const cMessage& msg)
{
    std::string sender(msg.FromAddress());
    // The sender is kept only when it is non-empty and has no blank, control or non-ASCII byte, so
    // the separator stays space-delimited.
    bool plain = !sender.empty();
    for (unsigned char c : sender)
        if (c <= 32 || c >= 127) plain = false;
    if (!plain) sender = "MAILER-DAEMON";
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(msg.Date, y, mo, d, h, mi, s, ms);
    // A date that decodes outside year 1–9999 or month 1–12 is replaced by the current time.
    if (y < 1 || y > 9999 || mo < 1 || mo > 12) DecodeDateTime(NowDateTime(), y, mo, d, h, mi, s, ms);
    // Day of the week from the day number (1899-12-30 was a Saturday).
    const int64_t days = (int64_t)EncodeDateTime(y, mo, d);
    // Day 0 gives (0+6)%7 = 6, "Sat"; day 1 gives 0, "Sun"; day -1 gives ((5%7)+7)%7 = 5, "Fri".
    // The outer +7 and % handle negative days.
    const int wd = (int)(((days + 6) % 7 + 7) % 7);
    char buf[64];
    // %2d pads the day with a space, in the asctime style mbox readers expect.
    std::snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %04d", kDayNames[wd], kMonthNames[mo - 1], d, h, mi, s,
                  y);
    return "From " + sender + " " + buf;
}

void WriteMimeMessage(const cMessage& msg, const std::string& attachmentsFolder, bool withStatus,
                      const std::function<void(std::string_view line)>& emit, std::vector<std::string>& log)
{
    // Keeps its value across continuation lines, so a rebuilt field is dropped together with all
    // of its folded lines.
    bool dropping = false;
    for (const std::string& l : msg.HeaderLines()) {
        // Blank stored lines are skipped, so none of them can end the header early.
        if (l.empty()) continue;
        if (IsContinuation(l)) {
            if (!dropping) emit(CleanHeaderLine(l));
            continue;
        }
        dropping = IsRebuiltField(l);
        if (!dropping) emit(CleanHeaderLine(l));
    }
    if (withStatus) {
        // Read gives "RO", otherwise "O". X-Status appears only when there is a flag: 'A' for
        // replied, 'F' for flagged.
        emit(msg.Read ? "Status: RO" : "Status: O");
        std::string x;
        if (msg.Replied) x += 'A';
        if (msg.FlagColour != fcNone) x += 'F';
        if (!x.empty()) emit("X-Status: " + x);
    }
    emit("MIME-Version: 1.0");

    std::vector<cAttachmentOut> files;
    for (size_t i = 0; i < msg.AttachmentList().size(); ++i) {
        const std::string where = "Message " + std::to_string(msg.PK) + ", attachment " + std::to_string(i + 1);
        // An attachment entry with a problem, or whose file is gone, is logged and left out; the
        // message itself is still exported.
        if (std::string problem = AttachmentEntryProblem(msg, i); !problem.empty()) {
            log.push_back(where + ": " + problem);
            continue;
        }
        std::string path = AttachmentPath(msg, i, attachmentsFolder);
        if (!FileExists(path)) {
            log.push_back(where + ": " + path + " no longer exists");
            continue;
        }
        std::string cid = AttachmentContentId(msg, i);
        // The prefix is stripped regardless of case, because the value is written inside <> below.
        if (StartsWithNoCase(cid, "cid:")) cid.erase(0, 4);
        files.push_back({path, CleanHeaderLine(cid)});
    }
    // HTML goes out only when the message says it has HTML and has HTML lines.
    const bool withHtml = msg.HasHtml && !msg.HtmlLines().empty();
    if (files.empty()) {
        EmitBodyEntity(msg, withHtml, emit);
        return;
    }
    const std::string b = "--" + NewExportBoundary();
    emit("Content-Type: multipart/mixed; boundary=\"" + b.substr(2) + "\"");
    emit("");
    // A preamble for readers without MIME; MIME readers ignore it.
    emit("This is a multi-part message in MIME format.");
    emit(b);
    EmitBodyEntity(msg, withHtml, emit);
    for (const cAttachmentOut& f : files) {
        // The file is opened only here, so a failure to open it throws and drops the whole message
        // in BuildMessageText.
        std::ifstream in(f.Path, std::ios::binary);
        if (!in) throw std::runtime_error("Cannot open " + f.Path + ": " + LastSystemError());
        const std::string name = ExtractFileName(f.Path);
        std::string type = ContentTypeForFile(f.Path);
        // A stored file is bytes; only a leaf type may say base64.
        if (StartsWithNoCase(type, "message/") || StartsWithNoCase(type, "multipart/"))
            type = "application/octet-stream";
        emit(b);
        emit("Content-Type: " + type + "; " + NameParameter("name", name));
        emit("Content-Transfer-Encoding: base64");
        emit("Content-Disposition: attachment; " + NameParameter("filename", name));
        if (!f.ContentId.empty()) emit("Content-ID: <" + f.ContentId + ">");
        emit("");
        EncodeBase64Lines(in, emit);
        // Only bad() counts as an error; reaching end of file is the normal end.
        if (in.bad()) throw std::runtime_error("Cannot read " + f.Path + ": " + LastSystemError());
    }
    emit(b + "--");
}

cExportResult ExportMbox(cMailbox& box, const std::string& path, const cExportOptions& options)
{
    cExportResult result;
    // Refuses an existing target up front; link() below refuses one that appears during the
    // export.
    if (PathExists(path)) {
        result.Error = path + " exists already";
        return result;
    }
    const std::string part = path + ".part";
    cFdCloser fd;
    // O_TRUNC reuses a ".part" file left behind by an earlier run.
    fd.Fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd.Fd < 0) {
        result.Error = "Cannot create " + part + ": " + LastSystemError();
        return result;
    }
    const int64_t total = box.Count();
    // A false return from the first Progress call stops the export before any message is written.
    bool go = !options.Progress || options.Progress(0, total);
    std::string text;
    cMessage msg;
    for (int i = 0; go && i < box.Count(); ++i) {
        // An unreadable message is skipped with a log entry and the loop goes on; a write failure
        // stops it.
        if (BuildMessageText(box, i, options, true, text, msg, result)) {
            if (!WriteAllToFd(fd.Fd, text)) {
                result.Error = "Cannot write " + part + ": " + LastSystemError();
                break;
            }
            ++result.Written;
        }
        go = !options.Progress || options.Progress(i + 1, total);
    }
    result.Stopped = !go;
    // fsync and close failures are recorded only if no earlier error is already set.
    if (result.Error.empty() && ::fsync(fd.Fd) != 0) result.Error = "Cannot write " + part + ": " + LastSystemError();
    if (::close(fd.Fd) != 0 && result.Error.empty()) result.Error = "Cannot write " + part + ": " + LastSystemError();
    fd.Fd = -1;
    // link() refuses a name that appeared meanwhile, where rename would
    // replace it.
    if (result.Error.empty() && ::link(part.c_str(), path.c_str()) != 0)
        result.Error = "Cannot create " + path + ": " + LastSystemError();
    ::unlink(part.c_str());
    // The directory sync makes the new name durable.
    if (result.Error.empty()) SyncDirectory(ExtractFilePath(path));
    return result;
}

cExportResult ExportMaildir(cMailbox& box, const std::string& folder, const cExportOptions& options)
{
    cExportResult result;
    const std::string root = IncludeTrailingSlash(folder);
    // All three subfolders are created, although messages go from tmp straight to cur and new
    // stays empty.
    for (const char* sub : {"cur", "new", "tmp"})
        if (!CreateDirs(root + sub)) {
            result.Error = "Cannot create " + root + sub + ": " + LastSystemError();
            return result;
        }
    const std::string host = HostNameForMaildir();
    const int64_t total = box.Count();
    bool go = !options.Progress || options.Progress(0, total);
    std::string text;
    cMessage msg;
    // Static, so the Q number keeps rising across calls within the process.
    static std::atomic<uint64_t> sequence{0};
    int64_t lastUs = 0;
    for (int i = 0; go && i < box.Count(); ++i) {
        if (BuildMessageText(box, i, options, false, text, msg, result)) {
            // Names that sort in the mailbox's order: the time in
            // microseconds, never the same or earlier than the last one.
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
            // If two messages both read 1000 µs, the second uses 1001.
            if (us <= lastUs) us = lastUs + 1;
            lastUs = us;
            char stamp[48];
            // For example, us=12345678 gives "12.M345678P" followed by the pid.
            std::snprintf(stamp, sizeof stamp, "%lld.M%06lldP%d", (long long)(us / 1000000), (long long)(us % 1000000),
                          (int)getpid());
            const std::string name = std::string(stamp) + "Q" + std::to_string(sequence.fetch_add(1) + 1) + "." + host;
            std::string flags;
            // Flags are added in ASCII order (F, R, S), as Maildir's info suffix requires.
            if (msg.FlagColour != fcNone) flags += 'F';
            if (msg.Replied) flags += 'R';
            if (msg.Read) flags += 'S';
            const std::string tmp = root + "tmp/" + name;
            cFdCloser fd;
            // O_EXCL makes a name clash fail instead of overwriting another file.
            fd.Fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            bool ok = fd.Fd >= 0 && WriteAllToFd(fd.Fd, text) && ::fsync(fd.Fd) == 0;
            if (fd.Fd >= 0) ok = ::close(fd.Fd) == 0 && ok;
            fd.Fd = -1;
            // The ":2," suffix followed by the flags marks the file as read by a Maildir reader
            // when 'S' is present.
            if (ok) ok = ::rename(tmp.c_str(), (root + "cur/" + name + ":2," + flags).c_str()) == 0;
            if (!ok) {
                result.Error = "Cannot write " + tmp + ": " + LastSystemError();
                ::unlink(tmp.c_str());
                break;
            }
            ++result.Written;
        }
        go = !options.Progress || options.Progress(i + 1, total);
    }
    result.Stopped = !go;
    // cur is synced only when something was moved into it.
    if (result.Written > 0 && !SyncDirectory(root + "cur") && result.Error.empty())
        result.Error = "Cannot make " + root + "cur durable: " + LastSystemError();
    return result;
}
