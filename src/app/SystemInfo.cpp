/*
 * Gathers facts about the running Linux system and lays them out, together with the program's
 * folder locations, as CR LF text. ReadSystemFacts fills a cSystemFacts from uname, os-release and
 * /proc. BuildSystemInfoText only formats, taking the folders from App().Loc, so it can be given
 * fixed facts.
 */
#include "app/SystemInfo.h"

#include "context/AppContext.h"
#include "base/TextUtils.h"
#include "base/Files.h"

#include <cstdio>
#include <sys/utsname.h>
#include <thread>

namespace {

std::string OsReleaseName()
{
    // The first file holding a PRETTY_NAME line wins. A missing file, or one without the line,
    // passes on to the next file. The result is empty when neither file has the line.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::string text;
        if (!ReadWholeFile(path, text)) continue;
        for (const std::string& line : SplitLines(text)) {
            if (!StartsWith(line, "PRETTY_NAME=")) continue;
            // 12 is the length of "PRETTY_NAME=". Quotes are stripped only when the same quote
            // character opens and closes the value.
            std::string v = line.substr(12);
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            return v;
        }
    }
    return "";
}

// "6.1.0-18-amd64" -> "6", "1", "0-18-amd64"
void SplitRelease(const std::string& release, std::string& major, std::string& minor, std::string& build)
{
    size_t a = release.find('.');
    // Without a dot only major is set. Minor and build keep what the caller passed;
    // BuildSystemInfoText passes empty strings.
    if (a == std::string::npos) {
        major = release;
        return;
    }
    major = release.substr(0, a);
    size_t b = release.find('.', a + 1);
    minor = release.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    if (b != std::string::npos) build = release.substr(b + 1);
}

}  // namespace

cSystemFacts ReadSystemFacts()
{
    cSystemFacts f;
    f.SystemDir = "/etc/";
    f.LibraryDir = "/usr/lib/";
    utsname u{};
    if (uname(&u) == 0) {
        f.PlatformName = u.sysname;
        f.Release = u.release;
    }
    f.Distribution = OsReleaseName();
    std::string up;
    if (ReadWholeFile("/proc/uptime", up)) {
        double seconds = 0;
        // The first number in /proc/uptime is seconds since boot: 7200 s become 7200000 ms, which
        // BuildSystemInfoText shows as 2 hours.
        if (std::sscanf(up.c_str(), "%lf", &seconds) == 1) f.UptimeMs = seconds * 1000.0;
    }
    f.Processors = std::thread::hardware_concurrency();
    return f;
}

std::string BuildSystemInfoText(const cSystemFacts& f)
{
    const cLocations& loc = App().Loc;
    std::string major, minor, build;
    SplitRelease(f.Release, major, minor, build);
    std::string t;
    auto line = [&t](const std::string& s) { t += s + "\r\n"; };
    // The leading CR LF makes the text begin with an empty line.
    line("\r\n ==================== System info ==================== ");
    line(std::string(kProductName) + " version " + kVersionText);
    line("");
    line("Config Dir:  " + f.SystemDir);
    line("Library Dir: " + f.LibraryDir);
    line("\r\nQuillmoor folder locations:");
    line("App folder:\t" + loc.ProgramFolder);
    line("Config:       \t" + loc.ConfigFolder);
    line("Mail:         \t" + loc.MailFolder);
    line("Contacts:  \t" + loc.ContactsFolder);
    line("Signatures:\t" + loc.SignaturesFolder);
    line("Temp dir:  \t" + loc.TempFolder + "\r\n");
    line("Platform: " + f.PlatformName);
    // For "6.1.0-18-amd64" this reads "6.1 (build: 0-18-amd64)".
    line("Platform version: " + major + "." + minor + " (build: " + build + ")");
    line("Additional info: " + f.Distribution);
    line("Computer uptime: " + FormatNumber2(f.UptimeMs / 3600000.0) + " hours.");
    line("Number of processors: " + std::to_string(f.Processors));
    line("");
    return t;
}

std::string BuildSystemInfoText() { return BuildSystemInfoText(ReadSystemFacts()); }
