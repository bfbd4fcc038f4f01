// Feeds arbitrary bytes to the record file reader as a container file, with
// a fixed password for protected ones, and reads every item. Only EQDBError
// may come out; nothing may be left in the scratch folder.

#include "records/QDB.h"

#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

namespace {

std::string gDir;

void Setup()
{
    char tmpl[] = "/tmp/qm-fuzz-qdb-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) abort();
    gDir = dir;
    setenv("TMPDIR", (gDir + "/scratch").c_str(), 1);
    mkdir((gDir + "/scratch").c_str(), 0700);
}

bool ScratchEmpty()
{
    DIR* d = opendir((gDir + "/scratch").c_str());
    if (!d) return false;
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (gDir.empty()) Setup();
    const std::string path = gDir + "/input.sqx";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, data, size) != (ssize_t)size) abort();
    close(fd);
    {
        TQDB db;
        db.OnDemandPassword = [](std::string& pw) {
            pw = "fuzz";
            return true;
        };
        try {
            db.SetFileName(path);
            std::string item;
            for (int i = 0; i < db.ItemCount(); ++i) {
                db.GoToItem(i);
                try {
                    db.GetItem(item);
                } catch (const EQDBIndexError&) {
                }
            }
        } catch (const EQDBError&) {
        }
    }
    if (!ScratchEmpty()) abort();
    return 0;
}
