#pragma once
// Desktop services that core asks for and the ui provides (sound playback,
// the system's "open" action, starting a program). Tests and the command-line
// program install their own; with none installed nothing happens.

#include <string>
#include <vector>

class cDesktopServices {
public:
    virtual ~cDesktopServices() = default;
    // Plays a sound file asynchronously; a missing file or device plays nothing.
    virtual void PlaySoundFile(const std::string& path) = 0;
    // Opens a URL or file with the desktop's handler.
    virtual void OpenWithSystem(const std::string& target) = 0;
    // Starts a program with arguments, detached.
    virtual bool StartProgram(const std::string& program, const std::vector<std::string>& args) = 0;
};

cDesktopServices* Desktop();                 // may be null
void SetDesktop(cDesktopServices* services);
