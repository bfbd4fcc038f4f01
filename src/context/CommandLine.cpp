#include "context/CommandLine.h"

#include "base/TextUtils.h"

cStartupRequest ParseCommandLine(const std::vector<std::string>& args)
{
    cStartupRequest r;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string lower = ToLowerAscii(args[i]);
        if (lower == "-import") {
            r.ImportMode = true;
            continue;
        }
        r.NewMessageMode = true;
        if (lower == "-newmail") {
            if (i + 1 < args.size()) {
                cMailtoParts m = ParseMailtoUrl(args[++i]);
                r.RequestAddress = m.Address;
                r.RequestSubject = m.Subject;
            } else {
                r.RequestAddress.clear();
                r.RequestSubject.clear();
            }
        } else {
            // File names on this platform are case-sensitive: the path is kept
            // as given, or the file could not be found.
            r.RequestAttachment = args[i];
        }
    }
    return r;
}
