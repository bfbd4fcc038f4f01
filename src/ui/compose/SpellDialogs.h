#pragma once
// The spell checker's windows for the composition editor: the settings
// dialog choosing the active dictionaries, the dialog check of the text, and
// the editor's context menu with suggestions while live spelling is on.
#include <QDialog>
#include <QTextCursor>

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QTextEdit;
class QSyntaxHighlighter;
class cSpellChecker;

class cSpellSettingsDialog : public QDialog {
    Q_OBJECT
public:
    cSpellSettingsDialog(cSpellChecker& speller, QWidget* parent);
    QListWidget* List() const { return list_; }
    void accept() override;

private:
    cSpellChecker& speller_;
    QListWidget* list_;
};

class cSpellCheckDialog : public QDialog {
    Q_OBJECT
public:
    cSpellCheckDialog(cSpellChecker& speller, QTextEdit* editor, QWidget* parent);
    // Walks the editor's text word by word; false when cancelled.
    bool Run();
    QLineEdit* ChangeTo() const { return changeTo_; }
    QLabel* Word() const { return word_; }

private:
    enum eChoice { chCancel = 0, chChange, chIgnore, chIgnoreAll };
    cSpellChecker& speller_;
    QTextEdit* editor_;
    QLabel* word_;
    QLineEdit* changeTo_;
    QListWidget* suggestions_;
};

// The context menu of a live-spelled editor at cursor: suggestions for the
// misspelt word there and "Ignore all", then the items of editorMenu.
QMenu* SpellingMenu(cSpellChecker& speller, QTextEdit* editor, QTextCursor at, QMenu* editorMenu,
                    QSyntaxHighlighter* highlighter, QWidget* parent);
