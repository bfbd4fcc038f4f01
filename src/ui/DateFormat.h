#pragma once
// Dates as the window shows them: the locale's short formats, but always
// with the whole year ("7/5/95" could be any century).

#include <QLocale>
#include <QString>

// A QLocale date format with every two-letter year ("yy") made four
// letters; quoted literal text is left alone.
QString WithFourDigitYear(const QString& format);
// The locale's short date format with four-digit years.
QString ShortDateFormat(const QLocale& locale = QLocale());
// A stored date-time (days since 1899-12-30, local time) as the message list
// shows it: the short date with four-digit years, a blank, the short time.
QString FormatListDateTime(double date, const QLocale& locale = QLocale());
