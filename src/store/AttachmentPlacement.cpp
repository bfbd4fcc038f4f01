#include "store/AttachmentPlacement.h"

#include "base/Files.h"
#include "base/TextUtils.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace {

const char* const kMonthNamesLong[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};

std::atomic<size_t> gNameProbes{0};
std::mutex gSuffixMutex;
// Per target path: the suffix to try first next time.
std::unordered_map<std::string, int> gNextSuffix;

// Creating the file exclusively takes the name, so two saves never pick
// the same one. False when the name is taken.
bool TryCreate(const std::string& path)
{
    ++gNameProbes;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno != EEXIST) throw std::runtime_error("Cannot create \"" + path + "\": " + LastSystemError());
    return false;
}

}  // namespace

cAttachmentPlacement::cAttachmentPlacement(std::string attachmentsFolder, eAttachmentOrganisation organisation)
    : folder_(IncludeTrailingSlash(attachmentsFolder)), organisation_(organisation)
{
}

std::string cAttachmentPlacement::TargetFolder() const
{
    std::string folder = folder_;
    if (organisation_ == eAttachmentOrganisation::Flat) return folder;
    time_t now = time(nullptr);
    struct tm tmv{};
    localtime_r(&now, &tmv);
    folder += std::to_string(tmv.tm_year + 1900) + "/";
    CreateDir(folder);
    if (organisation_ == eAttachmentOrganisation::ByYearAndMonth) {
        folder += std::string(kMonthNamesLong[tmv.tm_mon]) + "/";
        CreateDir(folder);
    }
    return folder;
}

std::string cAttachmentPlacement::NewFile(const std::string& safeName)
{
    std::string path = UniqueAttachmentPath(TargetFolder(), safeName);
    std::lock_guard<std::mutex> lock(madeMutex_);
    made_.push_back(path);
    return path;
}

std::vector<std::string> cAttachmentPlacement::TakeFilesMade()
{
    std::lock_guard<std::mutex> lock(madeMutex_);
    return std::exchange(made_, {});
}

std::string cAttachmentPlacement::EntryFor(const std::string& fullPath) const
{
    return StartsWith(fullPath, folder_) ? fullPath.substr(folder_.size()) : fullPath;
}

size_t AttachmentNameProbes() { return gNameProbes; }

std::string UniqueAttachmentPath(const std::string& folder, const std::string& name)
{
    std::string n = TrimControls(name).empty() ? std::string("No name") : name;
    std::string plain = folder + n;
    if (TryCreate(plain)) return plain;
    std::string ext = ExtractFileExt(n);
    std::string base = n.substr(0, n.size() - ext.size());
    // Numbered names are handed out upwards from the last one given, so a
    // run of parts with one name costs one probe each. A number freed
    // later is not reused; the name stays unique all the same.
    int first;
    {
        std::lock_guard<std::mutex> lock(gSuffixMutex);
        auto it = gNextSuffix.find(plain);
        first = it == gNextSuffix.end() ? 1 : it->second;
    }
    for (int k = first; k < first + 100000; ++k) {
        std::string path = folder + base + " (" + std::to_string(k) + ")" + ext;
        if (!TryCreate(path)) continue;
        std::lock_guard<std::mutex> lock(gSuffixMutex);
        if (gNextSuffix.size() > 100000) gNextSuffix.clear();
        gNextSuffix[plain] = k + 1;
        return path;
    }
    throw std::runtime_error("No free file name for \"" + n + "\"");
}
