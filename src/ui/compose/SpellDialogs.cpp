/*
 * Builds the spell checker's Qt windows around one cSpellChecker held by reference. The settings
 * dialog shows a checkable list that maps onto the active dictionary names. The check dialog is
 * reopened by Run once per misspelling. A free function builds the editor's context menu. Run and
 * SpellingMenu both find words through MisspellingsOf, which gives UTF-16 offsets inside one text
 * block, and add the block's document position to select a word. Run calls exec many times, so the
 * check dialog's buttons end each exec with a choice code instead of closing the dialog for good.
 */
#include "ui/compose/SpellDialogs.h"

#include "ui/compose/SpellHighlighter.h"

#include "platform/SpellChecker.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Uses the string's explicit size, so zero bytes inside it do not cut the text short.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), (qsizetype)s.size()); }

}  // namespace

cSpellSettingsDialog::cSpellSettingsDialog(cSpellChecker& speller, QWidget* parent) : QDialog(parent), speller_(speller)
{
    setWindowTitle("Spell checker settings");
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel("Active dictionaries:", this));
    list_ = new QListWidget(this);
    list_->setObjectName("lstDictionaries");
    // A dictionary starts checked only when its Name appears among these active names.
    const auto active = speller.Active();
    for (const auto& d : speller.Available()) {
        auto* item = new QListWidgetItem(Q(d.Name), list_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(std::find(active.begin(), active.end(), d.Name) != active.end() ? Qt::Checked
                                                                                           : Qt::Unchecked);
    }
    // The label goes above the list, and the list stays in the layout even when it is empty.
    if (speller.Available().empty()) v->addWidget(new QLabel("No dictionaries are installed.", this));
    v->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
}

void cSpellSettingsDialog::accept()
{
    // Collects the text of every checked row in list order and passes the whole set to SetActive,
    // so unchecking every row passes an empty vector; the base accept then closes the dialog.
    std::vector<std::string> names;
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked) names.push_back(list_->item(i)->text().toStdString());
    speller_.SetActive(names);
    QDialog::accept();
}

cSpellCheckDialog::cSpellCheckDialog(cSpellChecker& speller, QTextEdit* editor, QWidget* parent)
    : QDialog(parent), speller_(speller), editor_(editor)
{
    setWindowTitle("Spell check");
    auto* v = new QVBoxLayout(this);
    word_ = new QLabel(this);
    word_->setObjectName("lblWord");
    word_->setTextFormat(Qt::PlainText);
    v->addWidget(word_);
    changeTo_ = new QLineEdit(this);
    changeTo_->setObjectName("edtChangeTo");
    v->addWidget(changeTo_);
    suggestions_ = new QListWidget(this);
    suggestions_->setObjectName("lstSuggestions");
    v->addWidget(suggestions_);
    // Picking a suggestion copies it into the edit box, and Change inserts whatever that box
    // holds.
    connect(suggestions_, &QListWidget::currentTextChanged, changeTo_, &QLineEdit::setText);
    auto* h = new QHBoxLayout();
    // Each button ends exec with its eChoice value through done, so Run can tell which one was
    // pressed. The captures by reference are used only while the constructor runs.
    auto button = [&](const char* name, const QString& caption, int result) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        h->addWidget(b);
        return b;
    };
    button("btnChange", "&Change", chChange)->setDefault(true);
    button("btnIgnore", "&Ignore", chIgnore);
    button("btnIgnoreAll", "Ignore &all", chIgnoreAll);
    // chCancel is 0, the same code QDialog::Rejected gives, so closing with Escape or the window
    // button also counts as cancel in Run.
    button("btnCancel", "Cancel", chCancel);
    v->addLayout(h);
}

// Blocks are visited in order. Inside a block, from is the UTF-16 offset where the search resumes.
// The block's misspellings are computed again after each choice, because a replacement shifts the
// offsets.
bool cSpellCheckDialog::Run()
{
    for (QTextBlock b = editor_->document()->begin(); b.isValid(); b = b.next()) {
        int from = 0;
        for (;;) {
            cTextMisspelling miss;
            bool found = false;
            // Takes the first listed misspelling that starts at or after from.
            for (const auto& m : MisspellingsOf(speller_, b.text()))
                if (m.Start >= from) {
                    miss = m;
                    found = true;
                    break;
                }
            if (!found) break;
            // Selection uses document positions, that is block start plus offset: a word at 4 of
            // length 3 in a block starting at 100 selects 104 to 107.
            QTextCursor c(b);
            c.setPosition(b.position() + miss.Start);
            c.setPosition(b.position() + miss.Start + miss.Length, QTextCursor::KeepAnchor);
            editor_->setTextCursor(c);
            word_->setText("Not in the dictionary: " + miss.Word);
            suggestions_->clear();
            for (const auto& s : speller_.Suggest(miss.Word.toStdString())) suggestions_->addItem(Q(s));
            // The edit box starts with the first suggestion, or with the word itself when there is
            // none.
            changeTo_->setText(suggestions_->count() ? suggestions_->item(0)->text() : miss.Word);
            const int choice = exec();
            if (choice == chCancel) return false;
            if (choice == chChange) {
                const QString with = changeTo_->text();
                c.insertText(with);
                // The search resumes after the inserted text, so the replacement is not checked
                // again: a word at 4 changed to six letters resumes at 10.
                from = miss.Start + (int)with.size();
            } else {
                // Ignore all makes the checker skip the word everywhere; plain Ignore only steps
                // past this occurrence.
                if (choice == chIgnoreAll) speller_.Ignore(miss.Word.toStdString());
                from = miss.Start + miss.Length;
            }
        }
    }
    return true;
}

// The new menu is parented to parent. Only the first misspelling containing the cursor adds items,
// and the editor's own items follow them.
QMenu* SpellingMenu(cSpellChecker& speller, QTextEdit* editor, QTextCursor at, QMenu* editorMenu,
                    QSyntaxHighlighter* highlighter, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const QTextBlock block = at.block();
    const int pos = at.positionInBlock();
    for (const auto& m : MisspellingsOf(speller, block.text())) {
        // A cursor just after the last letter still counts: with Start 4 and Length 3, positions 4
        // to 7 match.
        if (pos < m.Start || pos > m.Start + m.Length) continue;
        const auto suggestions = speller.Suggest(m.Word.toStdString());
        // No more than eight suggestions are listed.
        for (size_t i = 0; i < suggestions.size() && i < 8; ++i) {
            const QString s = Q(suggestions[i]);
            // The block and offsets are captured by value, so choosing an item replaces the text
            // found at those offsets at that moment. The editor as context object drops the
            // action's connection once the editor is destroyed.
            menu->addAction(s, editor, [editor, block, m, s] {
                QTextCursor c(block);
                c.setPosition(block.position() + m.Start);
                c.setPosition(block.position() + m.Start + m.Length, QTextCursor::KeepAnchor);
                c.insertText(s);
                editor->setTextCursor(c);
            });
        }
        if (suggestions.empty()) menu->addAction("(no suggestions)")->setEnabled(false);
        const std::string word = m.Word.toStdString();
        // speller is captured by reference and so must outlive the menu. rehighlight redraws the
        // underlines so the ignored word loses its mark at once.
        menu->addAction("Ignore all", editor, [&speller, word, highlighter] {
            speller.Ignore(word);
            if (highlighter) highlighter->rehighlight();
        });
        menu->addSeparator();
        // Stops after the first misspelling that matches.
        break;
    }
    // The editor's actions are shared, not moved, so editorMenu still owns them.
    menu->addActions(editorMenu->actions());
    return menu;
}
