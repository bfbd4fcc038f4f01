#pragma once
// The message records of an earlier installation's mailboxes: each item of
// its record files (".sqx") is one message in the old layout, which this
// turns into a message record of today's mailboxes.
//
// Layout of one item (integers little-endian, 32 bits):
//   N1, then N1 bytes of text block A (the header fields, one per line),
//   the date (an 8-byte double, days since 1899-12-30), an unused integer,
//   the size, N2, then N2 bytes of text block B (the header lines and the
//   body, cut at the first NUL), and the rest: one attachment per line.
//
// The item comes from a file nobody checked: every length is compared with
// the bytes that remain before it is used.

#include "message/Message.h"

#include <string>
#include <string_view>
#include <vector>

// Splits text into lines at CR LF, LF or a lone CR; a final line break
// ends the last line and starts no new one.
std::vector<std::string> SplitOldLines(std::string_view text);

// Fills msg (given content) from one item. False with a reason in error when
// the item is cut short or a length does not fit; msg is then unspecified.
// Attachment entries are copied as they stand: the caller decides where
// each file is and what the new record lists.
bool DecodeOldMailMessage(std::string_view item, cMessage& msg, std::string& error);
