#include "TerminalUI.h"

#include "CliCommand.h"

#include <iostream>
#include <termios.h>
#include <unistd.h>

void cTerminalUI::ShowMessage(const std::string& text, const std::string& title, eIcon)
{
    std::cerr << (title.empty() ? "" : title + ": ") << text << "\n";
}

eAnswer cTerminalUI::Ask(const std::string& text, const std::string& title, eButtons buttons, eIcon)
{
    bool yesNo = buttons == eButtons::YesNo || buttons == eButtons::YesNoCancel;
    eAnswer refuse = buttons == eButtons::Ok ? eAnswer::Ok : (yesNo ? eAnswer::No : eAnswer::Cancel);
    if (!StdinIsTerminal()) {
        ShowMessage(text, title, eIcon::Question);
        return refuse;
    }
    std::cerr << (title.empty() ? "" : title + ": ") << text << (yesNo ? " [y/N] " : " [o/C] ");
    std::string line;
    if (!std::getline(std::cin, line) || line.empty()) return refuse;
    char c = (char)std::tolower((unsigned char)line[0]);
    if (yesNo) return c == 'y' ? eAnswer::Yes : (buttons == eButtons::YesNoCancel && c == 'c' ? eAnswer::Cancel : eAnswer::No);
    return c == 'o' ? eAnswer::Ok : eAnswer::Cancel;
}

bool cTerminalUI::Prompt(const cPromptRequest& request, std::string& value)
{
    if (!StdinIsTerminal()) return false;
    std::cerr << request.Title << (request.Description.empty() ? "" : " (" + request.Description + ")") << ": ";
    termios old {};
    bool masked = request.Masked && ::tcgetattr(0, &old) == 0;
    if (masked) {
        termios quiet = old;
        quiet.c_lflag &= ~(tcflag_t)ECHO;
        ::tcsetattr(0, TCSANOW, &quiet);
    }
    bool ok = (bool)std::getline(std::cin, value);
    if (masked) {
        ::tcsetattr(0, TCSANOW, &old);
        std::cerr << "\n";
    }
    return ok;
}

bool cTerminalUI::AskDefaultClient(bool& dontAskAgain)
{
    dontAskAgain = false;
    return false;  // the companion program never registers itself
}
