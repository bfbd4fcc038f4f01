#pragma once
// Fonts, window placements and list-column layouts kept in "Options.ini".

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;
class QTreeView;
class QLabel;

// Keys "Name", "Size", "Colour", "Charset", "Bold", "Italic", "Underline".
// Loading adds a style whose key is true and never removes one.
struct cFontSetting {
    QFont Font;
    int Colour = 0;    // 0x00BBGGRR
    int Charset = 0;
};
void LoadFont(cFontSetting& font, const QString& section);
void SaveFont(const cFontSetting& font, const QString& section);

// "Top" and "Left" (unless sizeOnly), "Height" and "Width"; defaults are the
// window's current values. The position is the outer frame's, the size the
// inside's: what move() and resize() take back, so a window comes back
// where it was rather than a title bar lower. A loaded placement is kept on
// the screen (KeepOnScreen).
void LoadPlacement(QWidget* window, const QString& section, bool sizeOnly);
void SavePlacement(const QWidget* window, const QString& section, bool sizeOnly);

// Shrinks window to the available area of the screen that holds anchor (the
// window's own screen without one) and moves it inside that area. With
// centre, it is first centred over anchor.
void KeepOnScreen(QWidget* window, const QWidget* anchor = nullptr, bool centre = false);

// "Column<i>_Visible", "_Width", "_Name", "_Sort" (0 none, 1 ascending,
// 2 descending). A column's name is its header's Qt::UserRole data, or its
// header text when there is none. Columns that no longer exist are skipped.
void LoadColumns(QTreeView* list, const QString& section);
void SaveColumns(const QTreeView* list, const QString& section);

// The label shows " <name> <size>pt" in that font and colour.
void ShowFontSample(QLabel* label, const cFontSetting& font);

// The colour behind a dialog's page control: always the standard one here.
QColor PageBackdropColour();

// 0x00BBGGRR <-> QColor
QColor ColourFromInt(int bgr);
int ColourToInt(const QColor& c);
