#pragma once
// An INI file with the profile-file semantics the program relies on:
// sections and keys compared without regard to case, the first match wins,
// one pair of surrounding quotes removed on reading, booleans as "1"/"0",
// and every write going straight to the file (a new file renamed over the
// old one, so a crash mid-write never loses the rest of the file).
// Reads notice when another writer changed the file and reload it.
//
// Section names, keys and values are each written on one line of the file,
// so a write whose text would not stay there (a line break or NUL anywhere,
// a key holding "=" or one that would read back as a section) is refused:
// the write returns false and LastError says why. A refusal inside
// BeginUpdate/EndUpdate drops every change of that batch, so a record of
// several keys is written whole or not at all.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class cIniFile {
public:
    // crlf=false writes LF line ends (freedesktop files); reading accepts both.
    explicit cIniFile(std::string path, bool crlf = true);

    const std::string& FileName() const { return path_; }

    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    int ReadInteger(std::string_view section, std::string_view key, int def) const;
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    double ReadFloat(std::string_view section, std::string_view key, double def) const;

    // Each returns false when the file could not be written, or when the
    // write was refused (see above).
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInteger(std::string_view section, std::string_view key, int value);
    bool WriteBool(std::string_view section, std::string_view key, bool value);
    bool EraseSection(std::string_view section);
    bool DeleteKey(std::string_view section, std::string_view key);

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSection(std::string_view section) const;  // key names in order
    std::vector<std::pair<std::string, std::string>> ReadSectionValues(std::string_view section) const;

    // Groups many writes into one file write; the write happens at EndUpdate.
    void BeginUpdate();
    bool EndUpdate();
    // Writes pending changes now (nothing pending: nothing happens).
    bool Flush();
    // Drops the in-memory copy; the next read loads the file again.
    void Invalidate();
    // Why the last refused write was refused.
    std::string LastError() const;

    // Why a text cannot be a section name, a key or a value; empty when it
    // can. For every writer of INI text, not only this class.
    static std::string SectionNameProblem(std::string_view name);
    static std::string KeyProblem(std::string_view key);

    // Renames a section in the file at path by rewriting the first line that
    // reads "[oldName]" (with ignoreCase, in any letter case); every other
    // byte stays as it was. A new name that cannot be a section name is
    // refused (Failed), as is a file that cannot be read or written.
    enum class eRename { Renamed, Missing, Failed };
    static eRename RenameSectionInFile(const std::string& path, std::string_view oldName, std::string_view newName,
                                       bool ignoreCase);
    static std::string ValueProblem(std::string_view value);

private:
    struct Section {
        std::string name;
        std::vector<std::string> lines;  // raw lines below the header
    };
    struct Stamp {
        long long mtimeNs = -1;
        long long size = -1;
        unsigned long long inode = 0;
        bool operator==(const Stamp&) const = default;
    };

    void EnsureLoaded() const;
    void Load() const;
    bool Save();
    bool Changed();
    Section* FindSection(std::string_view name) const;
    static Stamp StampOf(const std::string& path);

    std::string path_;
    std::string eol_;
    mutable std::recursive_mutex mutex_;
    mutable std::vector<std::string> preamble_;  // lines before the first section
    mutable std::vector<Section> sections_;
    mutable Stamp stamp_;
    mutable bool loaded_ = false;
    int updateDepth_ = 0;
    bool dirty_ = false;
    bool batchRefused_ = false;
    std::string lastError_;
};
