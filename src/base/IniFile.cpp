/*
 * Keeps an in-memory copy of an INI file, made of the raw lines before the first header plus a
 * list of sections, each holding its raw lines, and serves every read and write from that copy
 * under one recursive mutex. Reads and writes go through EnsureLoaded, which loads the file when
 * no copy exists or when its stat stamp (mtime, size, inode) has changed while nothing is pending.
 * A write is validated, then edits the matching line in place or inserts a new one, and then calls
 * Changed. Changed saves at once outside a batch, or only marks the copy dirty inside
 * BeginUpdate/EndUpdate. Save rebuilds the whole text from the copy, writes it atomically and
 * records the new stamp.
 */
#include "base/IniFile.h"

#include "base/TextUtils.h"
#include "base/Files.h"

#include <cstdlib>
#include <sys/stat.h>

namespace {

// Splits "key=value" and trims blanks; false for lines without "=".
bool SplitEntry(const std::string& line, std::string_view& key, std::string_view& value)
{
    // Splits at the first "=", so a value may itself hold "=": "a = b=c" gives key "a" and value
    // "b=c". A line such as "=x" has an empty key and counts as no entry.
    auto eq = line.find('=');
    if (eq == std::string::npos) return false;
    key = TrimBlanks(std::string_view(line).substr(0, eq));
    value = TrimBlanks(std::string_view(line).substr(eq + 1));
    return !key.empty();
}

// Strips one pair only when both ends hold the same quote character: "'a'" gives a, while "'a\""
// and a lone "\"" come back unchanged.
std::string_view Unquote(std::string_view v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// The explicit length 3 puts the NUL into the set; built from the bare literal, the view would
// stop at the NUL.
bool HoldsLineBreakOrNul(std::string_view s)
{
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

std::string cIniFile::SectionNameProblem(std::string_view name)
{
    if (HoldsLineBreakOrNul(name)) return "the section name holds a line break or a NUL byte";
    return {};
}

std::string cIniFile::KeyProblem(std::string_view key)
{
    if (HoldsLineBreakOrNul(key)) return "the key holds a line break or a NUL byte";
    std::string_view t = TrimBlanks(key);
    if (t.empty()) return "the key is empty";
    if (key.find('=') != std::string_view::npos) return "the key holds \"=\"";
    // Load reads a line whose trimmed text starts with "[" and ends with "]" as a header, so key
    // "[x" with value "y]" would come back as section "x=y".
    if (t.front() == '[') return "the key begins with \"[\"";
    return {};
}

std::string cIniFile::ValueProblem(std::string_view value)
{
    if (HoldsLineBreakOrNul(value)) return "the value holds a line break or a NUL byte";
    return {};
}

std::string cIniFile::LastError() const
{
    std::lock_guard lock(mutex_);
    return lastError_;
}

cIniFile::cIniFile(std::string path, bool crlf) : path_(std::move(path)), eol_(crlf ? "\r\n" : "\n") {}

// When stat fails the defaults stay, so two stamps of a missing file compare equal and cause no
// reload.
cIniFile::Stamp cIniFile::StampOf(const std::string& path)
{
    struct stat st {};
    Stamp s;
    if (::stat(path.c_str(), &st) == 0) {
        // Nanoseconds since the epoch: tv_sec 10 and tv_nsec 5 give 10000000005.
        s.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        s.size = st.st_size;
        s.inode = st.st_ino;
    }
    return s;
}

void cIniFile::Load() const
{
    preamble_.clear();
    sections_.clear();
    // The stamp is taken before the read, so a change landing during the read leaves a stamp that
    // no longer matches, and the next access loads again.
    stamp_ = StampOf(path_);
    std::string text;
    ReadWholeFile(path_, text);
    // Lines before any header are kept in preamble_ so Save writes them back in the same place.
    std::vector<std::string>* target = &preamble_;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        // Dropping the CR lets LF and CRLF files parse alike; lines are stored without an end, and
        // Save adds eol_.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // With no final newline, end equals the text size and pos moves past it, ending the loop;
        // a final "\n" therefore adds no empty line.
        pos = end + 1;
        std::string_view t = TrimBlanks(line);
        // "[ Main ]" becomes section "Main", and "[]" a section with an empty name. A repeated
        // header makes a second Section entry; FindSection only ever returns the first one.
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            sections_.push_back({std::string(TrimBlanks(t.substr(1, t.size() - 2))), {}});
            target = &sections_.back().lines;
        } else {
            target->push_back(std::move(line));
        }
    }
    loaded_ = true;
}

void cIniFile::EnsureLoaded() const
{
    // No reload while a batch is open or edits are pending, so unsaved edits stay; the next Save
    // then writes this copy over whatever the other writer left.
    if (!loaded_ || (updateDepth_ == 0 && !dirty_ && !(StampOf(path_) == stamp_))) Load();
}

void cIniFile::Invalidate()
{
    std::lock_guard lock(mutex_);
    // Only loaded_ is cleared, so the next access reloads even when edits are pending, and those
    // edits are gone from the copy.
    loaded_ = false;
}

// The pointer points into sections_ and lasts only until sections_ changes, since push_back can
// move the elements.
cIniFile::Section* cIniFile::FindSection(std::string_view name) const
{
    for (auto& s : sections_)
        if (EqualsNoCase(s.name, name)) return &s;
    return nullptr;
}

// The first matching key in the first matching section wins; lines without "=" or with an empty
// key (comments, blanks) are skipped.
std::string cIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const
{
    std::lock_guard lock(mutex_);
    EnsureLoaded();
    if (Section* s = FindSection(section)) {
        std::string_view k, v;
        for (const auto& line : s->lines)
            if (SplitEntry(line, k, v) && EqualsNoCase(k, key)) return std::string(Unquote(v));
    }
    return std::string(def);
}

int cIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const
{
    // A missing key reads as "", which ParseInt rejects, so def is returned; "$1F" and "0x1F"
    // parse as 31.
    std::string v = ReadString(section, key, "");
    int out;
    return ParseInt(v, out) ? out : def;
}

bool cIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const
{
    // Any non-zero integer is true; text such as "yes" is no integer and gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double cIniFile::ReadFloat(std::string_view section, std::string_view key, double def) const
{
    std::string v = ReadString(section, key, "");
    if (v.empty()) return def;
    char* end = nullptr;
    double d = std::strtod(v.c_str(), &end);
    // The whole string must be consumed: "1.5x" gives def. strtod follows the C locale's decimal
    // point.
    return (end && *end == '\0') ? d : def;
}

bool cIniFile::SectionExists(std::string_view section) const
{
    std::lock_guard lock(mutex_);
    EnsureLoaded();
    return FindSection(section) != nullptr;
}

bool cIniFile::ValueExists(std::string_view section, std::string_view key) const
{
    std::lock_guard lock(mutex_);
    EnsureLoaded();
    if (Section* s = FindSection(section)) {
        std::string_view k, v;
        for (const auto& line : s->lines)
            if (SplitEntry(line, k, v) && EqualsNoCase(k, key)) return true;
    }
    return false;
}

std::vector<std::string> cIniFile::ReadSections() const
{
    std::lock_guard lock(mutex_);
    EnsureLoaded();
    std::vector<std::string> out;
    for (const auto& s : sections_) out.push_back(s.name);
    return out;
}

std::vector<std::string> cIniFile::ReadSection(std::string_view section) const
{
    std::vector<std::string> out;
    // Key names in file order, repeated keys included.
    for (auto& kv : ReadSectionValues(section)) out.push_back(kv.first);
    return out;
}

std::vector<std::pair<std::string, std::string>> cIniFile::ReadSectionValues(std::string_view section) const
{
    std::lock_guard lock(mutex_);
    EnsureLoaded();
    std::vector<std::pair<std::string, std::string>> out;
    if (Section* s = FindSection(section)) {
        std::string_view k, v;
        for (const auto& line : s->lines)
            if (SplitEntry(line, k, v)) out.emplace_back(std::string(k), std::string(Unquote(v)));
    }
    return out;
}

bool cIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    std::lock_guard lock(mutex_);
    // Validation comes before EnsureLoaded, so a refused write leaves the copy untouched; inside a
    // batch it marks the whole batch refused.
    std::string problem = SectionNameProblem(section);
    if (problem.empty()) problem = KeyProblem(key);
    if (problem.empty()) problem = ValueProblem(value);
    if (!problem.empty()) {
        lastError_ = "Not written to \"" + path_ + "\": " + problem;
        if (updateDepth_ > 0) batchRefused_ = true;
        return false;
    }
    EnsureLoaded();
    // The value is written raw, with no quotes added: writing "\"x\"" reads back as x.
    std::string line = std::string(key) + "=" + std::string(value);
    Section* s = FindSection(section);
    if (!s) {
        // A new section goes to the end, under the name exactly as passed.
        sections_.push_back({std::string(section), {}});
        s = &sections_.back();
    }
    std::string_view k, v;
    bool replaced = false;
    // Only the first match is replaced; later lines with the same key stay, and reads never reach
    // them.
    for (auto& l : s->lines)
        if (SplitEntry(l, k, v) && EqualsNoCase(k, key)) {
            l = line;
            replaced = true;
            break;
        }
    if (!replaced) {
        // New keys go after the last entry, before trailing blank lines.
        auto it = s->lines.end();
        while (it != s->lines.begin() && TrimBlanks(*(it - 1)).empty()) --it;
        // Lines ["a=1", "", ""] with new key b become ["a=1", "b=2", "", ""].
        s->lines.insert(it, line);
    }
    return Changed();
}

bool cIniFile::WriteInteger(std::string_view section, std::string_view key, int value)
{
    return WriteString(section, key, std::to_string(value));
}

bool cIniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    return WriteString(section, key, value ? "1" : "0");
}

// Every section with that name is removed, not only the first; when none matches, nothing is
// written and the result is true.
bool cIniFile::EraseSection(std::string_view section)
{
    std::lock_guard lock(mutex_);
    EnsureLoaded();
    bool any = false;
    for (auto it = sections_.begin(); it != sections_.end();) {
        if (EqualsNoCase(it->name, section)) {
            it = sections_.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    return any ? Changed() : true;
}

// Only the first matching line goes, so a repeated key below it becomes the one that reads see. A
// missing section or key gives true with no write.
bool cIniFile::DeleteKey(std::string_view section, std::string_view key)
{
    std::lock_guard lock(mutex_);
    EnsureLoaded();
    Section* s = FindSection(section);
    if (!s) return true;
    std::string_view k, v;
    for (auto it = s->lines.begin(); it != s->lines.end(); ++it)
        if (SplitEntry(*it, k, v) && EqualsNoCase(k, key)) {
            s->lines.erase(it);
            return Changed();
        }
    return true;
}

void cIniFile::BeginUpdate()
{
    std::lock_guard lock(mutex_);
    ++updateDepth_;
}

// Inner calls only unwind the depth and report whether the batch has been refused so far.
bool cIniFile::EndUpdate()
{
    std::lock_guard lock(mutex_);
    if (updateDepth_ > 0) --updateDepth_;
    if (updateDepth_ > 0) return !batchRefused_;
    if (batchRefused_) {
        // The batch is dropped whole: the file keeps what it had.
        batchRefused_ = false;
        dirty_ = false;
        // Clearing loaded_ makes the next access reload the file, throwing away the batch's edits
        // in the copy.
        loaded_ = false;
        return false;
    }
    return Flush();
}

// Flush does not check updateDepth_: inside an unrefused batch it saves pending edits at once.
bool cIniFile::Flush()
{
    std::lock_guard lock(mutex_);
    // A batch with a refused write is written at its end or not at all.
    if (batchRefused_) return false;
    return dirty_ ? Save() : true;
}

// Callers hold the mutex; inside a batch the result is true even though nothing has been written
// yet.
bool cIniFile::Changed()
{
    dirty_ = true;
    return updateDepth_ > 0 ? true : Save();
}

bool cIniFile::Save()
{
    std::string text;
    for (const auto& l : preamble_) text += l + eol_;
    for (const auto& s : sections_) {
        text += "[" + s.name + "]" + eol_;
        for (const auto& l : s.lines) text += l + eol_;
    }
    // Lines go out in the order they were loaded or inserted, each ended by eol_, so the file's
    // layout and comments survive a save.
    bool ok = WriteFileAtomically(path_, text, /*sync=*/false);
    dirty_ = false;
    // Recording the stamp of the file just written keeps EnsureLoaded from reloading it as if
    // another writer had changed it.
    stamp_ = StampOf(path_);
    return ok;
}

// Works on the raw text and not on any cIniFile copy; a cIniFile open on the same path picks the
// change up only through its stamp check or Invalidate.
cIniFile::eRename cIniFile::RenameSectionInFile(const std::string& path, std::string_view oldName,
                                                std::string_view newName, bool ignoreCase)
{
    // The new name becomes a line of the file: one holding a line break
    // would add lines of its own.
    if (!SectionNameProblem(newName).empty()) return eRename::Failed;
    std::string text;
    if (!ReadWholeFile(path, text)) return eRename::Failed;
    const std::string from = "[" + std::string(oldName) + "]", to = "[" + std::string(newName) + "]";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        // The CR is left out so CRLF files match too. Blanks are not trimmed, unlike in Load: "[
        // Main ]" does not match "[Main]".
        size_t lineEnd = (end > pos && text[end - 1] == '\r') ? end - 1 : end;
        std::string_view line = std::string_view(text).substr(pos, lineEnd - pos);
        if (ignoreCase ? EqualsNoCase(line, from) : line == from) {
            // Only the bracketed name is replaced; the line's CR and every byte after it stay as
            // they were.
            text.replace(pos, from.size(), to);
            return WriteFileAtomically(path, text, false) ? eRename::Renamed : eRename::Failed;
        }
        pos = end + 1;
    }
    return eRename::Missing;
}
