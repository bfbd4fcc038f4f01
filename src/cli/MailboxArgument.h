#pragma once
// Commands name a mailbox by its .idx/.qmx path or by its folder-tree path
// ("Work/Inbox"); this turns either into the index path. Throws cCliError.

#include <string>

std::string MailboxIndexPath(const std::string& arg);
