#include "message/Message.h"

#include "base/TextUtils.h"
#include "base/Files.h"

#include <algorithm>

namespace {

const cLineList& EmptyList()
{
    static const cLineList empty;
    return empty;
}

}  // namespace

namespace {

// The packed form of twelve empty texts: what a new record shows.
constexpr char kNoTexts[] = "\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01";
static_assert(sizeof kNoTexts - 1 == kMsgTextCount - 1);

}  // namespace

cMessage::cMessage() : text_(kNoTexts), textLength_(kMsgTextCount - 1) {}

cMessage::cMessage(bool withContent) : cMessage()
{
    if (withContent) CreateContent();
}

cMessage::cMessage(const cMessage& other)
    : PK(other.PK), Size(other.Size), Date(other.Date), Replied(other.Replied), Read(other.Read),
      HasAttachments(other.HasAttachments), HasHtml(other.HasHtml), FlagColour(other.FlagColour),
      Priority(other.Priority), DataOffset(other.DataOffset), HeadersLength(other.HeadersLength),
      BodyLength(other.BodyLength), HtmlLength(other.HtmlLength), AttachmentsLength(other.AttachmentsLength),
      IndexOffset(other.IndexOffset), text_(kNoTexts),
      content_(other.content_ ? std::make_unique<cMessageContent>(*other.content_) : nullptr),
      textLength_(kMsgTextCount - 1)
{
    // The copy may outlive the buffer other reads its texts from.
    if (other.text_ != kNoTexts) OwnTexts(std::string(other.PackedTexts()));
}

cMessage& cMessage::operator=(const cMessage& other)
{
    if (this != &other) {
        cMessage copy(other);
        *this = std::move(copy);
    }
    return *this;
}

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
    // The owned string moves as a whole, so text_ stays valid; the source is
    // left showing empty texts instead of bytes it no longer owns.
    text_ = other.text_;
    textLength_ = other.textLength_;
    owned_ = std::move(other.owned_);
    content_ = std::move(other.content_);
    other.text_ = kNoTexts;
    other.textLength_ = kMsgTextCount - 1;
    return *this;
}

void cMessage::OwnTexts(std::string packed)
{
    owned_ = std::make_unique<std::string>(std::move(packed));
    text_ = owned_->data();
    textLength_ = (uint32_t)owned_->size();
}

std::string_view cMessage::Text(eMsgText which) const
{
    std::string_view s = PackedTexts();
    int i = (int)which;
    for (int j = 0; j < i; ++j) {
        size_t sep = s.find(kTextSeparator);
        if (sep == std::string_view::npos) return {};
        s.remove_prefix(sep + 1);
    }
    // Surplus separators belong to the last text.
    if (i + 1 < kMsgTextCount) s = s.substr(0, s.find(kTextSeparator));
    return s;
}

void cMessage::SetText(eMsgText which, std::string_view value)
{
    std::string clean(value);
    for (char& c : clean)
        if (c == kTextSeparator) c = ' ';
    std::string packed;
    packed.reserve(textLength_ + clean.size());
    for (int j = 0; j < kMsgTextCount; ++j) {
        if (j > 0) packed += kTextSeparator;
        if (j == (int)which)
            packed += clean;
        else
            packed += Text((eMsgText)j);
    }
    OwnTexts(std::move(packed));
}

void cMessage::SetPackedTexts(std::string_view packed)
{
    std::string own(packed);
    // Too few separators: the missing texts are empty.
    for (auto n = std::count(own.begin(), own.end(), kTextSeparator); n < kMsgTextCount - 1; ++n)
        own += kTextSeparator;
    OwnTexts(std::move(own));
}

void cMessage::ViewPackedTexts(const char* text, uint32_t length)
{
    owned_.reset();
    text_ = text;
    textLength_ = length;
}

void cMessage::CreateContent() { content_ = std::make_unique<cMessageContent>(); }
void cMessage::ReleaseContent() { content_.reset(); }

cMessageContent& cMessage::Content()
{
    if (!content_) CreateContent();
    return *content_;
}

const cLineList& cMessage::HeaderLines() const { return content_ ? content_->HeaderLines : EmptyList(); }
const cLineList& cMessage::BodyLines() const { return content_ ? content_->BodyLines : EmptyList(); }
const cLineList& cMessage::HtmlLines() const { return content_ ? content_->HtmlLines : EmptyList(); }
const cLineList& cMessage::AttachmentList() const { return content_ ? content_->AttachmentList : EmptyList(); }

void cMessage::ComputeLengths()
{
    HeadersLength = LineListLength(HeaderLines());
    BodyLength = LineListLength(BodyLines());
    HtmlLength = LineListLength(HtmlLines());
    AttachmentsLength = LineListLength(AttachmentList());
}

int32_t LineListLength(const cLineList& lines)
{
    int64_t n = 0;
    for (const auto& l : lines) n += (int64_t)l.size() + 2;
    return n == 0 ? 0 : (int32_t)(n - 2);
}

namespace {

std::string RemovePair(std::string s, char open, char close)
{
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
    if (!ParseInt(value.substr(0, blank), v)) return prNormal;
    if (v == 1) return prHigh;
    if (v == 5) return prLow;
    return prNormal;
}

void AddAttachmentLine(cMessage& msg, const std::string& line)
{
    msg.AttachmentList().push_back(line);
    msg.HasAttachments = 1;
}

std::string AttachmentLocation(const cMessage& msg, size_t i)
{
    const std::string& line = msg.AttachmentList().at(i);
    return line.substr(0, line.find(kTextSeparator));
}

std::string AttachmentEntryProblem(const cMessage& msg, size_t i)
{
    std::string loc = AttachmentLocation(msg, i);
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
    if (!AttachmentEntryProblem(msg, i).empty()) return {};
    std::string loc = AttachmentLocation(msg, i);
    return IsAbsolutePath(loc) ? loc : IncludeTrailingSlash(attachmentsFolder) + loc;
}

std::string AttachmentContentId(const cMessage& msg, size_t i)
{
    const std::string& line = msg.AttachmentList().at(i);
    size_t sep = line.find(kTextSeparator);
    return sep == std::string::npos ? std::string() : line.substr(sep + 1);
}

bool FindAttachmentByContentId(const cMessage& msg, std::string_view id, std::string& location)
{
    for (size_t i = 0; i < msg.AttachmentList().size(); ++i)
        if (AttachmentContentId(msg, i) == id) {
            location = AttachmentLocation(msg, i);
            return true;
        }
    return false;
}

bool SaveMessageSource(const cMessage& msg, const std::string& path)
{
    std::string text = JoinLines(msg.HeaderLines()) + "\r\n" + JoinLines(msg.BodyLines());
    return WriteFileAtomically(path, text, false);
}

eMsgStatus MessageStatus(const cMessage& msg)
{
    if (msg.Priority == prHigh) return eMsgStatus::HighPriority;
    if (!msg.Read) return eMsgStatus::Unread;
    if (msg.Replied) return eMsgStatus::Replied;
    if (msg.HasHtml) return eMsgStatus::ReadHtml;
    return eMsgStatus::Read;
}
