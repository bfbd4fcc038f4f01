#pragma once
// RFC 2047 encoded words in header texts.

#include <string>
#include <string_view>

// Replaces the RFC 2047 encoded words of a header text by their text in
// UTF-8 (Q and B encodings; white space between adjacent words dropped).
// Literal 8-bit text that is not UTF-8 is read as Windows-1252. CR, LF and
// NUL in the result become blanks.
std::string DecodeEncodedWords(std::string_view text);
// The same for an address list: a decoded display name that holds a comma,
// ";", "<", ">" or a quote is put in double quotes.
std::string DecodeEncodedAddresses(std::string_view text);
// One value as RFC 2047 "B" encoded words in UTF-8, each at most 75
// characters, joined by blanks. Text without bytes above 127 is returned as is.
std::string EncodeHeaderWords(std::string_view text);
