/*
 * Reads and writes the UI settings kept in the shared options store (`App().Options`): font
 * settings, window positions and sizes, and tree-view column layouts. It also converts between a
 * 0x00BBGGRR integer and `QColor`. Every writer wraps its writes in `BeginUpdate`/`EndUpdate` on
 * that one `cIniFile`. Every reader falls back to a default, often the widget's current value,
 * when a key is absent. `LoadPlacement` always ends with `KeepOnScreen`, so a stored placement is
 * pulled back onto an available screen. Columns are stored and found by name rather than by
 * position, so `SaveColumns` and `LoadColumns` both rely on the same `ColumnName` rule.
 */
#include "ui/Persistence.h"

#include "context/AppContext.h"
#include "context/Options.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QTreeView>
#include <QWidget>

#include <algorithm>

namespace {

// Dereferenced without a check, so `App().Options` must be set before any function here is called.
cIniFile& Ini() { return *App().Options; }
std::string S(const QString& s) { return s.toStdString(); }

QString ColumnName(const QAbstractItemModel* model, int logical)
{
    // The `UserRole` name wins over the caption. The preview window sets "Subject" for the caption
    // " Subject", so "Subject" is what gets stored and matched.
    QVariant v = model->headerData(logical, Qt::Horizontal, Qt::UserRole);
    if (v.isValid() && !v.toString().isEmpty()) return v.toString();
    return model->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
}

}  // namespace

// The low byte is red, so 0x00336699 gives red 0x99, green 0x66 and blue 0x33. `ColourToInt` packs
// the same layout back and drops alpha.
QColor ColourFromInt(int bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
int ColourToInt(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

void LoadFont(cFontSetting& font, const QString& section)
{
    std::string s = S(section);
    cIniFile& ini = Ini();
    font.Font.setFamily(QString::fromStdString(ini.ReadString(s, "Name", opt::FontDefaultName)));
    int size = ini.ReadInteger(s, "Size", opt::FontDefaultSize);
    // A zero or negative size keeps the font's current point size. For example, `SaveFont` writes
    // -1 for a pixel-sized font, because `pointSize()` reports -1, and loading that changes
    // nothing.
    if (size > 0) font.Font.setPointSize(size);
    // An absent key gives colour 0 and charset 0. `Charset` is only carried along; it is not
    // applied to the `QFont`.
    font.Colour = ini.ReadInteger(s, "Colour", 0);
    font.Charset = ini.ReadInteger(s, "Charset", 0);
    if (ini.ReadBool(s, "Bold", font.Font.bold())) font.Font.setBold(true);
    if (ini.ReadBool(s, "Italic", font.Font.italic())) font.Font.setItalic(true);
    if (ini.ReadBool(s, "Underline", font.Font.underline())) font.Font.setUnderline(true);
}

void SaveFont(const cFontSetting& font, const QString& section)
{
    std::string s = S(section);
    cIniFile& ini = Ini();
    ini.BeginUpdate();
    ini.WriteString(s, "Name", S(font.Font.family()));
    ini.WriteInteger(s, "Size", font.Font.pointSize());
    ini.WriteInteger(s, "Colour", font.Colour);
    ini.WriteInteger(s, "Charset", font.Charset);
    ini.WriteBool(s, "Bold", font.Font.bold());
    ini.WriteBool(s, "Italic", font.Font.italic());
    ini.WriteBool(s, "Underline", font.Font.underline());
    ini.EndUpdate();
}

void LoadPlacement(QWidget* window, const QString& section, bool sizeOnly)
{
    std::string s = S(section);
    cIniFile& ini = Ini();
    QRect g = window->geometry();
    // Only the position is skipped with `sizeOnly`; the size is still read, and the result is
    // still kept on screen.
    if (!sizeOnly) window->move(ini.ReadInteger(s, "Left", g.left()), ini.ReadInteger(s, "Top", g.top()));
    int h = ini.ReadInteger(s, "Height", g.height()), w = ini.ReadInteger(s, "Width", g.width());
    // A zero or negative stored width or height leaves the window's current size.
    if (w > 0 && h > 0) window->resize(w, h);
    KeepOnScreen(window);
}

void KeepOnScreen(QWidget* window, const QWidget* anchor, bool centre)
{
    // Uses the anchor's screen if given, otherwise the window's own, then the primary screen. With
    // no screen at all the window is left untouched.
    QScreen* screen = anchor ? anchor->screen() : window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect avail = screen->availableGeometry();
    // The frame around the inside, as far as it is known before the window
    // was shown (nothing offscreen or before the first show).
    const QRect frame = window->frameGeometry(), inside = window->geometry();
    // The decoration's extra width and height. Before the first show the frame equals the inner
    // geometry, so both are 0 and only the inner size is fitted.
    const int extraW = std::max(0, frame.width() - inside.width());
    const int extraH = std::max(0, frame.height() - inside.height());
    // The cap is on the inner size, so that inner size plus decoration fits. With an available
    // height of 1040 and `extraH` 30, the inner height can be at most 1010.
    QSize size = window->size().boundedTo(QSize(avail.width() - extraW, avail.height() - extraH));
    // The final `expandedTo(1,1)` keeps the size positive even when the decoration alone exceeds
    // the area. For example, an area 20 high with `extraH` 30 bounds the height to -10, which
    // becomes 1.
    size = size.expandedTo(window->minimumSizeHint().boundedTo(size)).expandedTo(QSize(1, 1));
    if (size != window->size()) window->resize(size);
    QPoint pos = window->pos();
    const int outerW = size.width() + extraW, outerH = size.height() + extraH;
    if (centre && anchor) {
        const QRect a = anchor->frameGeometry();
        // Centres the outer frame, not the inner rect, on the centre of the anchor's frame.
        pos = QPoint(a.center().x() - outerW / 2, a.center().y() - outerH / 2);
    }
    // The upper bound is never below `avail.left()`, so `std::clamp` never sees lo > hi. A window
    // wider than the area is pinned to its left edge. With an area from 0 to 1919 and `outerW`
    // 820, x is kept within 0 to 1100.
    pos.setX(std::clamp(pos.x(), avail.left(), std::max(avail.left(), avail.right() + 1 - outerW)));
    pos.setY(std::clamp(pos.y(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - outerH)));
    // `move` and `resize` are called only when the value changed, which avoids needless geometry
    // events.
    if (pos != window->pos()) window->move(pos);
}

void SavePlacement(const QWidget* window, const QString& section, bool sizeOnly)
{
    std::string s = S(section);
    cIniFile& ini = Ini();
    QRect g = window->geometry();
    ini.BeginUpdate();
    if (!sizeOnly) {
        ini.WriteInteger(s, "Top", window->pos().y());
        ini.WriteInteger(s, "Left", window->pos().x());
    }
    ini.WriteInteger(s, "Height", g.height());
    ini.WriteInteger(s, "Width", g.width());
    ini.EndUpdate();
}

void SaveColumns(const QTreeView* list, const QString& section)
{
    std::string s = S(section);
    cIniFile& ini = Ini();
    const QHeaderView* header = list->header();
    const QAbstractItemModel* model = list->model();
    if (!model) return;
    ini.BeginUpdate();
    // Clears the whole section first, so `Column<i>` keys left over from a layout with more
    // columns do not survive.
    ini.EraseSection(s);
    // Walks visual positions, so `Column0` is the leftmost shown position. Hidden columns are
    // saved too, with `_Visible` false.
    for (int visual = 0; visual < header->count(); ++visual) {
        int logical = header->logicalIndex(visual);
        std::string p = "Column" + std::to_string(visual);
        ini.WriteBool(s, p + "_Visible", !header->isSectionHidden(logical));
        ini.WriteInteger(s, p + "_Width", header->sectionSize(logical));
        ini.WriteString(s, p + "_Name", S(ColumnName(model, logical)));
        int sort = 0;
        // At most one column gets a non-zero `_Sort`, and only while the sort indicator is shown.
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == logical)
            sort = header->sortIndicatorOrder() == Qt::AscendingOrder ? 1 : 2;
        ini.WriteInteger(s, p + "_Sort", sort);
    }
    ini.EndUpdate();
}

void LoadColumns(QTreeView* list, const QString& section)
{
    std::string s = S(section);
    cIniFile& ini = Ini();
    QHeaderView* header = list->header();
    QAbstractItemModel* model = list->model();
    if (!model) return;
    // Suspends repainting during the many resizes and moves below; it is re-enabled at the end.
    list->setUpdatesEnabled(false);
    int count = header->count();
    for (int i = 0; i < count; ++i) {
        std::string p = "Column" + std::to_string(i);
        QString name = QString::fromStdString(ini.ReadString(s, p + "_Name", ""));
        int logical = -1;
        // Finds the logical column carrying the stored name. With duplicate names the first one
        // wins, and a name that matches no column skips that entry.
        for (int c = 0; c < count; ++c)
            if (ColumnName(model, c) == name) {
                logical = c;
                break;
            }
        if (logical < 0) continue;
        header->setSectionHidden(logical, !ini.ReadBool(s, p + "_Visible", true));
        int width = ini.ReadInteger(s, p + "_Width", header->sectionSize(logical));
        if (width > 0) header->resizeSection(logical, width);
        // Entries are handled in ascending i, so each matched column lands at visual position i
        // and the saved left-to-right order is rebuilt. For example, `Column0_Name=Size` moves
        // Size to the far left.
        header->moveSection(header->visualIndex(logical), i);
        int sort = ini.ReadInteger(s, p + "_Sort", 0);
        // Each stored sort re-sorts the list. If several entries held one, the last would win;
        // `SaveColumns` writes at most one.
        if (sort == 1 || sort == 2) {
            header->setSortIndicatorShown(true);
            list->sortByColumn(logical, sort == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
        }
    }
    list->setUpdatesEnabled(true);
}

void ShowFontSample(QLabel* label, const cFontSetting& font)
{
    // For example " Sans 10pt", with a leading blank before the family.
    label->setText(" " + font.Font.family() + " " + QString::number(font.Font.pointSize()) + "pt");
    label->setFont(font.Font);
    QPalette pal = label->palette();
    // The colour goes on `WindowText`, which is the role a `QLabel` draws its text with.
    pal.setColor(QPalette::WindowText, ColourFromInt(font.Colour));
    label->setPalette(pal);
}

QColor PageBackdropColour() { return QApplication::palette().color(QPalette::Button); }
