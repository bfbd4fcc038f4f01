#pragma once
// Printing one message: the header lines, one line per attachment, an empty
// line, then the plain-text body wrapped to the page. To a printer, or to a
// PDF file when the printer is set up for one.

#include "message/Message.h"

#include <QFont>
#include <QPageLayout>
#include <QStringList>

class QPrinter;
class QTextDocument;
class QWidget;

// A message date in the locale's short date and its long (or short) time.
QString FormatMessageDate(double date, bool longTime = true);
// The lines written before the body ("Subject: ", "From: ", ...,
// "Attachment k of n: ", then the empty line).
QStringList PrintHeaderLines(const cMessage& msg);
// [Printing] margins in millimetres (texts in centimetres, locale decimal
// separator accepted, "1.00" when unreadable).
QMarginsF PrintMarginsMm();
// The custom printing font, or the message view's font.
QFont PrintFont();
// The document that is printed: header lines, then the body.
QTextDocument* BuildPrintDocument(const cMessage& msg, QObject* parent);
// Prints to an already set-up printer; false when nothing could be printed.
bool PrintMessageTo(const cMessage& msg, QPrinter& printer);
// Asks for the printer (a PDF file is one of the choices) and prints.
void PrintMessageWithDialog(const cMessage& msg, QWidget* parent);
