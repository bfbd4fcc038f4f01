/*
 * Answers the core's questions on a terminal: texts go to standard error and answers come from one
 * line of standard input. When standard input is not a terminal, Ask shows the text and returns
 * the refusing answer and Prompt fails, so a script never waits. The certificate and
 * default-client questions always decline, and the attachment question goes through Ask.
 */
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
    // The refusing answer is Ok for an Ok-only box, No for yes/no boxes and Cancel otherwise;
    // YesNoCancel thus refuses with No.
    eAnswer refuse = buttons == eButtons::Ok ? eAnswer::Ok : (yesNo ? eAnswer::No : eAnswer::Cancel);
    if (!StdinIsTerminal()) {
        ShowMessage(text, title, eIcon::Question);
        return refuse;
    }
    std::cerr << (title.empty() ? "" : title + ": ") << text << (yesNo ? " [y/N] " : " [o/C] ");
    std::string line;
    // End of input or an empty line gives the refusing answer.
    if (!std::getline(std::cin, line) || line.empty()) return refuse;
    char c = (char)std::tolower((unsigned char)line[0]);
    // Only the first character counts, in either case: "yes" gives Yes, "c" gives Cancel only when
    // the box has Cancel, anything else No.
    if (yesNo) return c == 'y' ? eAnswer::Yes : (buttons == eButtons::YesNoCancel && c == 'c' ? eAnswer::Cancel : eAnswer::No);
    // Other boxes take only "o" as Ok; every other reply cancels.
    return c == 'o' ? eAnswer::Ok : eAnswer::Cancel;
}

bool cTerminalUI::Prompt(const cPromptRequest& request, std::string& value)
{
    if (!StdinIsTerminal()) return false;
    std::cerr << request.Title << (request.Description.empty() ? "" : " (" + request.Description + ")") << ": ";
    termios old {};
    // Echo is turned off only when the request asks and the terminal settings could be read, so
    // they can be put back.
    bool masked = request.Masked && ::tcgetattr(0, &old) == 0;
    if (masked) {
        termios quiet = old;
        quiet.c_lflag &= ~(tcflag_t)ECHO;
        ::tcsetattr(0, TCSANOW, &quiet);
    }
    bool ok = (bool)std::getline(std::cin, value);
    // The old settings are restored, and a newline printed since the typed Enter was not echoed.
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

bool cTerminalUI::AskTrustCertificate(const cCertificateQuestion& q)
{
    // A server name starting with "POP3" gives --server pop3 in the suggested command; any other
    // gives smtp.
    const bool pop3 = q.Server.rfind("POP3", 0) == 0;
    std::cerr << "The certificate of the " << q.Server << " was refused: " << q.Reason << "\n"
              << "  Subject:     " << q.Subject << "\n"
              << "  Issuer:      " << q.Issuer << "\n"
              << "  Valid:       " << q.NotBefore << " to " << q.NotAfter << "\n"
              << "  Fingerprint: " << q.Fingerprint << "\n"
              << "If you know this certificate is the server's, trust it with:\n"
              << "  quillmoor-cli account trust '" << q.Account << "' " << q.Fingerprint << " --server "
              << (pop3 ? "pop3" : "smtp") << "\n";
    // Always refuses, so the task fails; the user trusts the certificate with the printed command.
    return false;
}

bool cTerminalUI::AskDeleteAttachments(cDeleteAttachmentsRequest& request)
{
    request.AutoDelete = false;
    std::string list;
    for (size_t i = 0; i < request.Paths.size(); ++i)
        if (i < request.Selected.size() && request.Selected[i]) list += "\n  " + request.Paths[i];
    // Only the pre-selected files are offered; a terminal has no list to pick from.
    return Ask("The message you are now erasing contains attachments. Delete these files?" + list,
               "Delete attachments", eButtons::YesNo, eIcon::Question) == eAnswer::Yes;
}
