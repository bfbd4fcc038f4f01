#pragma once
// A real Secret Service for tests: a private D-Bus session bus and a GNOME
// Keyring daemon on it, both with their home and data folders in a temporary
// folder, so the desktop's own keyring is never touched. The bus has no
// service activation, so nothing else can be started on it by accident.
// While it runs, this process's DBUS_SESSION_BUS_ADDRESS points at it. glib
// keeps its session-bus connection for the life of the process, so start one
// per test program at most.

#include "ChildProcess.h"

#include <string>

class cSecretServiceSession {
public:
    cSecretServiceSession();
    ~cSecretServiceSession();

    // Empty when gnome-keyring-daemon and dbus-daemon are installed;
    // otherwise which is missing.
    static std::string MissingProgram();
    // False (with the reason in Error()) when the service did not come up.
    bool Start();
    void Stop();
    const std::string& Error() const { return error_; }
    const std::string& BusAddress() const { return address_; }

private:
    std::string Logs() const;

    std::string folder_;
    std::string address_;
    std::string oldAddress_;
    bool addressSet_ = false, hadAddress_ = false;
    std::string error_;
    cChildProcess bus_;
    cChildProcess keyring_;
};
