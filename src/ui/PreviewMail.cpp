/*
 * Builds the preview window: one row per message the preview task reported, in a sortable list
 * with movable columns. Column 0 carries the check mark and, under `kNumberRole`, the server
 * number. That number keys `refs_` to the message reference captured when the row was built.
 * Clicks and the space bar toggle marks through `ToggleRow`. The two action buttons take the
 * checked rows out of the list and pass their references, with the account, to the download or
 * erase task. Closing saves the window size and column layout, and `WA_DeleteOnClose` then frees
 * the window.
 */
#include "ui/PreviewMail.h"

#include "base/TextUtils.h"
#include "base/DateTime.h"
#include "tasks/TaskPreviewMail.h"
#include "ui/IconTheme.h"
#include "ui/DateFormat.h"
#include "ui/Persistence.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A `string_view` need not be null-terminated, so the length is passed explicitly; the bytes are
// read as UTF-8.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), (qsizetype)s.size()); }

constexpr int kNumberRole = Qt::UserRole;      // column 0: the server's message number
constexpr int kValueRole = Qt::UserRole + 1;   // date and size columns: the value to sort by

// Dates and sizes sort by value, everything else by text without regard to
// case; Qt reverses the comparison for a descending sort.
class cPreviewItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Checked rows group together on the check column. Sizes compare as byte counts, not as their
    // formatted text. Rows without a date hold 0, which sorts below any positive date.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        // An item not yet in a tree compares by column 0.
        const int col = treeWidget() ? treeWidget()->sortColumn() : 0;
        switch (col) {
        case TfrmPreviewMail::clnCheckbox:
            return data(col, Qt::CheckStateRole).toInt() < other.data(col, Qt::CheckStateRole).toInt();
        case TfrmPreviewMail::clnDateTime: return data(col, kValueRole).toDouble() < other.data(col, kValueRole).toDouble();
        case TfrmPreviewMail::clnSize:
            return data(col, kValueRole).toLongLong() < other.data(col, kValueRole).toLongLong();
        default: return text(col).compare(other.text(col), Qt::CaseInsensitive) < 0;
        }
    }
};

}  // namespace

TfrmPreviewMail::TfrmPreviewMail(const cPreviewMailData& data, QWidget* parent)
    : QWidget(parent, Qt::Window), account_(data.Account)
{
    setObjectName("frmPreviewMail");
    // Closing deletes the window once `closeEvent` has saved its settings.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Q(PreviewCaption(data.Account)));
    setWindowIcon(ThemeIcon({"mail-receive", "mail-message", "internet-mail"}));

    auto* lay = new QVBoxLayout(this);
    lblStats = new QLabel(Q(PreviewStatsText(data.MessageCount, data.TotalSize)), this);
    lblStats->setObjectName("lblStats");
    lay->addWidget(lblStats);

    lstMsgs = new QTreeWidget(this);
    lstMsgs->setObjectName("lstMsgs");
    lstMsgs->setHeaderLabels({"", " Subject", " From", " To", " DateTime", " Size"});
    // The stored layout names the columns without the captions' leading
    // blank (the INI store trims values); the check column has no caption.
    const char* names[] = {"Checkbox", "Subject", "From", "To", "DateTime", "Size"};
    // Six names for the six header labels; these, not the captions, are what
    // `SaveColumns`/`LoadColumns` store and match.
    for (int c = 0; c < 6; ++c) lstMsgs->headerItem()->setData(c, Qt::UserRole, names[c]);
    lstMsgs->setRootIsDecorated(false);
    lstMsgs->setUniformRowHeights(true);
    lstMsgs->setAllColumnsShowFocus(true);
    lstMsgs->setSelectionMode(QAbstractItemView::SingleSelection);
    lstMsgs->setSortingEnabled(true);
    QHeaderView* header = lstMsgs->header();
    header->setSectionsMovable(true);
    header->setStretchLastSection(false);
    // Default widths; the `LoadColumns` call below may replace them with stored ones.
    header->resizeSection(clnCheckbox, 28);
    header->resizeSection(clnSubject, 250);
    header->resizeSection(clnAuthor, 140);
    header->resizeSection(clnTo, 140);
    header->resizeSection(clnDateTime, 125);
    header->resizeSection(clnSize, 80);

    for (const cPreviewRow& r : data.Rows) {
        auto* item = new cPreviewItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setData(clnCheckbox, Qt::CheckStateRole, Qt::Unchecked);
        item->setData(clnCheckbox, kNumberRole, r.Number);
        // Keyed by server number, so a duplicate number would replace the earlier reference while
        // both rows stay shown.
        refs_[r.Number] = r.Ref();
        item->setText(clnSubject, Q(r.Subject));
        item->setText(clnAuthor, Q(r.FromName));
        item->setText(clnTo, Q(r.To));
        // A date of 0 shows as blank but is still stored as the sort value below.
        item->setText(clnDateTime, r.Date != 0 ? FormatListDateTime(r.Date) : QString());
        item->setData(clnDateTime, kValueRole, r.Date);
        item->setText(clnSize, Q(FormatByteSize(r.Size)));
        // Cast so the `QVariant` holds a 64-bit value, which the comparison reads back with
        // `toLongLong`.
        item->setData(clnSize, kValueRole, (qlonglong)r.Size);
        item->setTextAlignment(clnSize, Qt::AlignRight | Qt::AlignVCenter);
        lstMsgs->addTopLevelItem(item);
    }
    // Newest first by default; `LoadColumns` runs after this so a stored sort overrides it.
    lstMsgs->sortByColumn(clnDateTime, Qt::DescendingOrder);
    LoadColumns(lstMsgs, "PreviewFrmColumns");
    // The top row after sorting becomes current, so the space bar works immediately.
    if (lstMsgs->topLevelItemCount() > 0) lstMsgs->setCurrentItem(lstMsgs->topLevelItem(0));
    lay->addWidget(lstMsgs, 1);

    // A click on a row toggles its mark; so does the space bar.
    connect(lstMsgs, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { ToggleRow(lstMsgs->indexOfTopLevelItem(item)); });
    // Sends the list's key presses through `eventFilter` for the space-bar toggle.
    lstMsgs->installEventFilter(this);

    auto* buttons = new QHBoxLayout;
    btnDownloadSelected = new QPushButton(ThemeIcon({"mail-receive", "download"}), "&Download selected", this);
    btnEraseSelected = new QPushButton(ThemeIcon({"edit-delete", "delete"}), "&Erase selected", this);
    btnClose = new QPushButton(ThemeIcon({"window-close", "dialog-close"}), "&Close", this);
    buttons->addWidget(btnDownloadSelected);
    buttons->addWidget(btnEraseSelected);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    lay->addLayout(buttons);
    connect(btnDownloadSelected, &QPushButton::clicked, this, &TfrmPreviewMail::btnDownloadSelectedClick);
    connect(btnEraseSelected, &QPushButton::clicked, this, &TfrmPreviewMail::btnEraseSelectedClick);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

    resize(820, 440);
    // Only the size is restored (`sizeOnly`), starting from 820x440 when nothing is stored; the
    // position is left to the window system, then kept on screen.
    LoadPlacement(this, "PreviewForm", true);
}

TfrmPreviewMail::~TfrmPreviewMail() = default;

int TfrmPreviewMail::RowNumber(int row) const
{
    QTreeWidgetItem* item = lstMsgs->topLevelItem(row);
    // The row index is the current displayed order after sorting; a row out of range gives 0.
    return item ? item->data(clnCheckbox, kNumberRole).toInt() : 0;
}

void TfrmPreviewMail::ToggleRow(int row)
{
    QTreeWidgetItem* item = lstMsgs->topLevelItem(row);
    if (!item) return;
    // Anything other than `Checked`, including partially checked, counts as unchecked and becomes
    // `Checked`.
    const bool checked = item->data(clnCheckbox, Qt::CheckStateRole).toInt() == Qt::Checked;
    item->setData(clnCheckbox, Qt::CheckStateRole, checked ? Qt::Unchecked : Qt::Checked);
}

std::vector<int> TfrmPreviewMail::CheckedNumbers() const
{
    std::vector<int> out;
    for (int i = lstMsgs->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* item = lstMsgs->topLevelItem(i);
        if (item->data(clnCheckbox, Qt::CheckStateRole).toInt() == Qt::Checked)
            out.push_back(item->data(clnCheckbox, kNumberRole).toInt());
    }
    return out;
}

std::vector<cServerMessageRef> TfrmPreviewMail::TakeCheckedRows()
{
    std::vector<cServerMessageRef> out;
    // Walks from the end so that removing row i never shifts a checked row still to be visited.
    // With rows 1 and 2 checked, taking 2 first leaves 1 at index 1.
    for (int i = lstMsgs->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* item = lstMsgs->topLevelItem(i);
        if (item->data(clnCheckbox, Qt::CheckStateRole).toInt() != Qt::Checked) continue;
        // Entries in `refs_` are kept after their rows are taken out.
        out.push_back(refs_[item->data(clnCheckbox, kNumberRole).toInt()]);
        delete lstMsgs->takeTopLevelItem(i);
    }
    return out;
}

void TfrmPreviewMail::BackToFront()
{
    raise();
    activateWindow();
}

void TfrmPreviewMail::btnDownloadSelectedClick()
{
    std::vector<cServerMessageRef> refs = TakeCheckedRows();
    // A download task starts only when at least one row was checked; the window is raised either
    // way.
    if (!refs.empty()) StartDownloadSelected(account_, refs);
    BackToFront();
}

void TfrmPreviewMail::btnEraseSelectedClick()
{
    // If the confirmation is refused, nothing is taken out of the list.
    if (!ConfirmEraseSelected()) return;
    // Started even with nothing checked: it logs in and reports 0 deleted.
    StartEraseSelected(account_, TakeCheckedRows());
    BackToFront();
}

bool TfrmPreviewMail::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lstMsgs && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        if (QTreeWidgetItem* item = lstMsgs->currentItem()) ToggleRow(lstMsgs->indexOfTopLevelItem(item));
        // Space is consumed even when there is no current item, so the tree's own space handling
        // never runs.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmPreviewMail::closeEvent(QCloseEvent* event)
{
    SavePlacement(this, "PreviewForm", true);
    SaveColumns(lstMsgs, "PreviewFrmColumns");
    // Accepting lets the close go ahead, after which `WA_DeleteOnClose` deletes the window.
    event->accept();
}

TfrmPreviewMail* ShowPreviewWindow(const cPreviewMailData& data)
{
    // No parent, so the window is top-level. Callers must not delete it, because it deletes itself
    // when closed.
    auto* w = new TfrmPreviewMail(data);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}
