#pragma once
// Pictures come from the desktop's icon theme. Outside a desktop session Qt
// knows no theme; then Breeze (installed with the program) is used, and
// AppIcon falls back through a list of names.

#include <QIcon>
#include <initializer_list>

void SetUpIconTheme();
// The first of the names that the theme has; an empty icon when none.
QIcon ThemeIcon(std::initializer_list<const char*> names);
// The program's own picture.
QIcon AppIcon();
