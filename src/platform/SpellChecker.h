#pragma once
// Spell checking with Hunspell. Dictionaries are found at run time (pairs of
// NAME.aff and NAME.dic under /usr/share/hunspell and the other usual
// folders, or the folders given); "Spelling.ini" names the active ones. A
// word is right when any active dictionary accepts it. Text is UTF-8; lines
// that start with the quote marker are not checked.
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct cDictionaryInfo {
    std::string Name;  // e.g. "en_US"
    std::string AffPath, DicPath;
};

// The folders searched by default: $DICPATH's entries, then
// /usr/share/hunspell and /usr/share/myspell/dicts.
std::vector<std::string> DefaultDictionaryFolders();
// Every dictionary of the folders, by name (the first folder wins a name).
std::vector<cDictionaryInfo> FindDictionaries(const std::vector<std::string>& folders);

struct cMisspelling {
    size_t Line = 0;
    size_t Offset = 0;  // bytes into the line
    size_t Length = 0;  // bytes
    std::string Word;
};

// A word of a line: where it starts and its length, in bytes.
struct cWordSpan {
    size_t Offset = 0, Length = 0;
};
// The words a checker looks at: runs of letters (any non-ASCII byte counts
// as one) with inner apostrophes; runs holding a digit, an "@" next to them
// or a "://" are skipped, as are the words of a line that starts with quote.
std::vector<cWordSpan> SpellWords(std::string_view line);

class cSpellChecker {
public:
    explicit cSpellChecker(std::vector<std::string> folders = DefaultDictionaryFolders());
    ~cSpellChecker();
    cSpellChecker(const cSpellChecker&) = delete;
    cSpellChecker& operator=(const cSpellChecker&) = delete;

    const std::vector<cDictionaryInfo>& Available() const { return available_; }
    // Loads exactly these dictionaries (unknown names are ignored).
    void SetActive(const std::vector<std::string>& names);
    std::vector<std::string> Active() const;
    int ActiveCount() const { return (int)loaded_.size(); }

    // "Spelling.ini": [Dictionaries] Active=NAME,NAME.
    void LoadSettings(const std::string& iniPath);
    bool SaveSettings(const std::string& iniPath) const;

    void SetQuoteMarker(std::string marker) { quoteMarker_ = std::move(marker); }
    const std::string& QuoteMarker() const { return quoteMarker_; }
    bool IsQuoted(std::string_view line) const;

    // True when no dictionary is active, the word is ignored, or an active
    // dictionary knows it.
    bool Check(std::string_view word) const;
    std::vector<std::string> Suggest(std::string_view word) const;
    // "Ignore all" for the rest of this checker's life.
    void Ignore(std::string_view word) { ignored_.insert(std::string(word)); }

    // The misspelt words of lines, quoted lines left out.
    std::vector<cMisspelling> CheckLines(const std::vector<std::string>& lines) const;
    std::vector<cMisspelling> CheckLine(std::string_view line, size_t lineNumber = 0) const;

private:
    struct cLoaded;
    std::vector<cDictionaryInfo> available_;
    std::vector<std::unique_ptr<cLoaded>> loaded_;
    std::set<std::string> ignored_;
    std::string quoteMarker_ = "> ";
};
