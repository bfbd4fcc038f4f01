/*
 * Turns the checker's UTF-8 byte offsets into UTF-16 positions within a QString line, and the
 * highlighter uses them to underline each misspelt word of every block it redraws.
 */
#include "ui/compose/SpellHighlighter.h"

#include "platform/SpellChecker.h"

QList<cTextMisspelling> MisspellingsOf(const cSpellChecker& speller, const QString& line)
{
    QList<cTextMisspelling> out;
    const std::string utf8 = line.toStdString();
    for (const auto& m : speller.CheckLine(utf8)) {
        // Start is the UTF-16 length of the bytes before the word: one two-byte letter plus a
        // space gives byte offset 3 and Start 2.
        const int start = (int)QString::fromUtf8(utf8.data(), (qsizetype)m.Offset).size();
        const QString word = QString::fromUtf8(m.Word.data(), (qsizetype)m.Word.size());
        out.push_back({start, (int)word.size(), word});
    }
    return out;
}

cSpellHighlighter::cSpellHighlighter(const cSpellChecker& speller, QTextDocument* document)
    : QSyntaxHighlighter(document), speller_(speller)
{
}

void cSpellHighlighter::highlightBlock(const QString& text)
{
    QTextCharFormat f;
    f.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    f.setUnderlineColor(Qt::red);
    for (const auto& m : MisspellingsOf(speller_, text)) setFormat(m.Start, m.Length, f);
}
