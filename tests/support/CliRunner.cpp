/*
 * Runs the command-line program as a child process. Its standard input, output and error are
 * redirected to files in a temporary folder. RunCli waits for the child and returns its exit code
 * and both outputs.
 */
#include "support/CliRunner.h"

#include "base/Files.h"
#include "support/TestHome.h"

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

cCliResult RunCli(const std::vector<std::string>& args, const std::string& stdinText)
{
    // io must outlive the child; its files are read back before the folder is removed at return.
    cTempDir io;
    WriteTestFile(io / "in", stdinText);
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(QM_CLI_PATH));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Exit code 126 means a redirect failed in the child, and 127 means execv returned.
        if (!std::freopen((io / "in").c_str(), "rb", stdin) || !std::freopen((io / "out").c_str(), "wb", stdout) ||
            !std::freopen((io / "err").c_str(), "wb", stderr))
            ::_exit(126);
        ::execv(QM_CLI_PATH, argv.data());
        ::_exit(127);
    }
    cCliResult r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that did not exit normally, such as one killed by a signal, reports -1.
    r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.Out = ReadTestFile(io / "out");
    r.Err = ReadTestFile(io / "err");
    return r;
}
