#pragma once
// Runs quillmoor-cli as a real process and collects what it printed.

#include <string>
#include <vector>

struct cCliResult {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

// args after the program name; stdinText is fed to standard input.
cCliResult RunCli(const std::vector<std::string>& args, const std::string& stdinText = "");
