#pragma once
// A fresh home folder in a temporary directory for one test: the process-wide
// context points at it while the object lives, with a recording user
// interface installed and no keyring (see platform/Keyring.h).

#include "support/RecordingUI.h"

#include <string>

class cTempDir {
public:
    cTempDir();
    ~cTempDir();
    cTempDir(const cTempDir&) = delete;
    cTempDir& operator=(const cTempDir&) = delete;
    const std::string& Path() const { return path_; }  // with trailing slash
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

class cTestHome {
public:
    // open=false resolves the locations only (no counter, no error log).
    explicit cTestHome(bool open = true);
    ~cTestHome();
    const std::string& Home() const { return dir_.Path(); }
    std::string operator/(const std::string& name) const { return dir_ / name; }
    cRecordingUI& Ui() { return ui_; }

private:
    cTempDir dir_;
    cRecordingUI ui_;
};

// Writes a file (creating folders); fails the test when it cannot.
void WriteTestFile(const std::string& path, const std::string& content);
std::string ReadTestFile(const std::string& path);
