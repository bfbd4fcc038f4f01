/*
 * Picks an icon theme when the session names none, or only hicolor: an installed Breeze is
 * preferred, then Adwaita, and hicolor is always the fallback. ThemeIcon tries the given names in
 * order.
 */
#include "ui/IconTheme.h"

#include <QDir>

void SetUpIconTheme()
{
    QString theme = QIcon::themeName();
    if (theme.isEmpty() || theme == "hicolor") {
        for (const char* candidate : {"breeze", "Adwaita"})
            if (QDir(QString("/usr/share/icons/") + candidate).exists()) {
                QIcon::setThemeName(candidate);
                break;
            }
    }
    QIcon::setFallbackThemeName("hicolor");
}

QIcon ThemeIcon(std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (QIcon::hasThemeIcon(n)) return QIcon::fromTheme(n);
    return QIcon();
}

QIcon AppIcon() { return ThemeIcon({"quillmoor", "internet-mail", "mail-client", "evolution", "mail-unread", "mail-message-new"}); }
