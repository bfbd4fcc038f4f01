#pragma once
// The rows of the message list: one pointer per message to the header record
// that the open mailbox keeps (never a copy and never a widget per row), in
// the current sort order. Texts, fonts and pictures are produced only for the
// rows the view paints.

#include "message/Message.h"
#include "store/BulkMemory.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <vector>

class cMessageListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum eColumn { clnSubject = 0, clnAuthor, clnTo, clnAttachments, clnDateTime, clnSize, clnAccount, ColumnCount };

    explicit cMessageListModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order) override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    // A million rows of a large mailbox are filled right after they are
    // allocated: their memory comes in huge pages where the kernel has them.
    using cRowList = std::vector<cMessage*, cBulkAllocator<cMessage*>>;

    // Replaces every row (stored order), then sorts by the current sort.
    // Gives back how many of the rows are unread, counted in the pass the
    // sort makes over the records anyway.
    int SetRows(cRowList rows);
    void Clear() { SetRows({}); }
    cMessage* Row(int row) const { return row >= 0 && row < (int)rows_.size() ? rows_[row] : nullptr; }
    const cRowList& Rows() const { return rows_; }

    // AddMessageRow: appends (the list is sorted again by the caller).
    void AddMessageRow(cMessage* msg);
    void RemoveMessageRow(int row);
    // The record's fields changed in place: repaint the row.
    void RefreshMessageRow(int row);
    int FindMessageRow(int32_t pk) const;
    void Resort() { sort(sortColumn_, sortOrder_); }

    // The text of a cell as shown (and as compared when sorting).
    QString CellText(const cMessage& m, int column) const;
    // <0, 0, >0 by the column's rule, ascending.
    static int Compare(const cMessage& a, const cMessage& b, int column, bool showFullName);

    void SetShowFullName(bool on);
    bool ShowFullName() const { return showFullName_; }
    void SetColourAsFlags(bool on);
    int SortColumn() const { return sortColumn_; }
    Qt::SortOrder SortOrder() const { return sortOrder_; }

    static QColor FlagColour(int flag);
    static QString FlagName(int flag);
    static QIcon FlagIcon(int flag);
    static QIcon StatusIcon(eMsgStatus status);

private:
    QIcon RowIcon(const cMessage& m) const;

    cRowList rows_;
    bool showFullName_ = false;
    bool colourAsFlags_ = false;
    int sortColumn_ = clnDateTime;
    Qt::SortOrder sortOrder_ = Qt::DescendingOrder;
    mutable QIcon rowIcons_[5][6];
};

// The mime type of a message drag inside this program.
inline constexpr char kMessageDragMime[] = "application/x-quillmoor-messages";
