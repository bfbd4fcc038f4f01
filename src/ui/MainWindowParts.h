#pragma once
// Small helpers shared by the files that define TfrmMain's members. They
// stay in their namespace: each of those files opens it for itself, so no
// other includer gets a second Q or S.

#include "context/AppContext.h"
#include "base/IniFile.h"

#include <QString>

#include <string>
#include <string_view>

namespace mainwindow {
inline QString Q(std::string_view s) { return QString::fromUtf8(s.data(), (qsizetype)s.size()); }
inline std::string S(const QString& s) { return s.toStdString(); }
inline cIniFile& Ini() { return *App().Options; }
// Options.ini sections of the window.
inline constexpr char kMainWindow[] = "MainWindow";
inline constexpr char kView[] = "View";
}  // namespace mainwindow
