#pragma once
// TQDB: reads the keyed record files (".sqx") an earlier installation kept
// its mailboxes in. Read-only: the program never writes this format.
//
// Opening copies the data and index sections, deciphered when the file has
// a password, into two scratch files in the temporary folder, then reads the
// index. Items are read from the scratch data file one at a time, so memory
// follows the largest item, not the file. Every offset, size and count read
// from the file is checked against what the file holds before it is used;
// whatever does not fit raises an EQDBError (QDBErrors.h), and a reader
// whose opening failed has no file.

#include "records/QDBErrors.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TIndex {
    int32_t Offset = 0;
    int32_t Size = 0;
    int32_t Flags = 0;  // bit 0: administrative item; bit 1: compressed
};

class TQDB {
public:
    TQDB() = default;
    ~TQDB();
    TQDB(const TQDB&) = delete;
    TQDB& operator=(const TQDB&) = delete;

    // Asked for the password (at most 255 bytes are used) when the file has
    // one and none is known yet; false or no handler means an empty one.
    std::function<bool(std::string& password)> OnDemandPassword;
    // Told the share of the index read so far, in percent, while opening.
    std::function<void(int percent)> OnProgress;
    // True (default): a path is first made a full path.
    bool ExpandedFileNames = true;

    // Opens the container (an empty path closes it). A path without an
    // extension gets ".QDB". Raises EQDBFileError, EQDBInvalidPW or
    // EQDBIndexError; the reader then has no file.
    void SetFileName(const std::string& path);
    const std::string& FileName() const { return fileName_; }
    bool ReadOnly() const { return readOnly_; }
    bool CaseSensitive() const { return caseSensitive_; }

    int ItemCount() const { return (int)items_.size(); }
    void GoToItem(int i);
    // The current item's bytes, expanded when compressed.
    void GetItem(std::string& out);
    // Key of item i (for the import's log).
    const std::string& ItemKey(int i) const;

    void Close();

private:
    struct cEntry {
        std::string Key;
        TIndex Index;
    };
    void Open(const std::string& path);
    void ReadIndex(const std::string& indexPath);
    [[noreturn]] void Invalid() const;

    std::string fileName_;
    std::string password_;
    bool havePassword_ = false;
    bool readOnly_ = false;
    bool caseSensitive_ = false;
    std::string scratchData_, scratchIndex_;
    int dataFd_ = -1;
    int64_t dataSize_ = 0;
    std::vector<cEntry> items_;
    std::vector<cEntry> admin_;  // sorted by key
    int current_ = 0;
};
