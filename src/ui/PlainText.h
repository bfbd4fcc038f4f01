#pragma once
// Text from a message or a server shown in widgets that otherwise guess
// between plain and rich text: labels, message boxes and tool tips. Shown as
// rich text, "<img src=...>" in a subject would make Qt load (and draw) any
// local file.

#include <QLabel>
#include <QMessageBox>
#include <QString>
#include <QTextDocument>

// A tool tip always reads its text as rich text when it looks like markup;
// an escaped paragraph shows the text exactly.
inline QString PlainToolTip(const QString& text)
{
    if (text.isEmpty()) return text;
    return "<p style='white-space:pre-wrap'>" + text.toHtmlEscaped() + "</p>";
}

inline QLabel* PlainLabel(const QString& text, QWidget* parent = nullptr)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

// An error box whose text (often an exception's, which may quote a message
// or a server) is shown exactly as it is.
inline void PlainCritical(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
