#pragma once
// Conversions between Internet mail text and the program's own values:
// mail dates, quoted-printable, RFC 2047 encoded words, base64, uuencoding,
// character sets and content types of files.

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

// ---- Dates ---------------------------------------------------------------

// A "Date:" header value as local date-time; 0 when it cannot be read, the
// current time when the text is empty. Two-digit years: 00-49 are 2000-2049,
// 50-99 are 1950-1999.
double ParseMailDate(std::string_view text);
// "Tue, 5 Mar 2024 09:07:03 +0100": always with the current local zone.
std::string FormatMailDate(double dt);
// "GMT" when local time is UTC, else "+hhmm"/"-hhmm" (east of UTC is "+").
std::string LocalZoneText();
// A zone text ("+0200", "-0530", "GMT") as a fraction of a day; named zones
// count 0. With relativeToLocal the local zone's offset is subtracted.
double ZoneOffset(std::string_view zone, bool relativeToLocal);

// For tests: pins the local zone offset (minutes east of UTC) that
// LocalZoneText uses; std::nullopt-like reset with ClearZoneOverride.
void SetZoneOverrideForTests(int minutesEastOfUtc);
void ClearZoneOverrideForTests();

// ---- Quoted-printable and encoded words ----------------------------------

std::string DecodeQuotedPrintable(std::string_view text, bool underscoreIsSpace);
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

// ---- Character sets ------------------------------------------------------

bool IsValidUtf8(std::string_view s);
// The text with every broken UTF-8 sequence replaced by U+FFFD.
std::string RepairUtf8(std::string_view s);
bool HasEightBit(std::string_view s);
// Converts bytes from charset to UTF-8 with iconv. False (out untouched)
// when the charset is unknown. Bytes that are invalid in the charset become
// U+FFFD.
bool ConvertToUtf8(std::string_view bytes, std::string_view charset, std::string& out);
// Text whose charset was not declared: kept when it is ASCII or valid UTF-8,
// read as Windows-1252 otherwise.
std::string UndeclaredToUtf8(std::string_view bytes);
// Text with a declared charset (may be empty: undeclared). An unknown
// charset leaves the bytes as they are; broken sequences in declared UTF-8
// become U+FFFD.
std::string DeclaredToUtf8(std::string_view bytes, std::string_view charset);

// ---- Content types -------------------------------------------------------

// From /etc/mime.types by the file's extension; "application/octet-stream"
// when it has none or the extension is not registered.
std::string ContentTypeForFile(std::string_view path);
// For tests: reads the table from another file (empty path: the system's).
void SetMimeTypesFileForTests(const std::string& path);

// ---- Base64 --------------------------------------------------------------

// Incremental RFC 2045 decoder: feed it any slices of the text; characters
// outside the alphabet (line breaks, blanks, "=") are skipped. A last group
// of 2 or 3 characters gives 1 or 2 bytes at Finish.
class cBase64Decoder {
public:
    // Appends the decoded bytes of the slice to out.
    void Feed(std::string_view text, std::string& out);
    // Writes to out, which must hold text.size() / 4 * 3 + 3 bytes; returns
    // how many were written.
    size_t Feed(std::string_view text, char* out);
    void Finish(std::string& out);

private:
    uint32_t acc_ = 0;
    int count_ = 0;
};

void Base64DecodeStream(std::istream& source, std::ostream& dest);
std::string Base64Decode(std::string_view text);
// Lines of at most 76 characters (57 bytes each); every line is passed to
// emit without its line break. A source whose length is a multiple of 57
// (an empty one too) ends with one empty line.
void EncodeBase64Lines(std::istream& source, const std::function<void(std::string_view)>& emit);
void EncodeBase64Lines(std::istream& source, std::ostream& dest);  // lines each followed by CR LF
std::string Base64Encode(std::string_view bytes);                   // one line, no break

// ---- Uuencoding ----------------------------------------------------------

class EUUError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TUUCode;
using TUUNotifyEvent = std::function<void(TUUCode* sender, int percent)>;

// Decodes uuencoded data; encoding is not offered.
class TUUCode {
public:
    TUUNotifyEvent OnEncode;  // never raised
    TUUNotifyEvent OnDecode;  // before each data line, with the position in percent

    // Throws EUUError "Empty source stream" / "No begin line".
    void DecodeStream(std::istream& source, std::ostream& dest, std::string& fileName);
};

// Line-wise uudecoding as DecodeStream does it, for callers that hold the
// lines already. Feed lines (without their break) until it returns false
// (the data ended); Finish throws "No begin line" when none was seen.
class cUUDecoder {
public:
    bool FeedLine(std::string_view line, std::string& out);
    bool SawBegin() const { return begin_; }
    const std::string& FileName() const { return name_; }

private:
    bool begin_ = false;
    std::string name_;
};
