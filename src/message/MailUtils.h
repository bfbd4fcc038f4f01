#pragma once
// Building outgoing mail: the header block stored with every composed
// message, the complete text handed to the SMTP client, and the small
// helpers of outgoing mail (identifiers, subjects, address lists).

#include "message/Message.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kProductIdentification[] = "Sorvane Quillmoor 3.70 beta 1";
inline constexpr char kMessageIdHost[] = "quillmoor.invalid";

// What the outgoing text depends on besides the message: filled by the
// caller (OutgoingSettingsFor builds it from the options and the message's
// account), so building mail reads nothing global.
struct cOutgoingSettings {
    bool AddAppId = false;          // an X-Mailer line naming this program
    std::string AttachmentsFolder;  // where relative attachment entries live
    std::string ExtraHeaders;       // the account's own header lines, as written
};

// Clears lines and fills them with the header block of msg. A line break or
// NUL in a header value becomes a blank; a header line longer than 998
// bytes is folded at blanks.
void BuildHeaderLines(const cMessage& msg, const cOutgoingSettings& settings, cLineList& lines);
// The whole text to send, as items (an item may hold CR LF pairs). Blind
// copies are never named. Attachments that no longer exist are left out.
// Text with a line longer than 998 bytes goes out quoted-printable.
// Throws std::runtime_error when an attachment cannot be read or its entry
// is refused (AttachmentEntryProblem).
cLineList BuildOutgoingText(const cMessage& msg, const cOutgoingSettings& settings);
// The same, item by item, without holding the text: a large attachment is
// read and encoded in slices.
void WriteOutgoingText(const cMessage& msg, const cOutgoingSettings& settings,
                       const std::function<void(std::string_view)>& item);

std::string NewMessageId();
std::string NewBoundary();

// The bare addresses of a comma-separated list.
std::vector<std::string> SplitAddresses(std::string_view text);
std::string FormatAddress(std::string_view name, std::string_view address);
std::string AllRecipients(const cMessage& msg);
// prefix + subject; with numbered, a subject that already starts with the
// prefix counts up instead ("Re: x" -> "Re:[2] x" -> "Re:[3] x").
std::string IncrementSubject(std::string_view subject, std::string_view prefix, bool numbered);

// An address list for a header: display names with bytes above 127 become
// RFC 2047 encoded words; everything else stays as written.
std::string EncodeAddressList(std::string_view text);
