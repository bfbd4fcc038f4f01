#pragma once
// Live spelling: misspelt words of the composition editor are underlined
// while the text is typed; quoted lines are left alone.
#include <QSyntaxHighlighter>

class cSpellChecker;

class cSpellHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    cSpellHighlighter(const cSpellChecker& speller, QTextDocument* document);

protected:
    void highlightBlock(const QString& text) override;

private:
    const cSpellChecker& speller_;
};

struct cMisspelling;
// The misspellings of one line with their places in the QString (UTF-16).
struct cTextMisspelling {
    int Start = 0, Length = 0;
    QString Word;
};
QList<cTextMisspelling> MisspellingsOf(const cSpellChecker& speller, const QString& line);
