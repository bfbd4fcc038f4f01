#pragma once
// The system information text that a composition can insert and the about
// box refers to: product, folders, operating system, uptime, processors.

#include <string>

inline constexpr char kProductName[] = "Sorvane Quillmoor";
inline constexpr char kVersionText[] = "3.70 beta 1";
inline constexpr char kHomePage[] = "https://quillmoor.example.org/";

// Facts of the running system, gathered separately so that the text layout
// can be checked with fixed values.
struct cSystemFacts {
    std::string SystemDir;      // stands where the system folder stood
    std::string LibraryDir;     // stands where the system library folder stood
    std::string PlatformName;   // "Linux"
    std::string Release;        // kernel release, "6.1.0-18-amd64"
    std::string Distribution;   // PRETTY_NAME of /etc/os-release
    double UptimeMs = 0;
    unsigned Processors = 0;
};

cSystemFacts ReadSystemFacts();
// Each line ends with CR LF; the text starts with an empty line.
std::string BuildSystemInfoText(const cSystemFacts& facts);
std::string BuildSystemInfoText();
