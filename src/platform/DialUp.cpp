/*
 * Finds nmcli on PATH and uses it to report and end modem or PPP connections; each function
 * returns empty or false when nmcli is absent.
 */
#include "platform/DialUp.h"

#include "base/Files.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Returns the first executable PATH entry that holds the program, or empty; with PATH unset it
// searches /usr/bin and /bin, and empty entries are skipped.
std::string FindInPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t pos = 0;
    while (pos <= p.size()) {
        size_t c = p.find(':', pos);
        if (c == std::string::npos) c = p.size();
        std::string candidate = p.substr(pos, c - pos) + "/" + program;
        if (c > pos && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        pos = c + 1;
    }
    return std::string();
}

}  // namespace

bool DialUpSupported() { return !FindInPath("nmcli").empty(); }

std::string ActiveDialUpConnection()
{
    std::string nmcli = FindInPath("nmcli");
    if (nmcli.empty()) return std::string();
    // Fixed arguments only: nothing from outside reaches the command.
    FILE* f = ::popen("nmcli -t -f NAME,TYPE connection show --active 2>/dev/null", "r");
    if (!f) return std::string();
    char line[512];
    std::string found;
    while (std::fgets(line, sizeof line, f)) {
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        // With -t the fields are colon-separated, so the type is the text after the last colon and
        // the name is everything before it.
        size_t colon = l.rfind(':');
        if (colon == std::string::npos) continue;
        std::string type = l.substr(colon + 1);
        // Only the first active connection of a modem or PPP type is kept, but the rest of the
        // output is still read before the pipe is closed.
        if (found.empty() && (type == "gsm" || type == "cdma" || type == "pppoe" || type == "bluetooth" || type == "adsl"))
            found = l.substr(0, colon);
    }
    ::pclose(f);
    return found;
}

bool HangUpConnection(const std::string& name)
{
    std::string nmcli = FindInPath("nmcli");
    if (nmcli.empty() || name.empty()) return false;
    pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The name is passed as one argument, never through a shell.
        ::execl(nmcli.c_str(), "nmcli", "connection", "down", "id", name.c_str(), (char*)nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
