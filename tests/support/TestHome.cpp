/*
 * Temporary folders and a per-test home. cTempDir creates a unique folder and removes its tree
 * when destroyed. cTestHome points the environment and the process-wide context at that folder and
 * undoes this in reverse order. WriteTestFile and ReadTestFile move whole files as bytes.
 */
#include "support/TestHome.h"

#include "context/AppContext.h"
#include "base/Files.h"
#include "platform/Keyring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

cTempDir::cTempDir()
{
    const char* base = std::getenv("TMPDIR");
    // TMPDIR is used when set and non-empty, otherwise /tmp; mkdtemp replaces the XXXXXX.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qmtest-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    char* made = ::mkdtemp(buf.data());
    // Throws instead of running a test without a folder.
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = IncludeTrailingSlash(made);
}

cTempDir::~cTempDir() { RemoveTree(ExcludeTrailingSlash(path_)); }

cTestHome::cTestHome(bool open)
{
    ::setenv("QUILLMOOR_HOME", dir_.Path().c_str(), 1);
    // Tests never reach the desktop's real keyring, neither here nor in the
    // programs they start; a test that wants one installs its own.
    ::setenv("QUILLMOOR_KEYRING", "none", 1);
    // Keyring, UI and locations are set before shared files are opened, since opening runs against
    // them.
    SetKeyring(nullptr);
    SetUI(&ui_);
    InitLocations(dir_.Path());
    if (open) {
        std::string error;
        // A failure to open is recorded, but the test goes on.
        if (!OpenSharedFiles(error)) ADD_FAILURE() << error;
    }
}

cTestHome::~cTestHome()
{
    // Shared files are released first; dir_ is destroyed after this body, so the folder is removed
    // last.
    ReleaseShared();
    SetKeyring(nullptr);
    SetUI(nullptr);
    ::unsetenv("QUILLMOOR_HOME");
}

void WriteTestFile(const std::string& path, const std::string& content)
{
    CreateDirs(ExtractFilePath(path));
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    // ASSERT_TRUE in a void function returns only from this function and fails the running test.
    ASSERT_TRUE(f.good()) << path;
    f << content;
}

std::string ReadTestFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    // A file that cannot be opened yields an empty string.
    ss << f.rdbuf();
    return ss.str();
}
