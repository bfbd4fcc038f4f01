/*
 * Runs a message search. PrepareCriteria turns typed values into criteria, and FindTargets lists
 * the mailboxes to visit. cMessageFinder::Run then walks those mailboxes in order. For each one,
 * SearchMailbox opens the index and, only when a criterion needs message text, maps the data file.
 * It tests every message with Matches, which asks TestText about each text criterion. Per-message
 * scratch text lives in the finder's mutable buffers, so one finder serves one search at a time.
 */
#include "rules/FindMessages.h"

#include "base/CaseFold.h"
#include "base/Files.h"
#include "base/TextUtils.h"
#include "message/Charset.h"
#include "message/EncodedWords.h"
#include "store/FolderTree.h"
#include "store/Mailbox.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool HasText(std::string_view text, std::string_view what)
{
    // An empty needle never counts as found, so Contains with an empty condition matches nothing
    // and DoesntContain matches everything.
    if (what.empty()) return false;
    return ::memmem(text.data(), text.size(), what.data(), what.size()) != nullptr;
}

std::string_view FieldText(const cMessage& m, eFindField f)
{
    // Covers only the fields kept in the index record. Headers, Body, Attachments and the numeric
    // fields give empty text here.
    switch (f) {
    case eFindField::Subject: return m.Subject();
    case eFindField::Author: return m.From();
    case eFindField::MailTo: return m.To();
    case eFindField::CC: return m.Cc();
    case eFindField::MessageID: return m.MessageId();
    default: return {};
    }
}

std::string NameKey(std::string_view name)
{
    std::string key;
    // Blanks, hyphens, underscores and apostrophes are dropped and the rest is lowercased. For
    // example, " doesn't contain" and "Doesnt-Contain" both become "doesntcontain".
    for (char c : TrimBlanks(name)) {
        if (c == ' ' || c == '-' || c == '_' || c == '\'') continue;
        key += (char)std::tolower((unsigned char)c);
    }
    return key;
}

// The data file of a mailbox mapped for reading. Searching a body touches
// every message in stored order, so the file is read ahead sequentially by
// the kernel instead of message by message.
class cMappedFile {
public:
    explicit cMappedFile(const std::string& path)
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // A file that cannot be opened leaves Ok false.
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > 0) {
            // Populated at once: faulting the pages in one by one costs more
            // than the search itself.
            void* p = ::mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (p != MAP_FAILED) {
                data_ = (const char*)p;
                size_ = (size_t)st.st_size;
                ::madvise(p, size_, MADV_SEQUENTIAL);
            }
        }
        // An empty file is not mapped, since mmap rejects length zero, but it still counts as
        // readable with an empty view.
        ok_ = data_ || st.st_size == 0;
        ::close(fd);
    }
    ~cMappedFile()
    {
        if (data_) ::munmap((void*)data_, size_);
    }
    cMappedFile(const cMappedFile&) = delete;
    cMappedFile& operator=(const cMappedFile&) = delete;
    bool Ok() const { return ok_; }
    std::string_view View() const { return {data_, size_}; }

private:
    const char* data_ = nullptr;
    size_t size_ = 0;
    bool ok_ = false;
};

// The four blocks of a message inside its data file (layout: store/IndexRecord.h).
// False when the record's lengths point outside the file.
bool ViewBlocks(std::string_view data, const cMessage& h, cFindMessageView& v)
{
    int64_t span = DataBlocksSpan(h);
    if (span < 0 || h.DataOffset < 0 || (int64_t)h.DataOffset + span > (int64_t)data.size()) return false;
    size_t at = (size_t)h.DataOffset;
    // Each of the first three blocks is followed by a two-byte separator, and a present block also
    // carries two more bytes. With HeadersLength 10 at offset 100, the header is bytes 100 to 109
    // and the body starts at 114, while an absent block moves on by only 2. substr clamps, so a
    // short block cannot read past data.
    auto take = [&](int32_t len) {
        std::string_view block;
        if (len > 0) {
            block = data.substr(at, (size_t)len);
            at += (size_t)len + 2;
        }
        at += 2;
        return block;
    };
    v.HeaderBlock = take(h.HeadersLength);
    v.BodyBlock = take(h.BodyLength);
    v.HtmlBlock = take(h.HtmlLength);
    v.AttachmentBlock = h.AttachmentsLength > 0 ? data.substr(at, (size_t)h.AttachmentsLength) : std::string_view();
    return true;
}

// Header lines with their encoded words decoded, line by line (decoding the
// block whole would turn its line breaks into blanks). Lines in plain ASCII
// or UTF-8 without encoded words are taken as they are.
std::string_view DecodedHeaders(std::string_view block, std::string& out)
{
    // The fast path returns the block itself. Otherwise the result views out, which stays valid
    // only until the next call reuses out.
    if (block.find("=?") == std::string_view::npos && IsValidUtf8(block)) return block;
    out.clear();
    size_t b = 0;
    // Using <= keeps a final empty line, so a block ending in CR LF keeps that CR LF after
    // decoding.
    while (b <= block.size()) {
        size_t e = block.find("\r\n", b);
        std::string_view line = block.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b);
        out += DecodeEncodedWords(line);
        if (e == std::string_view::npos) break;
        out += "\r\n";
        b = e + 2;
    }
    return out;
}

}  // namespace

cSearchCriteria PrepareCriteria(int field, int method, const std::string& text, double date, const cFindOptions& options)
{
    cSearchCriteria c;
    // A field out of range falls back to Subject (index 0), and a method out of range falls back
    // to Contains.
    c.FieldIndex = (uint8_t)(field >= 0 && field < kFindFieldCount ? field : 0);
    c.MethodIndex = (uint8_t)(method >= 0 && method < kFindMethodCount ? method : (int)eFindMethod::Contains);
    c.Condition = options.CaseSensitive ? text : FoldCase(text);
    c.ConditionLength = (int32_t)c.Condition.size();
    int n = 0;
    // NumberValue serves the Size field.
    c.NumberValue = ParseInt(text, n) ? (int32_t)n : 0;
    // Flooring drops the time of day. For example, 45000.75 becomes day 45000, and Matches floors
    // the message date the same way.
    c.DateValue = std::floor(date);
    // The pattern is built from the condition after folding, so without case sensitivity it is
    // matched against folded text.
    if (options.UseWildcards) c.Pattern = CompileWildcard(c.Condition);
    return c;
}

int FindFieldByName(std::string_view name)
{
    // Both sides go through NameKey, so "message-id" finds "MessageID".
    std::string key = NameKey(name);
    for (int i = 0; i < kFindFieldCount; ++i)
        if (key == NameKey(kFindFieldNames[i])) return i;
    return -1;
}

int FindMethodByName(std::string_view name)
{
    std::string key = NameKey(name);
    if (key.empty()) return -1;
    for (int i = 0; i < kFindMethodCount; ++i)
        if (key == NameKey(kFindMethodNames[i])) return i;
    return -1;
}

std::vector<cFindTarget> FindTargets(const cFolderNode* root, bool subfolders)
{
    std::vector<cFindTarget> targets;
    if (!root) return targets;
    // Each entry pairs the mailbox's index path with its folder-tree path, which is read here in
    // the calling thread.
    auto add = [&](const cFolderNode* n) { targets.push_back({n->Info.Path, NodePath(n)}); };
    if (root->Info.NodeKind == nkMailbox) {
        add(root);
        return targets;
    }
    // The lambda recurses through its self parameter. Nodes are visited depth first in Children
    // order, so a sub-node's mailboxes come where that sub-node stands among its siblings.
    auto walk = [&](auto& self, const cFolderNode* node) -> void {
        for (const auto& child : node->Children) {
            if (child->Info.NodeKind == nkMailbox)
                add(child.get());
            else if (subfolders)
                self(self, child.get());
        }
    };
    walk(walk, root);
    return targets;
}

cMessageFinder::cMessageFinder(std::vector<cSearchCriteria> criteria, cFindOptions options)
    : criteria_(std::move(criteria)), options_(options)
{
    for (const auto& c : criteria_) {
        auto f = (eFindField)c.FieldIndex;
        // One criterion on stored text is enough to map the data file of every mailbox searched.
        if (f == eFindField::Headers || f == eFindField::Body || f == eFindField::Attachments) fullRead_ = true;
    }
}

bool cMessageFinder::TestText(const cSearchCriteria& c, std::string_view text) const
{
    auto kind = (eFindMethod)c.MethodIndex;
    // The common search, a word in a body: no folded copy of plain ASCII text.
    if (!options_.CaseSensitive && !options_.UseWildcards &&
        (kind == eFindMethod::Contains || kind == eFindMethod::DoesntContain))
        return ContainsFolded(text, c.Condition, folded_) == (kind == eFindMethod::Contains);
    if (!options_.CaseSensitive) {
        // From here text views folded_, which must not change until the comparison below is done.
        text = std::string_view(folded_.data(), FoldCaseInto(text, folded_));
    }
    auto method = (eFindMethod)c.MethodIndex;
    std::string_view cond = c.Condition;
    if (options_.UseWildcards) {
        // The pattern describes the whole text; the methods that name a
        // place in the text have no meaning for it and do not restrict.
        switch (method) {
        case eFindMethod::Is:
        // A criterion whose pattern failed to compile never matches Is or Contains, and always
        // matches IsNot or DoesntContain.
        case eFindMethod::Contains: return c.Pattern && WildcardMatch(text, *c.Pattern);
        case eFindMethod::IsNot:
        case eFindMethod::DoesntContain: return !(c.Pattern && WildcardMatch(text, *c.Pattern));
        default: return true;
        }
    }
    switch (method) {
    case eFindMethod::Is: return text == cond;
    case eFindMethod::IsNot: return text != cond;
    case eFindMethod::Contains: return HasText(text, cond);
    case eFindMethod::DoesntContain: return !HasText(text, cond);
    case eFindMethod::BeginsWith: return !cond.empty() && text.starts_with(cond);
    // The text ends with the condition, wherever else it also occurs.
    case eFindMethod::EndsWith: return !cond.empty() && text.ends_with(cond);
    // The numeric methods do not restrict text fields.
    default: return true;
    }
}

bool cMessageFinder::Matches(const cFindMessageView& msg) const
{
    const cMessage& h = *msg.Header;
    // Criteria are checked in list order, and the first one that fails ends the test.
    for (const auto& c : criteria_) {
        auto field = (eFindField)c.FieldIndex;
        auto method = (eFindMethod)c.MethodIndex;
        if (field == eFindField::Size || field == eFindField::Date) {
            // Dates are compared as whole days. For example, a message dated 45000.9 satisfies
            // "Is" 45000 and fails "Greater" 45000.
            double value = field == eFindField::Size ? (double)h.Size : std::floor(h.Date);
            double target = field == eFindField::Size ? (double)c.NumberValue : c.DateValue;
            bool ok = true;
            switch (method) {
            case eFindMethod::Is: ok = value == target; break;
            case eFindMethod::IsNot: ok = value != target; break;
            case eFindMethod::Greater: ok = value > target; break;
            case eFindMethod::GreaterEq: ok = value >= target; break;
            case eFindMethod::Less: ok = value < target; break;
            case eFindMethod::LessEq: ok = value <= target; break;
            default: break;
            }
            if (!ok) return false;
            continue;
        }
        std::string_view text;
        switch (field) {
        // Without a full read, the block views are empty and these fields compare as empty text.
        case eFindField::Headers: text = DecodedHeaders(msg.HeaderBlock, decoded_); break;
        case eFindField::Body: text = msg.BodyBlock; break;
        case eFindField::Attachments: text = msg.AttachmentBlock; break;
        default: text = FieldText(h, field); break;
        }
        if (!TestText(c, text)) return false;
    }
    return true;
}

bool cMessageFinder::SearchMailbox(const cFindTarget& target, const cFindCallbacks& cb, const std::atomic<bool>* stop,
                                   cFindSummary& summary) const
{
    auto error = [&](const std::string& text) {
        ++summary.Errors;
        if (cb.OnError) cb.OnError(text);
    };
    std::string qmx = ChangeFileExt(target.IndexPath, ".qmx");
    cMailbox box;
    // A mailbox of the tree that was never written to (an account's special
    // mailboxes before their first message) has no files yet: it is empty.
    if (!FileExists(target.IndexPath) && !FileExists(qmx)) return false;
    // Half a pair is checked here: opening would report it in a message box
    // of its own, and it is one line among the results.
    if (!FileExists(target.IndexPath) || !FileExists(qmx) || !box.OpenForReading(target.IndexPath)) {
        error("Could not obtain mailbox handle for file '" + target.IndexPath + "'!");
        return false;
    }
    // Counted only after the index opened, so the mailboxes skipped above are not included.
    ++summary.Mailboxes;
    std::unique_ptr<cMappedFile> data;
    if (fullRead_) {
        data = std::make_unique<cMappedFile>(qmx);
        if (!data->Ok()) {
            error("Could not obtain mailbox handle for file '" + target.IndexPath + "'!");
            return false;
        }
    }
    int count = box.Count();
    for (int i = 0; i < count; ++i) {
        // The stop flag is checked before every message. Returning true tells the caller the
        // search was stopped, though Run does not use the value.
        if (stop && stop->load(std::memory_order_relaxed)) return true;
        const cMessage* h = box.GetMessageByIndex(i);
        if (!h) continue;
        cFindMessageView view;
        view.Header = h;
        // One record pointing outside the data file ends the whole mailbox, and its remaining
        // messages go untested.
        if (data && !ViewBlocks(data->View(), *h, view)) {
            error("Error fetching message! (" + target.NodePath + ", message " + std::to_string(h->PK) + ")");
            return false;
        }
        ++summary.Messages;
        if (!Matches(view)) continue;
        ++summary.Matches;
        if (cb.OnResult) {
            cFindResult r;
            r.NodePath = target.NodePath;
            r.MessageRef = target.NodePath + "/" + std::to_string(h->PK);
            r.PK = h->PK;
            r.Subject = h->Subject();
            r.FromName = h->FromName();
            r.Date = h->Date;
            r.Size = h->Size;
            cb.OnResult(r);
        }
    }
    return false;
}

cFindSummary cMessageFinder::Run(const std::vector<cFindTarget>& targets, const cFindCallbacks& callbacks,
                                 const std::atomic<bool>* stop) const
{
    cFindSummary summary;
    for (size_t i = 0; i < targets.size(); ++i) {
        if (stop && stop->load(std::memory_order_relaxed)) break;
        // MailboxIndex counts from zero.
        if (callbacks.OnMailbox) callbacks.OnMailbox({i, targets.size(), targets[i].NodePath});
        SearchMailbox(targets[i], callbacks, stop, summary);
    }
    // Read again after the loop, so a stop set just after the last mailbox finished still reports
    // Stopped.
    summary.Stopped = stop && stop->load(std::memory_order_relaxed);
    return summary;
}
