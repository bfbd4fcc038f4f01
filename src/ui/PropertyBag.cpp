/*
 * Keeps an ordered list of bindings, each a control, or a `cFontSetting`, with its section, key
 * and default. `LoadAll` and `SaveAll` walk the list in the order it was built and move values
 * between the controls and the shared options store. `Bind` picks a kind by testing the control's
 * class. Fonts use `LoadFont`/`SaveFont` with their own fixed key names, so their `Key` is unused.
 * `SaveAll` brackets all writes in one `BeginUpdate`/`EndUpdate`.
 */
#include "ui/PropertyBag.h"

#include "context/AppContext.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QRadioButton>

// The bag holds a raw pointer, so the `cFontSetting` must outlive it.
void cPropertyBag::AddFont(cFontSetting* font, const QString& section, bool keepUnlessStored)
{
    cItem item;
    item.Font = font;
    item.Kind = bkFont;
    item.Section = section;
    item.KeepUnlessStored = keepUnlessStored;
    items_.push_back(item);
}

bool cPropertyBag::Bind(QObject* control, const QString& section, const QVariant& def, const QString& key)
{
    cItem item;
    item.Control = control;
    item.Section = section;
    item.Key = key;
    item.Default = def;
    // `QFrame` is tested last, so any `QFrame`-derived control not matched earlier, such as a
    // `QLabel`, is bound as a colour panel.
    if (qobject_cast<QLineEdit*>(control)) item.Kind = bkEdit;
    else if (qobject_cast<QComboBox*>(control)) item.Kind = bkComboBox;
    else if (qobject_cast<QCheckBox*>(control)) item.Kind = bkCheckBox;
    else if (qobject_cast<QButtonGroup*>(control)) item.Kind = bkRadioGroup;
    else if (qobject_cast<QRadioButton*>(control)) item.Kind = bkRadioButton;
    else if (qobject_cast<QFrame*>(control)) item.Kind = bkColourPanel;
    else return false;
    // The same control may be bound more than once; each binding is loaded and saved separately.
    items_.push_back(item);
    return true;
}

// A panel whose "colour" property was never set reads as 0.
int cPropertyBag::PanelColour(const QWidget* panel) { return panel->property("colour").toInt(); }

void cPropertyBag::SetPanelColour(QWidget* panel, int colour)
{
    panel->setProperty("colour", colour);
    // Without auto-fill the widget would not paint the `Window` colour set below.
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, ColourFromInt(colour));
    panel->setPalette(pal);
}

void cPropertyBag::LoadAll()
{
    cIniFile& ini = *App().Options;
    for (auto& it : items_) {
        std::string s = it.Section.toStdString(), k = it.Key.toStdString();
        switch (it.Kind) {
        case bkEdit:
            static_cast<QLineEdit*>(it.Control)->setText(
                QString::fromStdString(ini.ReadString(s, k, it.Default.toString().toStdString())));
            break;
        case bkComboBox:
            static_cast<QComboBox*>(it.Control)->setCurrentIndex(ini.ReadInteger(s, k, it.Default.toInt()));
            break;
        case bkCheckBox:
            static_cast<QCheckBox*>(it.Control)->setChecked(ini.ReadBool(s, k, it.Default.toBool()));
            break;
        case bkRadioGroup: {
            auto* group = static_cast<QButtonGroup*>(it.Control);
            int index = ini.ReadInteger(s, k, it.Default.toInt());
            auto buttons = group->buttons();
            // The stored value is a position in `buttons()`; an index outside that list leaves the
            // group as it is.
            if (index >= 0 && index < buttons.size()) buttons[index]->setChecked(true);
            break;
        }
        case bkFont:
            // `Loaded` is snapshotted whether or not the font was read, so `SaveAll` can tell if
            // the dialog changed it.
            if (!it.KeepUnlessStored || ini.ValueExists(s, "Name")) LoadFont(*it.Font, it.Section);
            it.Loaded = *it.Font;
            break;
        case bkColourPanel:
            SetPanelColour(static_cast<QWidget*>(it.Control), ini.ReadInteger(s, k, it.Default.toInt()));
            break;
        case bkRadioButton:
            static_cast<QRadioButton*>(it.Control)->setChecked(ini.ReadBool(s, k, it.Default.toBool()));
            break;
        }
    }
}

void cPropertyBag::SaveAll()
{
    cIniFile& ini = *App().Options;
    ini.BeginUpdate();
    for (auto& it : items_) {
        std::string s = it.Section.toStdString(), k = it.Key.toStdString();
        switch (it.Kind) {
        case bkEdit:
            ini.WriteString(s, k, "\"" + static_cast<QLineEdit*>(it.Control)->text().toStdString() + "\"");
            break;
        case bkComboBox: ini.WriteInteger(s, k, static_cast<QComboBox*>(it.Control)->currentIndex()); break;
        case bkCheckBox: ini.WriteBool(s, k, static_cast<QCheckBox*>(it.Control)->isChecked()); break;
        case bkRadioGroup: {
            auto* group = static_cast<QButtonGroup*>(it.Control);
            // With no button checked, `indexOf(nullptr)` gives -1, which `LoadAll` later ignores.
            ini.WriteInteger(s, k, group->buttons().indexOf(group->checkedButton()));
            break;
        }
        case bkFont:
            // A kept font is skipped only while no font is stored and its family, styles, colour
            // and charset all match the snapshot.
            if (it.KeepUnlessStored && !ini.ValueExists(s, "Name") && it.Font->Font == it.Loaded.Font &&
                it.Font->Colour == it.Loaded.Colour && it.Font->Charset == it.Loaded.Charset)
                break;
            SaveFont(*it.Font, it.Section);
            break;
        case bkColourPanel: ini.WriteInteger(s, k, PanelColour(static_cast<QWidget*>(it.Control))); break;
        case bkRadioButton: ini.WriteBool(s, k, static_cast<QRadioButton*>(it.Control)->isChecked()); break;
        }
    }
    ini.EndUpdate();
}
