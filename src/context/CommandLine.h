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
// mailto URL, and so is an argument that is itself a "mailto:" URL; any
// other argument is a file to attach (the last one wins).
cStartupRequest ParseCommandLine(const std::vector<std::string>& args);

// "--version" or "--help" anywhere among args: the text to print instead of
// starting (productLine names the program and its version); empty when
// neither is given. The desktop never passes either.
std::string InformationRequested(const std::vector<std::string>& args, const std::string& productLine);
