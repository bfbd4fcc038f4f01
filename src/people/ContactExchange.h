#pragma once
// Contacts to and from the files other programs and phones exchange: vCard
// (RFC 6350; 3.0 and 2.1 cards are read too) and CSV with a header row.
//
// Reading is strict about structure and lenient about content: a card that
// never ends, a line that is not "name:value", a CSV row with more fields
// than its header or a quote that is never closed is an error naming its
// line; properties and columns this store has no field for are skipped.
// An import is checked whole before anything is written, so a bad file
// adds nothing.

#include "people/Contacts.h"

#include <string>
#include <string_view>
#include <vector>

enum class eContactFormat { VCard, Csv };

// By the file's extension: ".vcf"/".vcard" vCard, ".csv" CSV; false otherwise.
bool ContactFormatOfFile(const std::string& path, eContactFormat& format);

// Parsers: false with error ("line 12: ...") when the text is not a valid
// file of the format; out holds the contacts in file order.
bool ParseVCards(std::string_view text, std::vector<cContact>& out, std::string& error);
bool ParseContactsCsv(std::string_view text, std::vector<cContact>& out, std::string& error);

// vCard 4.0 with CR LF line ends, lines folded at 75 octets.
std::string WriteVCards(const std::vector<cContact>& contacts);
// A header row, then one row per contact; fields quoted when they need it.
std::string WriteContactsCsv(const std::vector<cContact>& contacts);

// Reads file and adds its contacts to the group file groupPath. Refused
// whole, with error set, when the file cannot be read or parsed, when a
// contact has no name or a field the store cannot hold, or when a name is
// already in the group or twice in the file. added: how many were added.
bool ImportContacts(const std::string& file, const std::string& groupPath, int& added, std::string& error);
// Writes every contact of the group file to file (a new file replaces an
// old one only when complete).
bool ExportContacts(const std::string& groupPath, const std::string& file, int& written, std::string& error);
