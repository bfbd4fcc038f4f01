/*
 * Implements the mail record that a mailbox keeps in large numbers. Its kMsgTextCount short texts
 * are packed into one string with a separator between each pair. A record either views that packed
 * form in a buffer someone else keeps, or owns a copy in a heap cOwned that also carries any
 * loaded content (header, body, HTML and attachment lines). Setting textLength_ to kOwned marks
 * the owning state. Otherwise text_ and textLength_ describe the viewed bytes, and nameAt_ and
 * addrAt_ may place the sender's name and address inside the From text instead of storing them
 * again. The free functions after the class read names, addresses, priorities and attachment
 * entries.
 */
#include "message/Message.h"

#include "base/TextUtils.h"
#include "base/Files.h"

#include <algorithm>
#include <cstring>

namespace {

// One shared empty list, so the const accessors can return a reference when a record has no
// content loaded.
const cLineList& EmptyList()
{
    static const cLineList empty;
    return empty;
}

}  // namespace

namespace {

// The packed form of twelve empty texts: what a new record shows.
constexpr char kNoTexts[] = "\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01";
// kNoTexts holds exactly kMsgTextCount - 1 bytes, the length the constructors give textLength_
// when they point text_ at it.
static_assert(sizeof kNoTexts - 1 == kMsgTextCount - 1);
// A large mailbox keeps a million of these.
static_assert(sizeof(void*) != 8 || sizeof(cMessage) == 64);

}  // namespace

// A new record views the static empty form, so it allocates nothing until a text or content is
// set.
cMessage::cMessage() : text_(kNoTexts), textLength_(kMsgTextCount - 1) {}

cMessage::cMessage(bool withContent) : cMessage()
{
    // Content lives in the owned part, so asking for it makes the record own its texts at once.
    if (withContent) CreateContent();
}

cMessage::~cMessage()
{
    // A viewed buffer belongs to whoever supplied it; only the heap part is freed here.
    if (owned()) delete owned_;
}

cMessage::cMessage(const cMessage& other)
    : PK(other.PK), Size(other.Size), Date(other.Date), Replied(other.Replied), Read(other.Read),
      HasAttachments(other.HasAttachments), HasHtml(other.HasHtml), FlagColour(other.FlagColour),
      Priority(other.Priority), DataOffset(other.DataOffset), HeadersLength(other.HeadersLength),
      BodyLength(other.BodyLength), HtmlLength(other.HtmlLength), AttachmentsLength(other.AttachmentsLength),
      IndexOffset(other.IndexOffset), text_(kNoTexts), textLength_(kMsgTextCount - 1)
{
    // The copy may outlive the buffer other reads its texts from.
    if (other.owned()) {
        // The content is copied too, so the two records never share lines.
        owned_ = new cOwned{other.owned_->texts, other.owned_->content
                                                     ? std::make_unique<cMessageContent>(*other.owned_->content)
                                                     : nullptr};
        textLength_ = kOwned;
    } else if (other.text_ != kNoTexts) {
        // PackedTexts writes the name and address back in full, so the copy needs no places in
        // From and the source buffer may go away. A record still on kNoTexts stays on it, since
        // that array lives as long as the program.
        OwnTexts(other.PackedTexts());
    }
}

cMessage& cMessage::operator=(const cMessage& other)
{
    if (this != &other) {
        // Copying first means a throwing allocation leaves this record as it was.
        cMessage copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Starting from the empty state leaves the move assignment nothing of its own to delete.
cMessage::cMessage(cMessage&& other) noexcept : cMessage() { *this = std::move(other); }

cMessage& cMessage::operator=(cMessage&& other) noexcept
{
    if (this == &other) return *this;
    PK = other.PK;
    Size = other.Size;
    Date = other.Date;
    Replied = other.Replied;
    Read = other.Read;
    HasAttachments = other.HasAttachments;
    HasHtml = other.HasHtml;
    FlagColour = other.FlagColour;
    Priority = other.Priority;
    DataOffset = other.DataOffset;
    HeadersLength = other.HeadersLength;
    BodyLength = other.BodyLength;
    HtmlLength = other.HtmlLength;
    AttachmentsLength = other.AttachmentsLength;
    IndexOffset = other.IndexOffset;
    // Any heap part this record held is freed before the other's takes its place.
    if (owned()) delete owned_;
    // The owned texts move as a whole; the source is left showing empty
    // texts instead of bytes it no longer owns.
    if (other.owned())
        owned_ = other.owned_;
    else
        text_ = other.text_;
    textLength_ = other.textLength_;
    nameAt_ = other.nameAt_;
    nameLength_ = other.nameLength_;
    addrAt_ = other.addrAt_;
    addrLength_ = other.addrLength_;
    // Once textLength_ is no longer kOwned, the source's destructor will not delete the part now
    // held here.
    other.text_ = kNoTexts;
    other.textLength_ = kMsgTextCount - 1;
    other.nameAt_ = other.addrAt_ = kNoRef;
    return *this;
}

void cMessage::OwnTexts(std::string packed)
{
    // An existing heap part is reused, so loaded content survives a change of texts.
    if (!owned()) {
        owned_ = new cOwned;
        textLength_ = kOwned;
    }
    owned_->texts = std::move(packed);
    // Owned texts are always stored whole, so places in From no longer apply; Text ignores them on
    // owned records anyway.
    nameAt_ = addrAt_ = kNoRef;
}

void cMessage::MakeOwned()
{
    if (!owned()) OwnTexts(PackedTexts());
}

std::string_view cMessage::Text(eMsgText which) const
{
    int i = (int)which;
    if (i == (int)eMsgText::FromName && nameAt_ != kNoRef && !owned())
        return From().substr(nameAt_, nameLength_);
    if (i == (int)eMsgText::FromAddress && addrAt_ != kNoRef && !owned())
        return From().substr(addrAt_, addrLength_);
    std::string_view s = Held();
    // One separator is skipped per text before the wanted one; a packed form that ends early
    // yields an empty text.
    for (int j = 0; j < i; ++j) {
        size_t sep = s.find(kTextSeparator);
        if (sep == std::string_view::npos) return {};
        s.remove_prefix(sep + 1);
    }
    // Surplus separators belong to the last text.
    if (i + 1 < kMsgTextCount) s = s.substr(0, s.find(kTextSeparator));
    return s;
}

void cMessage::SetText(eMsgText which, std::string_view value) { SetTexts({{which, value}}); }

void cMessage::SetTexts(std::initializer_list<std::pair<eMsgText, std::string_view>> values)
{
    std::array<std::string_view, kMsgTextCount> texts;
    size_t size = kMsgTextCount - 1;
    // The current texts are read through Text, so values held as places in From are copied out in
    // full.
    for (int j = 0; j < kMsgTextCount; ++j) texts[(size_t)j] = Text((eMsgText)j);
    for (const auto& [which, value] : values) texts[(size_t)which] = value;
    // size starts at the separator count, so the reserve covers the whole result.
    for (std::string_view t : texts) size += t.size();
    // Built aside: a value may be a view of the texts being replaced.
    std::string packed;
    packed.reserve(size);
    for (int j = 0; j < kMsgTextCount; ++j) {
        if (j > 0) packed += kTextSeparator;
        const size_t at = packed.size();
        packed += texts[(size_t)j];
        // A separator inside a value becomes a blank, so the packed form always holds exactly
        // kMsgTextCount texts.
        for (size_t k = at; k < packed.size(); ++k)
            if (packed[k] == kTextSeparator) packed[k] = ' ';
    }
    OwnTexts(std::move(packed));
}

size_t cMessage::PackedTextsSize() const
{
    size_t n = Held().size();
    // The compact form lacks the bytes of a placed name or address; adding their lengths gives the
    // size of the full form that CopyPackedTexts writes.
    if (HasRefs()) {
        if (nameAt_ != kNoRef) n += nameLength_;
        if (addrAt_ != kNoRef) n += addrLength_;
    }
    return n;
}

void cMessage::CopyPackedTexts(char* to) const
{
    // to must hold PackedTextsSize() bytes; PackedTexts sizes its string from that call.
    std::string_view held = Held();
    if (!HasRefs()) {
        std::memcpy(to, held.data(), held.size());
        return;
    }
    // The compact form has every separator of the stored part; the texts
    // that are places in From go back in between.
    std::string_view from = Text(eMsgText::From);
    int text = 0;
    for (size_t at = 0;;) {
        size_t sep = held.find(kTextSeparator, at);
        size_t end = sep == std::string_view::npos ? held.size() : sep;
        std::string_view piece = held.substr(at, end - at);
        // The held piece of a placed text is empty, so the bytes found in From at the stored place
        // are written instead.
        if (text == (int)eMsgText::FromName && nameAt_ != kNoRef) piece = from.substr(nameAt_, nameLength_);
        if (text == (int)eMsgText::FromAddress && addrAt_ != kNoRef) piece = from.substr(addrAt_, addrLength_);
        std::memcpy(to, piece.data(), piece.size());
        to += piece.size();
        if (sep == std::string_view::npos) break;
        *to++ = kTextSeparator;
        at = sep + 1;
        ++text;
    }
}

std::string cMessage::PackedTexts() const
{
    std::string out(PackedTextsSize(), '\0');
    CopyPackedTexts(out.data());
    return out;
}

void cMessage::SetPackedTexts(std::string_view packed)
{
    // Example: a packed form with nine separators gets two appended, so the last two texts read
    // empty.
    std::string own(packed);
    // Too few separators: the missing texts are empty.
    for (auto n = std::count(own.begin(), own.end(), kTextSeparator); n < kMsgTextCount - 1; ++n)
        own += kTextSeparator;
    OwnTexts(std::move(own));
}

void cMessage::ViewPackedTexts(const char* text, uint32_t length)
{
    // A record with content must stay owned, because content lives in the heap part, so the bytes
    // are copied instead of viewed.
    if (ContentLoaded()) {
        OwnTexts(std::string(text, length));
        return;
    }
    // The caller's buffer must outlive this view, or its move must be reported through ReshowAt;
    // setting textLength_ to length ends the owning state.
    if (owned()) delete owned_;
    text_ = text;
    textLength_ = length;
    nameAt_ = addrAt_ = kNoRef;
}

uint32_t cMessage::ShowPackedTexts(std::string_view stored, char* into)
{
    // The record first views into with length 0. That frees an owned part without content, while a
    // record with content stays owned and takes a copy below.
    ViewPackedTexts(into, 0);
    if (owned()) {  // a record with content keeps its own copy
        OwnTexts(std::string(stored));
        return 0;
    }
    // The first four texts: Subject, From, FromName, FromAddress.
    size_t sep[4];
    int seps = 0;
    for (size_t at = 0; seps < 4;) {
        size_t s = stored.find(kTextSeparator, at);
        if (s == std::string_view::npos) break;
        sep[seps++] = s;
        at = s + 1;
    }
    // Places are kept in single bytes; kNoRef means the text is stored itself. With fewer than
    // three separators there is no name or address, and stored is copied unchanged.
    uint8_t nameAt = kNoRef, nameLength = 0, addrAt = kNoRef, addrLength = 0;
    std::string_view from, name, addr;
    if (seps >= 3) {
        from = stored.substr(sep[0] + 1, sep[1] - sep[0] - 1);
        name = stored.substr(sep[1] + 1, sep[2] - sep[1] - 1);
        // The address ends at the fourth separator, or at the end of stored when there are only
        // three.
        addr = stored.substr(sep[2] + 1, (seps == 4 ? sep[3] : stored.size()) - sep[2] - 1);
        // A place is kept in a byte. The pieces lie between separators, so
        // neither holds one. Any place where the piece stands will do: the
        // usual ones are tried before From is searched, the name at its
        // start (after an opening quote) and the address after its last '<'.
        auto place = [&](std::string_view piece, size_t usual, size_t other, uint8_t& at, uint8_t& length) {
            if (piece.empty() || from.size() > 255) return;
            size_t p = std::string_view::npos;
            for (size_t guess : {usual, other})
                if (guess <= from.size() && from.substr(guess, piece.size()) == piece) {
                    p = guess;
                    break;
                }
            if (p == std::string_view::npos) p = from.find(piece);
            // A place at or past kNoRef could not be told apart from no place, so such a text
            // stays stored.
            if (p == std::string_view::npos || p >= kNoRef) return;
            at = (uint8_t)p;
            length = (uint8_t)piece.size();
        };
        if (from.size() <= 255) {
            size_t lt = from.rfind('<');
            place(name, !from.empty() && from[0] == '"' ? 1 : 0, 0, nameAt, nameLength);
            place(addr, lt == std::string_view::npos ? 0 : lt + 1, 0, addrAt, addrLength);
        }
    }
    size_t n;
    if (nameAt == kNoRef && addrAt == kNoRef) {
        std::memcpy(into, stored.data(), stored.size());
        n = stored.size();
    } else {
        // Subject, From and their separators; then what is left of the
        // name and the address, and the rest as it is.
        size_t head = sep[1] + 1;
        // sep[1] is set here, because a place can only be found when seps is at least 3.
        std::memcpy(into, stored.data(), head);
        n = head;
        if (nameAt == kNoRef) {
            std::memcpy(into + n, name.data(), name.size());
            n += name.size();
        }
        // The separator between name and address stays even when both pieces are left out, so Text
        // still counts every text.
        into[n++] = kTextSeparator;
        if (addrAt == kNoRef) {
            std::memcpy(into + n, addr.data(), addr.size());
            n += addr.size();
        }
        // rest starts at the separator after the address, or at the end of stored. In the example
        // above the compact form is 16 bytes shorter, so n never exceeds stored.size() and into
        // needs no more room than that.
        size_t rest = sep[2] + 1 + addr.size();
        std::memcpy(into + n, stored.data() + rest, stored.size() - rest);
        n += stored.size() - rest;
    }
    // text_ already points at into from the first step.
    textLength_ = (uint32_t)n;
    nameAt_ = nameAt;
    nameLength_ = nameLength;
    addrAt_ = addrAt;
    addrLength_ = addrLength;
    return (uint32_t)n;
}

// The bytes this record occupies in a shared buffer; owned records and the static empty form
// occupy none.
uint32_t cMessage::ShownBytes() const { return owned() || text_ == kNoTexts ? 0 : textLength_; }

void cMessage::ReshowAt(const char* text)
{
    // Called when the buffer holding viewed texts moves; owned records and those on kNoTexts do
    // not point into it and stay as they are.
    if (!owned() && text_ != kNoTexts) text_ = text;
}

void cMessage::CreateContent()
{
    // Any content already loaded is replaced by an empty one.
    MakeOwned();
    owned_->content = std::make_unique<cMessageContent>();
}

void cMessage::ReleaseContent()
{
    // The texts stay owned; only the content goes.
    if (owned()) owned_->content.reset();
}

std::unique_ptr<cMessageContent> cMessage::TakeContent()
{
    // A record that views a buffer has no content to give.
    return owned() ? std::move(owned_->content) : nullptr;
}

void cMessage::SetContent(std::unique_ptr<cMessageContent> content)
{
    // Clearing content on a viewing record would otherwise allocate a heap part just to hold
    // nothing.
    if (!content && !owned()) return;
    MakeOwned();
    owned_->content = std::move(content);
}

cMessageContent& cMessage::Content()
{
    // Creates empty content on first use, which also makes the record own its texts.
    if (!ContentLoaded()) CreateContent();
    return *owned_->content;
}

const cLineList& cMessage::HeaderLines() const { return ContentLoaded() ? owned_->content->HeaderLines : EmptyList(); }
namespace {

// Moves the unsplit end of the body into its list of lines.
void SplitBodyText(cMessageContent& c)
{
    const std::string& t = c.BodyText;
    size_t lines = 0;
    // Line feeds are counted first so that BodyLines grows only once; the new lines are appended
    // after any already split.
    for (const char* p = t.data(); (p = (const char*)memchr(p, '\n', t.size() - (size_t)(p - t.data())));) {
        ++lines;
        ++p;
    }
    c.BodyLines.reserve(c.BodyLines.size() + lines);
    size_t at = 0;
    while (at < t.size()) {
        size_t nl = t.find('\n', at);
        if (nl == std::string::npos) nl = t.size();
        // Each line ends in CR LF; a last one without (never written so)
        // is kept whole.
        const size_t end = nl > at && nl < t.size() && t[nl - 1] == '\r' ? nl - 1 : nl;
        // Example: a body of a, CR LF, b, CR LF gives a and b with no empty line after them,
        // because the loop stops when at reaches the end.
        c.BodyLines.emplace_back(t, at, end - at);
        at = nl + 1;
    }
    // An empty BodyText tells BodyLines that nothing is left to split.
    c.BodyText = std::string();
}

}  // namespace

cLineList& cMessage::BodyLines()
{
    cMessageContent& c = Content();
    // The body may still be one unsplit text; it is split on first access.
    if (!c.BodyText.empty()) SplitBodyText(c);
    return c.BodyLines;
}

const cLineList& cMessage::BodyLines() const
{
    if (!ContentLoaded()) return EmptyList();
    cMessageContent& c = *owned_->content;
    // The content lies behind a pointer, so even the const accessor can split it in place.
    if (!c.BodyText.empty()) SplitBodyText(c);
    return c.BodyLines;
}

void cMessage::AppendBodyBlock(std::string& out) const
{
    if (!ContentLoaded()) return;
    // Lines already split each get their CR LF back; the unsplit rest is appended as it is,
    // without being split.
    for (const std::string& l : owned_->content->BodyLines) {
        out += l;
        out += "\r\n";
    }
    out += owned_->content->BodyText;
}
const cLineList& cMessage::HtmlLines() const { return ContentLoaded() ? owned_->content->HtmlLines : EmptyList(); }
const cLineList& cMessage::AttachmentList() const
{
    return ContentLoaded() ? owned_->content->AttachmentList : EmptyList();
}

void cMessage::ComputeLengths()
{
    HeadersLength = LineListLength(HeaderLines());
    // A body still held as one text is measured without splitting it: its bytes, plus each split
    // line with its CR LF, less the final CR LF. Example: no lines and a BodyText of a, CR LF, b,
    // CR LF (6 bytes) give 4, as LineListLength of a and b would.
    if (ContentLoaded() && !owned_->content->BodyText.empty()) {
        int64_t n = (int64_t)owned_->content->BodyText.size();
        for (const auto& l : owned_->content->BodyLines) n += (int64_t)l.size() + 2;
        // Totals above INT32_MAX are capped rather than wrapped.
        BodyLength = n > INT32_MAX ? INT32_MAX : (int32_t)(n - 2);
    } else {
        BodyLength = LineListLength(BodyLines());
    }
    HtmlLength = LineListLength(HtmlLines());
    AttachmentsLength = LineListLength(AttachmentList());
}

int32_t LineListLength(const cLineList& lines)
{
    int64_t n = 0;
    // Each line counts with its CR LF, and the last CR LF is dropped: lines ab and c give 4 + 3 -
    // 2 = 5, and an empty list gives 0.
    for (const auto& l : lines) n += (int64_t)l.size() + 2;
    return n == 0 ? 0 : (int32_t)(n - 2);
}

namespace {

std::string RemovePair(std::string s, char open, char close)
{
    // Only one enclosing pair is stripped; a single character is left alone even if it is the open
    // character.
    if (s.size() > 1 && s.front() == open && s.back() == close) return s.substr(1, s.size() - 2);
    return s;
}

}  // namespace

std::string FromNameFirstStep(std::string_view from)
{
    size_t lt = from.find('<');
    if (lt != std::string_view::npos && lt > 0) return std::string(from.substr(0, lt - 1));
    size_t paren = from.find('(');
    if (paren != std::string_view::npos) {
        // Between "(" and the last character, taken to be ")".
        if (from.size() < paren + 2) return std::string();
        return std::string(from.substr(paren + 1, from.size() - paren - 2));
    }
    return std::string(from);
}

std::string FromNameOf(std::string_view from)
{
    std::string name(TrimControls(FromNameFirstStep(from)));
    // Trimming comes first, so quotes at the very ends are found.
    name = RemovePair(name, '"', '"');
    name = RemovePair(name, '\'', '\'');
    return name;
}

std::string FromAddressOf(std::string_view from)
{
    std::string addr;
    // The angle bracket that opens the address is the first one outside a
    // quoted display name: a name may quote "<" and ">" of its own.
    size_t lt = std::string_view::npos;
    bool quoted = false;
    for (size_t i = 0; i < from.size() && lt == std::string_view::npos; ++i) {
        // Inside quotes a backslash skips the next character, so an escaped quote does not end the
        // name.
        if (quoted && from[i] == '\\') ++i;
        else if (from[i] == '"') quoted = !quoted;
        else if (!quoted && from[i] == '<') lt = i;
    }
    if (lt == std::string_view::npos && quoted) lt = from.find('<');  // an unclosed quote: as written
    if (lt != std::string_view::npos) {
        std::string_view rest = from.substr(lt + 1);
        addr = std::string(rest.empty() ? rest : rest.substr(0, rest.size() - 1));
    } else if (size_t paren = from.find('('); paren != std::string_view::npos) {
        addr = std::string(from.substr(0, paren == 0 ? 0 : paren - 1));
    } else {
        addr = std::string(from);
    }
    addr = std::string(TrimControls(addr));
    return RemovePair(addr, '<', '>');
}

uint8_t PriorityFromXPriority(std::string_view value)
{
    value = TrimBlanks(value);
    size_t blank = value.find(' ');
    int v;
    // Only the first word counts: "1 (Highest)" is high, "5" is low, and anything else, including
    // an unreadable value, is normal.
    if (!ParseInt(value.substr(0, blank), v)) return prNormal;
    if (v == 1) return prHigh;
    if (v == 5) return prLow;
    return prNormal;
}

void AddAttachmentLine(cMessage& msg, const std::string& line)
{
    msg.AttachmentList().push_back(line);
    // Keeps the flag in step with the list, which now holds at least one entry.
    msg.HasAttachments = 1;
}

std::string AttachmentLocation(const cMessage& msg, size_t i)
{
    const std::string& line = msg.AttachmentList().at(i);
    // An entry is a location, optionally followed by a separator and a content id; at throws
    // std::out_of_range for a bad index.
    return line.substr(0, line.find(kTextSeparator));
}

std::string AttachmentEntryProblem(const cMessage& msg, size_t i)
{
    std::string loc = AttachmentLocation(msg, i);
    // An empty return means the entry is sound; the checks run in order and the first that fails
    // names the problem.
    if (TrimControls(loc).empty()) return "it names no file";
    for (char c : loc)
        if ((unsigned char)c < 32 || c == 127) return "it holds a control character";
    if (HasDotDotComponent(loc)) return "it holds a \"..\" component";
    // Attachments saved from received mail are listed relative to the
    // Attachments folder, files attached while composing by full path, so a
    // list is all of one kind and its first entry, which a received message
    // cannot choose, tells which. A full path among received attachments was
    // smuggled in through a file name.
    if (IsAbsolutePath(loc) && !IsAbsolutePath(AttachmentLocation(msg, 0)))
        return "it is a full path among attachments saved from a received message";
    return {};
}

std::string AttachmentPath(const cMessage& msg, size_t i, const std::string& attachmentsFolder)
{
    // A refused entry yields an empty path, never a file name.
    if (!AttachmentEntryProblem(msg, i).empty()) return {};
    std::string loc = AttachmentLocation(msg, i);
    // Relative entries are joined to the Attachments folder.
    return IsAbsolutePath(loc) ? loc : IncludeTrailingSlash(attachmentsFolder) + loc;
}

std::string AttachmentContentId(const cMessage& msg, size_t i)
{
    const std::string& line = msg.AttachmentList().at(i);
    size_t sep = line.find(kTextSeparator);
    // An entry without a separator has an empty content id.
    return sep == std::string::npos ? std::string() : line.substr(sep + 1);
}

bool FindAttachmentByContentId(const cMessage& msg, std::string_view id, std::string& location)
{
    // The first match wins. location is untouched when nothing matches, and an empty id matches
    // any entry that has no content id.
    for (size_t i = 0; i < msg.AttachmentList().size(); ++i)
        if (AttachmentContentId(msg, i) == id) {
            location = AttachmentLocation(msg, i);
            return true;
        }
    return false;
}

bool SaveMessageSource(const cMessage& msg, const std::string& path)
{
    // The const BodyLines first splits any body still held as one text, so the whole body is
    // written.
    std::string text = JoinLines(msg.HeaderLines()) + "\r\n" + JoinLines(msg.BodyLines());
    return WriteFileAtomically(path, text, false);
}

eMsgStatus MessageStatus(const cMessage& msg)
{
    // The checks run in order: high priority shows even on an unread or replied message, and
    // unread comes before replied.
    if (msg.Priority == prHigh) return eMsgStatus::HighPriority;
    if (!msg.Read) return eMsgStatus::Unread;
    if (msg.Replied) return eMsgStatus::Replied;
    if (msg.HasHtml) return eMsgStatus::ReadHtml;
    return eMsgStatus::Read;
}
