#pragma once
// Printing one message: the header lines, one line per attachment, an empty
// line, then the body wrapped to the page: the HTML part as the view draws
// it when that is what the view shows (or the plain body is empty), else the
// plain-text body. To a printer, or to a PDF file when the printer is set up
// for one.

#include "message/Message.h"

#include <QFont>
#include <QHash>
#include <QImage>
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
// Whether the body is printed from the HTML part.
bool PrintsHtml(const cMessage& msg);
// The document that is printed: header lines, then the body. pictures: the
// remote pictures the person had loaded in the view, by URL.
QTextDocument* BuildPrintDocument(const cMessage& msg, QObject* parent,
                                  const QHash<QString, QImage>* pictures = nullptr);
// Prints to an already set-up printer; false when nothing could be printed.
bool PrintMessageTo(const cMessage& msg, QPrinter& printer, const QHash<QString, QImage>* pictures = nullptr);
// Asks for the printer (a PDF file is one of the choices) and prints.
void PrintMessageWithDialog(const cMessage& msg, QWidget* parent, const QHash<QString, QImage>* pictures = nullptr);
