/*
 * Finds Hunspell dictionaries as .aff/.dic pairs in a list of folders and loads the chosen ones.
 * It splits UTF-8 lines into candidate words and reports each word that no loaded dictionary
 * accepts. Dictionaries whose encoding is not UTF-8 get each word converted to Latin-1 on the way
 * in, and their suggestions converted back on the way out. The active list is kept under one ini
 * key, and ignored words and quoted lines are never reported.
 */
#include "platform/SpellChecker.h"

#include "base/Files.h"
#include "base/IniFile.h"
#include "base/TextUtils.h"

#include <hunspell.hxx>

#include <algorithm>
#include <cstdlib>

namespace {

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Every byte of 0x80 or more counts as a word byte, so all bytes of a multibyte UTF-8 character
// stay inside one word.
bool IsWordByte(unsigned char c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c >= 0x80; }

// Dictionaries in ISO 8859-1 take words converted to it; a word that has no
// form there is not checked.
bool Utf8ToLatin1(std::string_view in, std::string& out)
{
    // Only lead bytes C2 and C3 are accepted, which covers U+0080 to U+00FF. For example, "é" is
    // C3 A9 and becomes ((0xC3 & 3) << 6) | (0xA9 & 0x3F) = 0xE9. A lead byte at the very end of
    // the input returns false.
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        unsigned char c = in[i];
        if (c < 0x80) out += (char)c;
        else if ((c == 0xC2 || c == 0xC3) && i + 1 < in.size()) out += (char)(((c & 0x03) << 6) | (in[++i] & 0x3F));
        else return false;
    }
    return true;
}

std::string Latin1ToUtf8(std::string_view in)
{
    std::string out;
    for (unsigned char c : in) {
        if (c < 0x80) out += (char)c;
        else {
            // A byte of 0x80 or more becomes two bytes; for example, 0xE9 becomes C3 A9.
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<std::string> SplitAt(std::string_view text, char sep)
{
    std::vector<std::string> out;
    size_t b = 0;
    // The condition b <= size makes empty text give one empty piece and a trailing separator give
    // a trailing empty piece; for example, "a,,b" gives "a", "", "b".
    while (b <= text.size()) {
        size_t e = text.find(sep, b);
        if (e == std::string_view::npos) e = text.size();
        out.emplace_back(text.substr(b, e - b));
        b = e + 1;
    }
    return out;
}

}  // namespace

// Utf8 decides whether words go to Speller as they are or converted to Latin-1 first.
struct cSpellChecker::cLoaded {
    std::string Name;
    std::unique_ptr<Hunspell> Speller;
    bool Utf8 = true;
};

std::vector<std::string> DefaultDictionaryFolders()
{
    std::vector<std::string> out;
    // DICPATH entries are searched first and empty entries are dropped, so "::/x" adds only "/x/".
    if (const char* env = std::getenv("DICPATH"))
        for (const auto& f : SplitAt(env, ':'))
            if (!f.empty()) out.push_back(IncludeTrailingSlash(f));
    out.push_back("/usr/share/hunspell/");
    out.push_back("/usr/share/myspell/dicts/");
    return out;
}

std::vector<cDictionaryInfo> FindDictionaries(const std::vector<std::string>& folders)
{
    std::vector<cDictionaryInfo> out;
    for (const auto& folder : folders) {
        std::vector<std::string> names;
        for (const auto& e : ListDirectory(folder))
            if (!e.IsDir && ExtractFileExt(e.Name) == ".dic") names.push_back(ChangeFileExt(e.Name, ""));
        // Names within one folder are taken in sorted order.
        std::sort(names.begin(), names.end());
        for (const auto& n : names) {
            const std::string base = IncludeTrailingSlash(folder) + n;
            // A .dic file with no matching .aff file is skipped.
            if (!FileExists(base + ".aff")) continue;
            // The first folder that has a name wins, so a later folder's dictionary with the same
            // name is ignored.
            if (std::any_of(out.begin(), out.end(), [&](const cDictionaryInfo& d) { return d.Name == n; })) continue;
            out.push_back({n, base + ".aff", base + ".dic"});
        }
    }
    return out;
}

std::vector<cWordSpan> SpellWords(std::string_view line)
{
    std::vector<cWordSpan> out;
    size_t i = 0;
    while (i < line.size()) {
        // Bytes between words, such as blanks and punctuation, are stepped over one at a time.
        if (!IsWordByte((unsigned char)line[i])) {
            ++i;
            continue;
        }
        size_t b = i;
        bool digit = false;
        while (i < line.size()) {
            unsigned char c = line[i];
            if (IsWordByte(c)) {
                // Any digit marks the whole run, so "mp3" is never reported.
                digit |= c >= '0' && c <= '9';
                ++i;
            } else if (c == '\'' && i + 1 < line.size() && IsWordByte((unsigned char)line[i + 1]) && i > b) {
                ++i;
            } else {
                break;
            }
        }
        // Addresses, links and file names are not words of a language.
        bool technical = (b > 0 && (line[b - 1] == '@' || line[b - 1] == '/' || line[b - 1] == '.' ||
                                    line[b - 1] == '_')) ||
                         (i < line.size() && (line[i] == '@' || line[i] == '/' || line[i] == '_' ||
                                              (line[i] == '.' && i + 1 < line.size() && IsWordByte((unsigned char)line[i + 1])) ||
                                              line.substr(i, 3) == "://"));
        // In "readme.txt", "readme" is followed by a dot and a word byte, and "txt" follows a dot,
        // so both are skipped; "end." followed by a blank is still checked.
        if (!digit && !technical) out.push_back({b, i - b});
    }
    return out;
}

// Dictionaries are found only here, so Available stays fixed for the checker's life.
cSpellChecker::cSpellChecker(std::vector<std::string> folders) : available_(FindDictionaries(folders)) {}

cSpellChecker::~cSpellChecker() = default;

void cSpellChecker::SetActive(const std::vector<std::string>& names)
{
    // Clearing first makes the call replace the active set; names keep their given order and
    // repeated names load once.
    loaded_.clear();
    for (const auto& n : names) {
        auto it = std::find_if(available_.begin(), available_.end(), [&](const cDictionaryInfo& d) { return d.Name == n; });
        if (it == available_.end()) continue;
        if (std::any_of(loaded_.begin(), loaded_.end(), [&](const auto& l) { return l->Name == n; })) continue;
        auto l = std::make_unique<cLoaded>();
        l->Name = n;
        l->Speller = std::make_unique<Hunspell>(it->AffPath.c_str(), it->DicPath.c_str());
        // Any encoding other than "utf-8", compared without regard to case, is treated as Latin-1.
        l->Utf8 = ToLowerAscii(l->Speller->get_dict_encoding()) == "utf-8";
        loaded_.push_back(std::move(l));
    }
}

std::vector<std::string> cSpellChecker::Active() const
{
    std::vector<std::string> out;
    for (const auto& l : loaded_) out.push_back(l->Name);
    return out;
}

void cSpellChecker::LoadSettings(const std::string& iniPath)
{
    cIniFile ini(iniPath);
    std::vector<std::string> names;
    // A missing key reads as an empty string, which gives no names and so leaves no dictionary
    // active.
    for (const auto& n : SplitAt(ini.ReadString("Dictionaries", "Active", ""), ',')) {
        std::string t(TrimBlanks(n));
        if (!t.empty()) names.push_back(t);
    }
    SetActive(names);
}

bool cSpellChecker::SaveSettings(const std::string& iniPath) const
{
    cIniFile ini(iniPath);
    std::string list;
    // The names are joined with commas and no blanks, in the same form LoadSettings reads back.
    for (const auto& n : Active()) list += (list.empty() ? "" : ",") + n;
    return ini.WriteString("Dictionaries", "Active", list);
}

bool cSpellChecker::IsQuoted(std::string_view line) const
{
    // Both marker and line are trimmed, so the default "> " also matches "  >text"; a blank marker
    // turns quoting off.
    std::string marker(TrimBlanks(quoteMarker_));
    if (marker.empty()) return false;
    return StartsWith(TrimBlanks(line), marker);
}

bool cSpellChecker::Check(std::string_view word) const
{
    // Ignored words match byte for byte, case included.
    if (loaded_.empty() || ignored_.count(std::string(word))) return true;
    for (const auto& l : loaded_) {
        if (l->Utf8) {
            if (l->Speller->spell(std::string(word))) return true;
        } else {
            std::string latin;
            // A word with no Latin-1 form counts as right for that dictionary, so a Latin-1
            // dictionary never reports it.
            if (!Utf8ToLatin1(word, latin) || l->Speller->spell(latin)) return true;
        }
    }
    return false;
}

std::vector<std::string> cSpellChecker::Suggest(std::string_view word) const
{
    std::vector<std::string> out;
    for (const auto& l : loaded_) {
        std::string w(word);
        // Dictionaries that cannot represent the word add no suggestions.
        if (!l->Utf8 && !Utf8ToLatin1(word, w)) continue;
        for (auto& s : l->Speller->suggest(w)) {
            std::string u = l->Utf8 ? s : Latin1ToUtf8(s);
            // Suggestions keep the order of the dictionaries and of each list, and later
            // duplicates are dropped.
            if (std::find(out.begin(), out.end(), u) == out.end()) out.push_back(u);
        }
    }
    return out;
}

std::vector<cMisspelling> cSpellChecker::CheckLine(std::string_view line, size_t lineNumber) const
{
    std::vector<cMisspelling> out;
    if (IsQuoted(line)) return out;
    for (const auto& w : SpellWords(line)) {
        std::string word(line.substr(w.Offset, w.Length));
        if (!Check(word)) out.push_back({lineNumber, w.Offset, w.Length, word});
    }
    return out;
}

std::vector<cMisspelling> cSpellChecker::CheckLines(const std::vector<std::string>& lines) const
{
    std::vector<cMisspelling> out;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Line numbers are indices into lines, so they start at 0.
        auto m = CheckLine(lines[i], i);
        out.insert(out.end(), m.begin(), m.end());
    }
    return out;
}
