#pragma once
// Binds dialog controls to keys of "Options.ini": LoadAll puts each key's
// value (or its default) into its control, SaveAll writes them back.

#include "ui/Persistence.h"

#include <QVariant>
#include <QString>
#include <vector>

class QObject;
class QButtonGroup;
class QWidget;

class cPropertyBag {
public:
    enum eBindingKind {
        bkEdit = 0,         // QLineEdit: text, written in double quotes
        bkComboBox = 1,     // QComboBox: item index
        bkCheckBox = 2,     // QCheckBox: check mark
        bkRadioGroup = 3,   // QButtonGroup: index of the checked button
        bkFont = 4,         // cFontSetting
        bkColourPanel = 5,  // a widget whose background shows a 0x00BBGGRR colour
        bkRadioButton = 6   // QRadioButton: check mark
    };
    struct cItem {
        QObject* Control = nullptr;
        cFontSetting* Font = nullptr;
        eBindingKind Kind = bkEdit;
        QString Section;
        QString Key;
        QVariant Default;
        // Fonts only: see AddFont.
        bool KeepUnlessStored = false;
        cFontSetting Loaded;
    };

    // With keepUnlessStored, a section that holds no font leaves the font as
    // the caller set it (the font the program uses then), and SaveAll writes
    // it only when it was changed: an untouched dialog must not replace the
    // desktop's font with a stored one.
    void AddFont(cFontSetting* font, const QString& section, bool keepUnlessStored = false);
    // The kind follows from the control's class; false for a class that
    // cannot be bound.
    bool Bind(QObject* control, const QString& section, const QVariant& def, const QString& key);
    void LoadAll();
    void SaveAll();
    const std::vector<cItem>& Items() const { return items_; }

    // A colour panel's colour (kept in the widget's "colour" property).
    static int PanelColour(const QWidget* panel);
    static void SetPanelColour(QWidget* panel, int colour);

private:
    std::vector<cItem> items_;
};
