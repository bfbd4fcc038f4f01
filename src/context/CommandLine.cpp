/*
 * Turns the program's arguments into a start-up request, or into help or version text. Arguments
 * are read left to right, and a later argument overwrites what an earlier one set, so with two
 * files only the last is attached.
 */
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
        // Every argument other than "-import" turns on new-message mode, including a file name and
        // a "-newmail" that has no URL after it.
        r.NewMessageMode = true;
        // The desktop hands a mailto: link over as a bare argument ("%u").
        const bool bareMailto = lower.rfind("mailto:", 0) == 0;
        if (lower == "-newmail" || bareMailto) {
            // A "-newmail" given as the last argument clears the address and subject, but
            // new-message mode stays on.
            if (bareMailto || i + 1 < args.size()) {
                // The prefix is matched on the lowercased text while the rest is taken from the
                // original, so "MAILTO:Ann@x" becomes "mailto:Ann@x". With "-newmail", i moves
                // past the URL so that it is not also taken as a file.
                cMailtoParts m = ParseMailtoUrl(bareMailto ? "mailto:" + args[i].substr(7) : args[++i]);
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

// Unlike ParseCommandLine, the comparison here is case-sensitive, and the first of the two options
// found decides the text.
std::string InformationRequested(const std::vector<std::string>& args, const std::string& productLine)
{
    for (const std::string& a : args) {
        if (a == "--version") return productLine + "\n";
        if (a == "--help" || a == "-h")
            return "Usage: quillmoor [-newmail mailto:URL | mailto:URL | FILE | -import]\n"
                   "\n"
                   "  mailto:URL, -newmail mailto:URL  write a new message to the link's address\n"
                   "  FILE                             write a new message with FILE attached\n"
                   "  -import                          import mail from another program\n"
                   "  --version                        print the version and exit\n"
                   "  --help                           print this help and exit\n"
                   "\n"
                   "With the program already running, the request goes to its window.\n"
                   "The companion program quillmoor-cli works on the same mail without a window.\n";
    }
    return {};
}
