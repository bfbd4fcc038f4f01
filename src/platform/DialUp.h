#pragma once
// Dial-up networking through NetworkManager: support is on when nmcli is
// installed and an active connection of a modem or PPP type exists.

#include <string>

bool DialUpSupported();                 // nmcli is installed
std::string ActiveDialUpConnection();   // name of an active modem/PPP connection, or empty
bool HangUpConnection(const std::string& name);
