#pragma once
// cMessage: the one in-memory form of an e-mail message.
//
// A header record (ContentLoaded() false) is what a mailbox keeps per
// message: the fixed fields and the twelve short texts. The texts are kept
// packed as the index file stores them (joined by the byte 0x01) and a text
// is found by its separators only when it is asked for, so a header record
// costs no more memory than its record on disk. A mailbox's header records
// read their texts in place from the mailbox's own buffer (ShowPackedTexts),
// in a compact form: where the sender's name and address are pieces of the
// From text, as they almost always are, they are kept as a place in From
// instead of a second copy. Every other record owns its texts. A full record
// also owns its four line lists.
//
// Records are values: copying one copies every field and gives the copy texts
// and line lists of its own, so two records never share content and a copy
// outlives the buffer of the record it was copied from.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using cLineList = std::vector<std::string>;

enum class eMsgText : uint8_t {
    Subject, From, FromName, FromAddress, ReplyTo, To, Cc, Bcc, MessageId, Organization, Account, AnsweredRef,
    Count
};
inline constexpr int kMsgTextCount = (int)eMsgText::Count;
inline constexpr char kTextSeparator = '\x01';

enum eFlagColour : uint8_t { fcNone = 0, fcGreen = 1, fcRed = 2, fcBlue = 3, fcYellow = 4, fcPurple = 5 };
enum ePriority : uint8_t { prLow = 0, prNormal = 1, prHigh = 2 };

struct cMessageContent {
    cLineList HeaderLines;
    cLineList BodyLines;
    cLineList HtmlLines;
    cLineList AttachmentList;
    // Lines that follow BodyLines, each ending in CR LF, not split yet.
    std::string BodyText;
};

class cMessage {
public:
    cMessage();
    explicit cMessage(bool withContent);
    cMessage(const cMessage& other);
    cMessage& operator=(const cMessage& other);
    cMessage(cMessage&& other) noexcept;
    cMessage& operator=(cMessage&& other) noexcept;
    ~cMessage();

    // Fixed fields, in their declared order. A million of these records are
    // kept for a large mailbox, so the private parts sit in what would
    // otherwise be padding (64 bytes in all on a 64-bit system).
    int32_t PK = 0;
    int32_t Size = 0;
    double Date = 0;
    uint8_t Replied = 0;
    uint8_t Read = 0;
    uint8_t HasAttachments = 0;
    uint8_t HasHtml = 0;
    uint8_t FlagColour = fcNone;
    uint8_t Priority = prNormal;

private:
    // FromName's place in From when the shown texts leave it out (kNoRef: kept).
    uint8_t nameAt_ = kNoRef;
    uint8_t nameLength_ = 0;

public:
    int32_t DataOffset = 0;
    int32_t HeadersLength = 0;
    int32_t BodyLength = 0;
    int32_t HtmlLength = 0;
    int32_t AttachmentsLength = 0;
    int32_t IndexOffset = 0;  // in memory only

    // The twelve texts. Setting a text replaces the byte 0x01 by a blank: it
    // separates the texts in the index file.
    std::string_view Text(eMsgText which) const;
    void SetText(eMsgText which, std::string_view value);
    // Sets several texts at once: the texts are repacked once, not once per
    // text.
    void SetTexts(std::initializer_list<std::pair<eMsgText, std::string_view>> values);

#define QM_MSG_TEXT(name)                                                          \
    std::string_view name() const { return Text(eMsgText::name); }                 \
    void Set##name(std::string_view v) { SetText(eMsgText::name, v); }
    QM_MSG_TEXT(Subject)
    QM_MSG_TEXT(From)
    QM_MSG_TEXT(FromName)
    QM_MSG_TEXT(FromAddress)
    QM_MSG_TEXT(ReplyTo)
    QM_MSG_TEXT(To)
    QM_MSG_TEXT(Cc)
    QM_MSG_TEXT(Bcc)
    QM_MSG_TEXT(MessageId)
    QM_MSG_TEXT(Organization)
    QM_MSG_TEXT(Account)
    QM_MSG_TEXT(AnsweredRef)
#undef QM_MSG_TEXT

    // The texts joined by 0x01 (eleven separators), as stored in the index.
    std::string PackedTexts() const;
    size_t PackedTextsSize() const;
    // Writes PackedTextsSize() bytes of the packed texts at to.
    void CopyPackedTexts(char* to) const;
    // Takes a stored text part. A part with fewer separators fills the
    // missing texts with empty ones; surplus separators stay in the last.
    void SetPackedTexts(std::string_view packed);
    // Shows the stored text part at text without copying it: the caller keeps
    // those bytes alive and unchanged for as long as this record shows them
    // (setting a text or copying the record makes the texts its own). A part
    // with fewer separators reads as empty texts where they are missing. A
    // record with content keeps a copy of its own instead.
    void ViewPackedTexts(const char* text, uint32_t length);
    // The same for a mailbox's buffer: writes the compact form of the stored
    // part at into (at most stored.size() bytes) and shows it from there.
    // Returns the bytes written. PackedTexts() gives back stored exactly.
    uint32_t ShowPackedTexts(std::string_view stored, char* into);
    // The bytes a record shows from a buffer (0 when its texts are its own),
    // and the same record shown from a copy of those bytes at text.
    uint32_t ShownBytes() const;
    void ReshowAt(const char* text);
    // Where the texts' bytes begin (for a prefetch).
    const void* TextBytes() const { return owned() ? (const void*)owned_ : text_; }

    // Content: the four line lists of a full record.
    bool ContentLoaded() const { return owned() && owned_->content != nullptr; }
    void CreateContent();   // empty lists
    void ReleaseContent();  // drops the lists (nothing when not loaded)
    // Give the content away (the record becomes a header record).
    std::unique_ptr<cMessageContent> TakeContent();
    void SetContent(std::unique_ptr<cMessageContent> content);

    // Access to a list creates empty content when none is loaded.
    cLineList& HeaderLines() { return Content().HeaderLines; }
    cLineList& BodyLines();
    cLineList& HtmlLines() { return Content().HtmlLines; }
    cLineList& AttachmentList() { return Content().AttachmentList; }
    const cLineList& HeaderLines() const;
    const cLineList& BodyLines() const;
    const cLineList& HtmlLines() const;
    const cLineList& AttachmentList() const;

    // The end of the body as one text: lines each ending in CR LF that
    // follow BodyLines(). A fetched message's body is mostly stored as it
    // came, and a string per line only to join them again cost most of its
    // filing; the parser appends here and the store writes it out whole.
    // Asking for BodyLines() (const or not) splits it into the list first,
    // so every reader sees the same lines: a record is not to be read from
    // two threads while it holds such text (only a new one does).
    std::string& UnsplitBody() { return Content().BodyText; }
    // Whether the body has lines split into the list already.
    bool BodyHasSplitLines() const { return ContentLoaded() && !owned_->content->BodyLines.empty(); }
    // The body as stored: every line followed by CR LF.
    void AppendBodyBlock(std::string& out) const;

    // The four length fields from the lists (text length minus 2, 0 when empty).
    void ComputeLengths();

private:
    static constexpr uint8_t kNoRef = 0xFF;
    static constexpr uint32_t kOwned = 0xFFFFFFFF;
    // Texts of its own, and the content when there is one.
    struct cOwned {
        std::string texts;
        std::unique_ptr<cMessageContent> content;
    };

    cMessageContent& Content();
    void OwnTexts(std::string packed);
    bool owned() const { return textLength_ == kOwned; }
    // Makes the texts the record's own (content stays).
    void MakeOwned();
    // The packed texts as held: the compact form of a shown record.
    std::string_view Held() const { return owned() ? std::string_view(owned_->texts) : std::string_view(text_, textLength_); }
    bool HasRefs() const { return !owned() && (nameAt_ != kNoRef || addrAt_ != kNoRef); }

    union {
        const char* text_;  // shown: a buffer's bytes, or the empty texts
        cOwned* owned_;     // textLength_ == kOwned
    };
    uint32_t textLength_;
    // FromAddress's place in From, as nameAt_.
    uint8_t addrAt_ = kNoRef;
    uint8_t addrLength_ = 0;
};

// Length of a line list's stored text without its final CR LF (0 when the
// text is empty: no lines, or one empty line).
int32_t LineListLength(const cLineList& lines);

// From rules.
std::string FromNameOf(std::string_view from);       // with the parser's trimming and unquoting
std::string FromNameFirstStep(std::string_view from);  // the composition window's form
std::string FromAddressOf(std::string_view from);

// X-Priority value -> Priority: 1 high, 5 low, anything else normal.
uint8_t PriorityFromXPriority(std::string_view value);

// Attachment lines: location [0x01 "cid:" content-id].
void AddAttachmentLine(cMessage& msg, const std::string& line);
std::string AttachmentLocation(const cMessage& msg, size_t i);
// Why entry i must not be acted on, or empty when it is sound. A location
// is refused when it names nothing, holds a control character or a ".."
// component, or is a full path in a list saved from a received message.
std::string AttachmentEntryProblem(const cMessage& msg, size_t i);
// The full path of entry i; empty when the entry is refused (above).
std::string AttachmentPath(const cMessage& msg, size_t i, const std::string& attachmentsFolder);
std::string AttachmentContentId(const cMessage& msg, size_t i);
// The location of the first attachment whose content id equals id exactly
// ("cid:" included); false when none does.
bool FindAttachmentByContentId(const cMessage& msg, std::string_view id, std::string& location);

// Writes HeaderLines, an empty line and BodyLines to a text file.
bool SaveMessageSource(const cMessage& msg, const std::string& path);

// The status the message list shows (first match wins).
enum class eMsgStatus { HighPriority, Unread, Replied, ReadHtml, Read };
eMsgStatus MessageStatus(const cMessage& msg);
