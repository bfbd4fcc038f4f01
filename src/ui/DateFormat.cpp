/*
 * Turns the locale's date formats into ones with four-digit years, and uses them to show stored
 * date-times in the message list.
 */
#include "ui/DateFormat.h"

#include "base/DateTime.h"

#include <QDateTime>

QString WithFourDigitYear(const QString& format)
{
    QString out;
    out.reserve(format.size() + 2);
    bool quoted = false;
    // Copies the format one character at a time, tracking whether the scan is inside a quoted
    // literal.
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == '\'') {
            // A doubled quote toggles twice and so leaves the state unchanged, as an escaped quote
            // should.
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        if (!quoted && c == 'y') {
            qsizetype run = 0;
            while (i + run < format.size() && format[i + run] == 'y') ++run;
            // Only a run of exactly two 'y' is widened. For example "dd/MM/yy" becomes
            // "dd/MM/yyyy", while "yyyy", a single "y" and a quoted 'yy' stay as they are.
            out += run == 2 ? QString("yyyy") : QString(run, 'y');
            i += run;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

QString ShortDateFormat(const QLocale& locale) { return WithFourDigitYear(locale.dateFormat(QLocale::ShortFormat)); }

QString FormatListDateTime(double date, const QLocale& locale)
{
    int y, mo, d, h, mi, sec, ms;
    // Splits the stored value into calendar and clock fields; the milliseconds are not shown.
    DecodeDateTime(date, y, mo, d, h, mi, sec, ms);
    return locale.toString(QDate(y, mo, d), ShortDateFormat(locale)) + " " +
           locale.toString(QTime(h, mi, sec), QLocale::ShortFormat);
}
