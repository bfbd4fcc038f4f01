#pragma once
// The start-up request read from the command line.

#include <string>
#include <vector>

struct cStartupRequest {
    bool NewMessageMode = false;
    bool ImportMode = false;
    std::string RequestAddress;
    std::string RequestSubject;
    std::string RequestAttachment;
};

// args are the arguments after the program name. "-import" and "-newmail"
// are recognised in any letter case; "-newmail" takes the next argument as a
// mailto URL; any other argument is a file to attach (the last one wins).
cStartupRequest ParseCommandLine(const std::vector<std::string>& args);
