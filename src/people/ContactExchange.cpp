/*
 * Converts contacts between group files and vCard or CSV text, with the file extension choosing
 * the format. On import, the text loses any UTF-8 byte order mark and passes through
 * UndeclaredToUtf8. It is then parsed into cContact records, each paired with the line its card or
 * row begins on, so every error can name a line. vCard text is unfolded into logical lines and
 * split into cProperty values. These collect in a cCardState until END:VCARD, when FinishCard
 * picks the e-mails and the name. CSV columns map to contact fields through the CsvColumns table.
 * ImportContacts writes only after every parsed contact passes its checks; export reads the group
 * and writes vCard 4.0 or CSV with the same table's headers plus Gender.
 */
#include "people/ContactExchange.h"

#include "base/Files.h"
#include "base/TextUtils.h"
#include "message/Charset.h"
#include "message/QuotedPrintable.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace {

std::string Lower(std::string_view s) { return ToLowerAscii(s); }

// Physical lines (CR LF, LF or CR) with their numbers, counted from 1.
struct cLine {
    size_t No;
    std::string Text;
};

// Example: "a\r\n\nb\rc" gives (1,"a"), (2,""), (3,"b"), (4,"c"). An empty line in the middle
// keeps an empty entry, but a final line break adds no empty last line, and empty text gives no
// lines.
std::vector<cLine> PhysicalLines(std::string_view text)
{
    std::vector<cLine> lines;
    size_t b = 0, no = 1;
    while (b < text.size()) {
        size_t e = text.find_first_of("\r\n", b);
        if (e == std::string_view::npos) {
            lines.push_back({no, std::string(text.substr(b))});
            break;
        }
        lines.push_back({no++, std::string(text.substr(b, e - b))});
        // A CR LF pair is one break; a lone CR or a lone LF is also one break each.
        b = e + (text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

std::string Utf8Text(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return UndeclaredToUtf8(text);
}

// Every field but the notes is one line of the group file: line breaks
// inside an address become ", ", other control characters blanks.
void Tidy(cContact& c)
{
    for (std::string* f : {&c.Name, &c.NickName, &c.Email, &c.SecondaryEmail, &c.HomePage, &c.HomeAddress,
                           &c.HomeStateOrProvince, &c.HomeCountry, &c.HomePhone, &c.HomeFax, &c.HomeMobile,
                           &c.WorkCompany, &c.WorkAddress, &c.WorkStateOrProvince, &c.WorkPhone, &c.WorkFax,
                           &c.workPager, &c.BirthDate, &c.Anniversary, &c.ICQNumber, &c.UseAccount, &c.UseSignature}) {
        std::string out;
        for (size_t i = 0; i < f->size(); ++i) {
            char ch = (*f)[i];
            if (ch == '\r' || ch == '\n') {
                // A CR LF pair yields one separator, so "1 Oak St\r\nTown" becomes "1 Oak St,
                // Town" rather than having two separators.
                if (ch == '\r' && i + 1 < f->size() && (*f)[i + 1] == '\n') ++i;
                out += ", ";
            } else {
                // Bytes 128 and above are kept because of the unsigned cast, so UTF-8 text passes
                // through; only tabs, other bytes below 32 and DEL become blanks.
                out += (unsigned char)ch < 32 || ch == 127 ? ' ' : ch;
            }
        }
        *f = std::string(TrimBlanks(out));
    }
    std::string notes;
    // Notes are not in the list above, so they keep their line breaks; only NUL bytes are
    // replaced.
    for (char ch : c.Notes) notes += ch == '\0' ? ' ' : ch;
    c.Notes = notes;
}

// ---- vCard ----

struct cProperty {
    std::string Name;                 // upper case, without its group
    std::set<std::string> Types;      // lower case, from TYPE= and bare parameters
    std::string Encoding, Charset;
    // 100 is the default so that an e-mail without PREF sorts after any with a smaller PREF in
    // FinishCard; equal values keep file order because that sort is stable.
    int Pref = 100;
    std::string Value;                // raw, still escaped
};

// "name;param;param:value" ("group." before the name is dropped); false
// when the line has no ":" outside quotes.
bool SplitProperty(const std::string& line, cProperty& p)
{
    // One pass splits at ';' and stops at the first ':' outside double quotes. Quote characters
    // are copied into the parts and removed from parameter values later. Example:
    // "item1.EMAIL;TYPE=home,pref:a@b" gives name EMAIL, types {home}, Pref 1 and value "a@b".
    size_t colon = std::string::npos;
    bool quoted = false;
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < line.size(); ++i) {
        char ch = line[i];
        if (ch == '"') quoted = !quoted;
        else if (!quoted && ch == ':') { colon = i; break; }
        else if (!quoted && ch == ';') { parts.emplace_back(); continue; }
        parts.back() += ch;
    }
    // A line such as ":value" has an empty name and is refused like a line without a colon.
    if (colon == std::string::npos || parts[0].empty()) return false;
    std::string name = parts[0];
    if (size_t dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
    p.Name = ToUpperAscii(name);
    p.Value = line.substr(colon + 1);
    for (size_t i = 1; i < parts.size(); ++i) {
        std::string par = parts[i];
        size_t eq = par.find('=');
        // A parameter without '=' is taken as a type, so 2.1 lines such as "TEL;WORK;FAX:123" give
        // the types {work, fax}.
        std::string key = Lower(eq == std::string::npos ? std::string("type") : par.substr(0, eq));
        std::string val = eq == std::string::npos ? par : par.substr(eq + 1);
        val.erase(std::remove(val.begin(), val.end(), '"'), val.end());
        if (key == "type") {
            size_t b = 0;
            // The "<=" lets an empty value run once and produce nothing; empty pieces between
            // commas are skipped below.
            while (b <= val.size()) {
                size_t e = val.find(',', b);
                std::string t = Lower(TrimBlanks(val.substr(b, e == std::string::npos ? std::string::npos : e - b)));
                if (t == "pref") p.Pref = 1;  // 3.0 writes preference as a type
                else if (t == "quoted-printable") p.Encoding = t;  // 2.1 writes it bare
                else if (!t.empty()) p.Types.insert(t);
                if (e == std::string::npos) break;
                b = e + 1;
            }
        } else if (key == "pref") {
            int n = 0;
            // A PREF that ParseInt rejects leaves Pref as it was.
            if (ParseInt(val, n)) p.Pref = n;
        } else if (key == "encoding") {
            p.Encoding = Lower(val);
        } else if (key == "charset") {
            p.Charset = val;
        }
    }
    return true;
}

std::string Unescape(std::string_view v)
{
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // A backslash followed by n or N gives a line break, and any other escaped character
        // stands for itself, so "\," gives ",". A lone backslash at the end stays.
        if (v[i] == '\\' && i + 1 < v.size()) {
            char n = v[++i];
            out += n == 'n' || n == 'N' ? '\n' : n;
        } else {
            out += v[i];
        }
    }
    return out;
}

// The components of a structured value (N, ADR, ORG, GENDER), unescaped.
std::vector<std::string> Components(std::string_view v)
{
    // Escaped pairs are copied with their backslash so an escaped ';' does not split; Unescape
    // runs afterwards. Example: "Doe;John\;Jr;;Dr." gives ["Doe", "John;Jr", "", "Dr."].
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            parts.back() += v[i];
            parts.back() += v[++i];
        } else if (v[i] == ';') {
            parts.emplace_back();
        } else {
            parts.back() += v[i];
        }
    }
    for (auto& p : parts) p = Unescape(p);
    return parts;
}

// The first item of a comma-separated value (NICKNAME), unescaped.
std::string FirstListItem(std::string_view v)
{
    size_t i = 0;
    // Skipping the escaped character keeps "\," from ending the item; min guards the index running
    // past the end after a final backslash. Example: "Bob\, Jr,Bobby" gives "Bob, Jr".
    for (; i < v.size() && v[i] != ','; ++i)
        if (v[i] == '\\') ++i;
    return Unescape(v.substr(0, std::min(i, v.size())));
}

std::string JoinNonEmpty(const std::vector<std::string>& parts, std::string_view sep)
{
    std::string out;
    for (const auto& p : parts)
        if (!TrimBlanks(p).empty()) out += (out.empty() ? "" : std::string(sep)) + std::string(TrimBlanks(p));
    return out;
}

// One card being read; FN and N are held apart because FinishCard chooses the name only once every
// property is seen.
struct cCardState {
    cContact C;
    size_t BeginLine = 0;
    std::string FormattedName, StructuredName;
    std::vector<std::pair<int, std::string>> Emails;  // (pref, address)
};

void ApplyProperty(cCardState& s, const cProperty& p)
{
    std::string value = p.Value;
    // Quoted-printable is decoded before the charset is applied; base64 properties are dropped
    // whole.
    if (p.Encoding == "quoted-printable") value = DecodeQuotedPrintable(value, false);
    else if (p.Encoding == "b" || p.Encoding == "base64") return;  // pictures and keys
    if (!p.Charset.empty()) value = DeclaredToUtf8(value, p.Charset);
    cContact& c = s.C;
    const auto& t = p.Types;
    // For most fields the first value wins, so a second home TEL is ignored. FN, N, GENDER and the
    // X-QUILLMOOR properties overwrite instead (last wins), and NOTE values are joined with line
    // breaks.
    auto set = [](std::string& field, const std::string& v) {
        if (field.empty()) field = v;
    };
    if (p.Name == "FN") {
        s.FormattedName = Unescape(value);
    } else if (p.Name == "N") {
        auto n = Components(value);  // family; given; additional; prefixes; suffixes
        n.resize(5);
        // The name is written as prefixes, given, additional, family, suffixes. Example:
        // "Doe;John;Q;Dr.;Jr." gives "Dr. John Q Doe Jr.". The resize keeps short values from
        // indexing past the end.
        s.StructuredName = JoinNonEmpty({n[3], n[1], n[2], n[0], n[4]}, " ");
    } else if (p.Name == "NICKNAME") {
        set(c.NickName, FirstListItem(value));
    } else if (p.Name == "EMAIL") {
        s.Emails.push_back({p.Pref, Unescape(value)});
    } else if (p.Name == "URL") {
        set(c.HomePage, Unescape(value));
    } else if (p.Name == "TEL") {
        std::string v = Unescape(value);
        // A "tel:" URI loses its scheme, so "tel:+1-555" is stored as "+1-555".
        if (v.starts_with("tel:")) v = v.substr(4);
        // Fax is checked before pager, and pager before cell. "work" only chooses between work and
        // home for fax and voice numbers; pagers always go to workPager and cell numbers to
        // HomeMobile.
        bool work = t.count("work");
        if (t.count("fax")) set(work ? c.WorkFax : c.HomeFax, v);
        else if (t.count("pager")) set(c.workPager, v);
        else if (t.count("cell")) set(c.HomeMobile, v);
        else set(work ? c.WorkPhone : c.HomePhone, v);
    } else if (p.Name == "ADR") {
        auto a = Components(value);  // po box; extended; street; locality; region; code; country
        a.resize(7);
        // The region component goes to the state field and never into the address, and a work
        // country is dropped. Example: "PO 1;;5 Oak St;Town;ST;12345;Land" with home type gives
        // "PO 1, 5 Oak St, Town, 12345", state "ST" and country "Land".
        std::string address = JoinNonEmpty({a[0], a[1], a[2], a[3], a[5]}, ", ");
        if (t.count("work")) {
            set(c.WorkAddress, address);
            set(c.WorkStateOrProvince, a[4]);
        } else {
            set(c.HomeAddress, address);
            set(c.HomeStateOrProvince, a[4]);
            set(c.HomeCountry, a[6]);
        }
    } else if (p.Name == "ORG") {
        set(c.WorkCompany, Components(value)[0]);
    } else if (p.Name == "BDAY") {
        set(c.BirthDate, Unescape(value));
    } else if (p.Name == "ANNIVERSARY") {
        set(c.Anniversary, Unescape(value));
    } else if (p.Name == "GENDER") {
        std::string g = ToUpperAscii(Components(value)[0]);
        // Only the first component counts: "M" gives 1, "F" gives 2, and anything else, such as
        // "O", gives 0.
        c.Gender = g == "M" ? 1 : g == "F" ? 2 : 0;
    } else if (p.Name == "NOTE") {
        c.Notes += (c.Notes.empty() ? "" : "\n") + Unescape(value);
    } else if (p.Name == "IMPP" && StartsWithNoCase(value, "icq:")) {
        set(c.ICQNumber, Unescape(value.substr(4)));
    } else if (p.Name == "X-ICQ") {
        set(c.ICQNumber, Unescape(value));
    } else if (p.Name == "X-QUILLMOOR-ACCOUNT") {
        c.UseAccount = Unescape(value);
    } else if (p.Name == "X-QUILLMOOR-SIGNATURE") {
        c.UseSignature = Unescape(value);
    } else if (p.Name == "X-QUILLMOOR-CONTACT-PANE") {
        // Any value other than exactly "0" shows the contact.
        c.ShowOnContactPane = value != "0";
    }
}

bool FinishCard(cCardState& s, std::string& error)
{
    cContact& c = s.C;
    // The e-mails are sorted by PREF, lowest first, and the first two become Email and
    // SecondaryEmail; any further addresses are dropped. Example: "EMAIL:a" then "EMAIL;PREF=1:b"
    // gives b as the primary address and a as the secondary one.
    std::stable_sort(s.Emails.begin(), s.Emails.end(), [](auto& a, auto& b) { return a.first < b.first; });
    if (s.Emails.size() > 0) c.Email = s.Emails[0].second;
    if (s.Emails.size() > 1) c.SecondaryEmail = s.Emails[1].second;
    // The name falls back from FN to N to the nickname to the primary e-mail.
    c.Name = !s.FormattedName.empty() ? s.FormattedName : !s.StructuredName.empty() ? s.StructuredName
             : !c.NickName.empty()    ? c.NickName : c.Email;
    // Tidy runs before the check, so a name made only of blanks or control characters counts as
    // empty.
    Tidy(c);
    if (c.Name.empty()) {
        error = "line " + std::to_string(s.BeginLine) + ": the card begun here has no name (FN, N) and no e-mail address";
        return false;
    }
    return true;
}

// ---- CSV ----

std::string ColumnKey(std::string_view header)
{
    std::string key;
    for (char ch : header)
        if (std::isalnum((unsigned char)ch)) key += (char)std::tolower((unsigned char)ch);
    return key;
}

struct cCsvColumn {
    const char* Header;  // as written
    std::string cContact::*Field;
    // The lookup tries aliases against ColumnKey results, so each alias must be written in lower
    // case letters and digits only.
    std::vector<const char*> Aliases;  // column keys other programs use
};

const std::vector<cCsvColumn>& CsvColumns()
{
    // Table order is the order of columns written and the priority when a header matches two
    // entries. ParseContactsCsvAt relies on Name being at index 0 and E-mail at index 2. Each
    // Header's ColumnKey is one of its own aliases, so written files read back column for column.
    static const std::vector<cCsvColumn> cols = {
        {"Name", &cContact::Name, {"name", "displayname", "fullname"}},
        {"Nickname", &cContact::NickName, {"nickname"}},
        {"E-mail", &cContact::Email, {"email", "emailaddress", "primaryemail", "email1", "email1address", "emailaddress1"}},
        {"Secondary e-mail", &cContact::SecondaryEmail,
         {"secondaryemail", "email2", "email2address", "emailaddress2", "secondemail"}},
        {"Home page", &cContact::HomePage, {"homepage", "webpage", "website", "url", "webpage1", "personalwebpage"}},
        {"Home address", &cContact::HomeAddress, {"homeaddress", "homestreet"}},
        {"Home state or province", &cContact::HomeStateOrProvince, {"homestateorprovince", "homestate", "homeregion"}},
        {"Home country", &cContact::HomeCountry, {"homecountry", "homecountryregion"}},
        {"Home phone", &cContact::HomePhone, {"homephone", "phone", "telephone"}},
        {"Home fax", &cContact::HomeFax, {"homefax"}},
        {"Mobile phone", &cContact::HomeMobile, {"mobilephone", "mobile", "cellphone", "cell"}},
        {"Company", &cContact::WorkCompany, {"company", "organization", "organisation"}},
        {"Work address", &cContact::WorkAddress, {"workaddress", "businessstreet", "businessaddress"}},
        {"Work state or province", &cContact::WorkStateOrProvince, {"workstateorprovince", "workstate", "businessstate"}},
        {"Work phone", &cContact::WorkPhone, {"workphone", "businessphone"}},
        {"Work fax", &cContact::WorkFax, {"workfax", "businessfax"}},
        {"Pager", &cContact::workPager, {"pager"}},
        {"Birthday", &cContact::BirthDate, {"birthday", "birthdate"}},
        {"Anniversary", &cContact::Anniversary, {"anniversary"}},
        {"ICQ", &cContact::ICQNumber, {"icq", "icqnumber"}},
        {"Notes", &cContact::Notes, {"notes", "note"}},
    };
    return cols;
}

// One record of the file: its fields and the line it begins on. False with
// error for a quote that is never closed or text after a closing quote.
bool ReadCsvRecord(std::string_view text, size_t& at, size_t& line, char delim, std::vector<std::string>& fields,
                   size_t& startLine, std::string& error)
{
    // Starting from one empty field means an empty line is read as a single empty field, and the
    // caller skips such lines.
    fields.assign(1, std::string());
    startLine = line;
    bool quoted = false, wasQuoted = false;
    size_t quoteLine = line;
    while (at < text.size()) {
        char ch = text[at];
        if (quoted) {
            if (ch == '"') {
                // Inside quotes, a doubled quote stands for one quote character.
                if (at + 1 < text.size() && text[at + 1] == '"') {
                    fields.back() += '"';
                    at += 2;
                    continue;
                }
                quoted = false;
                ++at;
                continue;
            }
            // Line breaks inside quotes stay in the field but still advance the line count; a CR
            // LF pair is counted once, at its LF.
            if (ch == '\n' || (ch == '\r' && !(at + 1 < text.size() && text[at + 1] == '\n'))) ++line;
            fields.back() += ch;
            ++at;
            continue;
        }
        if (ch == delim) {
            fields.emplace_back();
            wasQuoted = false;
            ++at;
        } else if (ch == '\r' || ch == '\n') {
            // The record's line break is consumed, so the next call starts on the following line.
            at += ch == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
            ++line;
            return true;
        } else if (ch == '"' && fields.back().empty() && !wasQuoted) {
            quoted = wasQuoted = true;
            quoteLine = line;
            ++at;
        } else if (wasQuoted) {
            error = "line " + std::to_string(line) + ": text after the closing quote of a field";
            return false;
        } else {
            fields.back() += ch;
            ++at;
        }
    }
    // Text that ends without a final line break still closes the record, unless a quoted field is
    // still open.
    if (quoted) {
        error = "line " + std::to_string(quoteLine) + ": the quoted field begun here is never closed";
        return false;
    }
    return true;
}

std::string CsvField(const std::string& v)
{
    // Semicolons are quoted too, because the reader takes ';' as the delimiter when the first line
    // has no comma. Leading or trailing blanks also force quotes. Example: `Say "hi"` is written
    // as `"Say ""hi"""`.
    if (v.find_first_of(",;\"\r\n") == std::string::npos && TrimBlanks(v).size() == v.size()) return v;
    std::string out = "\"";
    for (char ch : v) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return out + "\"";
}

// ---- vCard writing ----

std::string Escape(std::string_view v)
{
    // A CR is dropped and an LF becomes "\n", so a CR LF in notes reads back as one line break.
    std::string out;
    for (char ch : v) {
        if (ch == '\\' || ch == ',' || ch == ';') out += '\\', out += ch;
        else if (ch == '\n') out += "\\n";
        else if (ch != '\r') out += ch;
    }
    return out;
}

// Folds a content line at 75 octets without cutting a UTF-8 sequence.
void AppendFolded(std::string& out, const std::string& line)
{
    size_t b = 0, width = 75;
    // The first piece is at most 75 bytes and later ones 74 plus the leading blank. Example: a
    // 200-byte ASCII line is split 75, 74 and 51. The cut backs off over UTF-8 continuation bytes,
    // and "b + 1" keeps each piece at least one byte long so the loop always advances.
    while (line.size() - b > width) {
        size_t cut = b + width;
        while (cut > b + 1 && ((unsigned char)line[cut] & 0xC0) == 0x80) --cut;
        out.append(line, b, cut - b);
        out += "\r\n ";
        b = cut;
        width = 74;  // the blank that begins a continuation counts
    }
    out.append(line, b, std::string::npos);
    out += "\r\n";
}

}  // namespace

bool ContactFormatOfFile(const std::string& path, eContactFormat& format)
{
    // The extension is compared in lower case, so ".VCF" also counts as vCard.
    std::string ext = Lower(ExtractFileExt(path));
    if (ext == ".vcf" || ext == ".vcard") format = eContactFormat::VCard;
    else if (ext == ".csv") format = eContactFormat::Csv;
    else return false;
    return true;
}

bool ParseVCardsAt(std::string_view raw, std::vector<cContact>& out, std::vector<size_t>& lines, std::string& error)
{
    std::string text = Utf8Text(raw);
    auto physical = PhysicalLines(text);
    // Unfolding: a line that begins with a blank or a tab continues the one
    // before. A 2.1 quoted-printable value continues after a final "=".
    std::vector<cLine> logical;
    for (auto& l : physical) {
        // Exactly one leading blank or tab is removed, so "EMAIL:ab" followed by " c" gives
        // "EMAIL:abc".
        if (!l.Text.empty() && (l.Text[0] == ' ' || l.Text[0] == '\t')) {
            if (logical.empty()) {
                error = "line " + std::to_string(l.No) + ": a continuation line with no line before it";
                return false;
            }
            logical.back().Text += l.Text.substr(1);
            continue;
        }
        // A 2.1 soft line break keeps its CR LF so quoted-printable decoding can remove it. The
        // ':' test keeps a line that merely ends in "=" before its value from joining the next
        // line.
        if (!logical.empty() && logical.back().Text.ends_with('=') &&
            Lower(logical.back().Text).find("quoted-printable") != std::string::npos &&
            logical.back().Text.find(':') != std::string::npos) {
            logical.back().Text += "\r\n" + l.Text;
            continue;
        }
        // Each logical line keeps the number of its first physical line, so errors point to where
        // the property begins.
        logical.push_back(l);
    }
    // After a failure, out keeps the cards finished before the error.
    out.clear();
    lines.clear();
    bool inCard = false;
    cCardState card;
    for (const auto& l : logical) {
        if (TrimBlanks(l.Text).empty()) continue;
        cProperty p;
        if (!SplitProperty(l.Text, p)) {
            error = "line " + std::to_string(l.No) + ": expected a property written as NAME:value";
            return false;
        }
        // BEGIN and END values are compared after trimming and in upper case, so "begin:vcard " is
        // accepted.
        std::string value = ToUpperAscii(TrimBlanks(p.Value));
        if (p.Name == "BEGIN" && value == "VCARD") {
            if (inCard) {
                error = "line " + std::to_string(l.No) + ": a new card begins before the card of line " +
                        std::to_string(card.BeginLine) + " ended";
                return false;
            }
            inCard = true;
            // Resetting the state keeps fields and e-mails of the previous card from carrying
            // over.
            card = cCardState();
            card.BeginLine = l.No;
        } else if (p.Name == "END" && value == "VCARD") {
            if (!inCard) {
                error = "line " + std::to_string(l.No) + ": END:VCARD without BEGIN:VCARD";
                return false;
            }
            if (!FinishCard(card, error)) return false;
            out.push_back(card.C);
            lines.push_back(card.BeginLine);
            inCard = false;
        } else if (!inCard) {
            error = "line " + std::to_string(l.No) + ": '" + p.Name + "' outside BEGIN:VCARD ... END:VCARD";
            return false;
        } else {
            ApplyProperty(card, p);
        }
    }
    if (inCard) {
        error = "line " + std::to_string(card.BeginLine) + ": the card begun here has no END:VCARD";
        return false;
    }
    return true;
}

bool ParseVCards(std::string_view text, std::vector<cContact>& out, std::string& error)
{
    std::vector<size_t> lines;
    return ParseVCardsAt(text, out, lines, error);
}

bool ParseContactsCsvAt(std::string_view raw, std::vector<cContact>& out, std::vector<size_t>& lines, std::string& error)
{
    std::string text = Utf8Text(raw);
    out.clear();
    lines.clear();
    size_t at = 0, line = 1, start = 0;
    // The delimiter is ';' only when the first physical line has a ';' and no ','. Example:
    // "Name;E-mail" gives ';' and "Name,E-mail;x" gives ','.
    std::string firstLine = text.substr(0, text.find_first_of("\r\n"));
    char delim = firstLine.find(',') == std::string::npos && firstLine.find(';') != std::string::npos ? ';' : ',';
    std::vector<std::string> header, fields;
    if (!ReadCsvRecord(text, at, line, delim, header, start, error)) return false;
    // Which contact field each column fills (-1: none).
    const auto& cols = CsvColumns();
    std::vector<int> map(header.size(), -1);
    int first = -1, last = -1, middle = -1, gender = -1;
    bool named = false;
    for (size_t i = 0; i < header.size(); ++i) {
        std::string key = ColumnKey(header[i]);
        // The first table entry with a matching alias wins; name parts and gender are looked for
        // separately because no table field holds them.
        for (size_t k = 0; k < cols.size() && map[i] < 0; ++k)
            for (const char* a : cols[k].Aliases)
                if (key == a) map[i] = (int)k;
        if (key == "firstname" || key == "givenname") first = (int)i;
        if (key == "lastname" || key == "familyname" || key == "surname") last = (int)i;
        if (key == "middlename") middle = (int)i;
        if (key == "gender") gender = (int)i;
        // A middle-name column alone does not make the file usable; a column for the full name,
        // the e-mail or the first or last name is needed.
        named = named || map[i] == 0 || map[i] == 2 || first >= 0 || last >= 0;
    }
    if (!named) {
        error = "line 1: the header row names no column for the name or the e-mail address";
        return false;
    }
    while (at < text.size()) {
        if (!ReadCsvRecord(text, at, line, delim, fields, start, error)) return false;
        // Rows that are empty or blank are skipped without error.
        if (fields.size() == 1 && TrimBlanks(fields[0]).empty()) continue;
        if (fields.size() > header.size()) {
            error = "line " + std::to_string(start) + ": " + std::to_string(fields.size()) + " fields, but the header row has " +
                    std::to_string(header.size());
            return false;
        }
        // Short rows are padded with empty fields; only rows longer than the header are refused.
        fields.resize(header.size());
        cContact c;
        for (size_t i = 0; i < fields.size(); ++i)
            if (map[i] >= 0 && (c.*(cols[(size_t)map[i]].Field)).empty()) c.*(cols[(size_t)map[i]].Field) = fields[i];
        // The name is joined as first, middle, last whatever the column order. Example: "Ann", "",
        // "Lee" gives "Ann Lee".
        if (c.Name.empty())
            c.Name = JoinNonEmpty({first >= 0 ? fields[(size_t)first] : "", middle >= 0 ? fields[(size_t)middle] : "",
                                   last >= 0 ? fields[(size_t)last] : ""},
                                  " ");
        if (c.Name.empty()) c.Name = !c.NickName.empty() ? c.NickName : c.Email;
        if (gender >= 0) {
            std::string g = Lower(TrimBlanks(fields[(size_t)gender]));
            // The gender is matched in lower case after trimming: m or male gives 1, f or female
            // gives 2, and anything else gives 0.
            c.Gender = g == "m" || g == "male" ? 1 : g == "f" || g == "female" ? 2 : 0;
        }
        Tidy(c);
        if (c.Name.empty()) {
            error = "line " + std::to_string(start) + ": the row has no name and no e-mail address";
            return false;
        }
        out.push_back(c);
        lines.push_back(start);
    }
    return true;
}

bool ParseContactsCsv(std::string_view text, std::vector<cContact>& out, std::string& error)
{
    std::vector<size_t> lines;
    return ParseContactsCsvAt(text, out, lines, error);
}

std::string WriteVCards(const std::vector<cContact>& contacts)
{
    std::string out;
    for (const auto& c : contacts) {
        // Empty values write no line. escape is false where the caller has already escaped
        // components joined by ';', so those separators stay literal.
        auto prop = [&](const std::string& name, const std::string& value, bool escape = true) {
            if (!value.empty()) AppendFolded(out, name + ":" + (escape ? Escape(value) : value));
        };
        out += "BEGIN:VCARD\r\nVERSION:4.0\r\n";
        prop("FN", c.Name);
        prop("NICKNAME", c.NickName);
        // PREF=1 keeps the primary address first when the card is read back, because a line
        // without PREF sorts at 100.
        prop("EMAIL;PREF=1", c.Email);
        prop("EMAIL", c.SecondaryEmail);
        prop("URL", c.HomePage);
        // The TYPE lists are chosen so ApplyProperty sends each number back to the same field on
        // reading.
        prop("TEL;TYPE=home,voice", c.HomePhone);
        prop("TEL;TYPE=home,fax", c.HomeFax);
        prop("TEL;TYPE=cell", c.HomeMobile);
        prop("TEL;TYPE=work,voice", c.WorkPhone);
        prop("TEL;TYPE=work,fax", c.WorkFax);
        prop("TEL;TYPE=pager", c.workPager);
        if (!c.HomeAddress.empty() || !c.HomeStateOrProvince.empty() || !c.HomeCountry.empty())
            prop("ADR;TYPE=home", ";;" + Escape(c.HomeAddress) + ";;" + Escape(c.HomeStateOrProvince) + ";;" + Escape(c.HomeCountry), false);
        if (!c.WorkAddress.empty() || !c.WorkStateOrProvince.empty())
            prop("ADR;TYPE=work", ";;" + Escape(c.WorkAddress) + ";;" + Escape(c.WorkStateOrProvince) + ";;", false);
        prop("ORG", c.WorkCompany);
        prop("BDAY", c.BirthDate);
        prop("ANNIVERSARY", c.Anniversary);
        if (c.Gender == 1 || c.Gender == 2) prop("GENDER", c.Gender == 1 ? "M" : "F");
        // IMPP with the "icq:" scheme is read back by the IMPP branch of ApplyProperty.
        prop("IMPP", c.ICQNumber.empty() ? "" : "icq:" + Escape(c.ICQNumber), false);
        prop("NOTE", c.Notes);
        prop("X-QUILLMOOR-ACCOUNT", c.UseAccount);
        prop("X-QUILLMOOR-SIGNATURE", c.UseSignature);
        // The line is written only when the contact is hidden from the pane; a card without it
        // leaves the field at cContact's default when read.
        if (!c.ShowOnContactPane) prop("X-QUILLMOOR-CONTACT-PANE", "0");
        out += "END:VCARD\r\n";
    }
    return out;
}

std::string WriteContactsCsv(const std::vector<cContact>& contacts)
{
    const auto& cols = CsvColumns();
    std::string out;
    // Every row has the table's columns plus Gender, and male or female is written in words that
    // the reader maps back.
    for (size_t k = 0; k < cols.size(); ++k) out += (k ? "," : "") + CsvField(cols[k].Header);
    out += ",Gender\r\n";
    for (const auto& c : contacts) {
        for (size_t k = 0; k < cols.size(); ++k) out += (k ? "," : "") + CsvField(c.*(cols[k].Field));
        out += std::string(",") + (c.Gender == 1 ? "male" : c.Gender == 2 ? "female" : "") + "\r\n";
    }
    return out;
}

bool ImportContacts(const std::string& file, const std::string& groupPath, int& added, std::string& error)
{
    // added stays 0 on every failure, because it is set only after the write succeeds.
    added = 0;
    eContactFormat format;
    if (!ContactFormatOfFile(file, format)) {
        error = "'" + file + "' is neither a vCard (.vcf) nor a CSV (.csv) file";
        return false;
    }
    std::string text;
    if (!ReadWholeFile(file, text)) {
        error = "could not read '" + file + "'";
        return false;
    }
    std::vector<cContact> contacts;
    std::vector<size_t> lines;
    bool ok = format == eContactFormat::VCard ? ParseVCardsAt(text, contacts, lines, error)
                                              : ParseContactsCsvAt(text, contacts, lines, error);
    if (!ok) {
        // Parse errors already start with "line N", so the file name in front completes the
        // location.
        error = ExtractFileName(file) + ", " + error;
        return false;
    }
    std::vector<std::string> names = ContactNames(groupPath);
    for (size_t i = 0; i < contacts.size(); ++i) {
        const cContact& c = contacts[i];
        std::string where = ExtractFileName(file) + ", line " + std::to_string(lines[i]) + ": ";
        if (std::string problem = ContactProblem(c); !problem.empty()) {
            error = where + "the contact '" + c.Name + "' cannot be stored: " + problem;
            return false;
        }
        // Names are compared case-insensitively against the group and against contacts earlier in
        // the file. One failure stops the import before anything is written.
        for (const auto& n : names)
            if (EqualsNoCase(n, c.Name)) {
                error = where + "a contact named '" + n + "' is already in the group or earlier in the file";
                return false;
            }
        names.push_back(c.Name);
    }
    // The checked contacts are all passed to WriteContacts in one call.
    if (!WriteContacts(groupPath, contacts)) {
        error = "could not write the group file '" + groupPath + "'";
        return false;
    }
    added = (int)contacts.size();
    return true;
}

bool ExportContacts(const std::string& groupPath, const std::string& file, int& written, std::string& error)
{
    written = 0;
    eContactFormat format;
    if (!ContactFormatOfFile(file, format)) {
        error = "'" + file + "' is neither a vCard (.vcf) nor a CSV (.csv) file";
        return false;
    }
    std::vector<cContact> contacts;
    // Contacts are exported in the order ContactNames gives.
    for (const auto& name : ContactNames(groupPath)) {
        cContact c;
        ReadContactFromFile(groupPath, name, false, c);
        contacts.push_back(std::move(c));
    }
    std::string text = format == eContactFormat::VCard ? WriteVCards(contacts) : WriteContactsCsv(contacts);
    if (!WriteFileAtomically(file, text, true)) {
        error = "could not write '" + file + "'";
        return false;
    }
    // written is set only after the file has been written, so it stays 0 on failure.
    written = (int)contacts.size();
    return true;
}
