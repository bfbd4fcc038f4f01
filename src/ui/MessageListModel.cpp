#include "ui/MessageListModel.h"

#include "base/TextUtils.h"
#include "base/DateTime.h"
#include "store/BulkMemory.h"
#include "ui/DateFormat.h"
#include "ui/PlainText.h"
#include "ui/IconTheme.h"

#include <QFont>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), (qsizetype)s.size()); }

// Letters A to Z folded only: bytes above 127 compare as they are.
int CompareNoCaseAscii(std::string_view a, std::string_view b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'a' && x <= 'z') x -= 32;
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string_view TextOf(const cMessage& m, int column, bool showFullName)
{
    switch (column) {
    case cMessageListModel::clnSubject: return m.Subject();
    case cMessageListModel::clnAuthor: return showFullName ? m.From() : m.FromName();
    case cMessageListModel::clnTo: return m.To();
    case cMessageListModel::clnAccount: return m.Account();
    default: return {};
    }
}

// The scratch arrays of a sort, on pages of their own that the kernel may
// back with huge pages: for a million rows they are tens of megabytes, and
// faulting them in 4 KB at a time costs more than the sort itself.
template <typename T>
class cScratch {
public:
    explicit cScratch(size_t n) : n_(n), p_(static_cast<T*>(AllocateBulk(n * sizeof(T))))
    {
        if (!p_) throw std::bad_alloc();
    }
    ~cScratch() { FreeBulk(p_, n_ * sizeof(T)); }
    cScratch(const cScratch&) = delete;
    cScratch& operator=(const cScratch&) = delete;
    T* Get() const { return p_; }
    T& operator[](size_t i) const { return p_[i]; }

private:
    size_t n_;
    T* p_;
};

// A number's key: unsigned, ordered as the numbers are, and its bits
// reversed for a descending sort, so both orders sort ascending by key.
uint64_t NumberKey(double v, bool desc)
{
    // A date read from a file may be anything: an undefined one sorts first.
    // Minus zero equals zero, so it must not get a key of its own.
    if (v != v) v = -HUGE_VAL;
    if (v == 0) v = 0;
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    uint64_t key = bits >> 63 ? ~bits : bits | (uint64_t{1} << 63);
    return desc ? ~key : key;
}

// Sorts rows by a number column, keeping equal rows in their order. The
// stored order is arrival order, so by date the rows are often in order
// already, or in exactly the reverse order for the newest first: both are
// found in the pass that makes the keys and cost no more. Otherwise a
// least-significant-digit radix sort: it keeps equal keys in order without
// comparing places, takes a fixed number of passes over a compact array of
// (key, row) pairs rather than some twenty million comparisons, and skips
// the digits that every key shares (the sign and exponent of dates of a few
// years are one value).
int SortRowsByNumber(cMessageListModel::cRowList& rows, int column, bool desc)
{
    struct cKey {
        uint64_t key;
        cMessage* row;
    };
    constexpr int kDigitBits = 11;
    constexpr int kDigits = (64 + kDigitBits - 1) / kDigitBits;
    constexpr size_t kBuckets = size_t{1} << kDigitBits;
    const size_t n = rows.size();
    // Every key is written before it is read.
    cScratch<cKey> keys(n);
    bool ascending = true, descending = true;
    uint64_t previous = 0;
    int unread = 0;
    for (size_t i = 0; i < n; ++i) {
        cMessage* m = rows[i];
        unread += m->Read == 0;
        double v = column == cMessageListModel::clnDateTime ? m->Date
                   : column == cMessageListModel::clnSize   ? (double)m->Size
                                                            : (double)(m->HasAttachments != 0);
        uint64_t k = NumberKey(v, desc);
        if (i > 0) {
            ascending &= previous <= k;
            descending &= previous >= k;
        }
        keys[i] = {k, m};
        previous = k;
    }
    if (ascending) return unread;
    if (descending) {
        // Every key is at most the one before: reversed, equal keys would
        // come out in reverse order, so each run of them is turned back.
        std::reverse(rows.begin(), rows.end());
        for (size_t i = 0; i < n;) {
            size_t j = i + 1;
            while (j < n && keys[n - 1 - j].key == keys[n - 1 - i].key) ++j;
            std::reverse(rows.begin() + (ptrdiff_t)i, rows.begin() + (ptrdiff_t)j);
            i = j;
        }
        return unread;
    }
    std::vector<uint32_t> counts(kDigits * kBuckets, 0);
    for (size_t i = 0; i < n; ++i)
        for (int d = 0; d < kDigits; ++d) ++counts[d * kBuckets + ((keys[i].key >> (d * kDigitBits)) & (kBuckets - 1))];
    cScratch<cKey> spare(n);
    cKey* from = keys.Get();
    cKey* to = spare.Get();
    for (int d = 0; d < kDigits; ++d) {
        uint32_t* count = &counts[d * kBuckets];
        const int shift = d * kDigitBits;
        if (count[(from[0].key >> shift) & (kBuckets - 1)] == n) continue;  // one value: nothing moves
        uint32_t sum = 0;
        for (size_t b = 0; b < kBuckets; ++b) {
            uint32_t c = count[b];
            count[b] = sum;
            sum += c;
        }
        for (size_t i = 0; i < n; ++i) to[count[(from[i].key >> shift) & (kBuckets - 1)]++] = from[i];
        std::swap(from, to);
    }
    for (size_t i = 0; i < n; ++i) rows[i] = from[i].row;
    return unread;
}

// Sorts rows by the column's rule (Compare), keeping equal rows in their
// order. A million rows take some twenty million comparisons: each goes
// through a key made once per row beforehand instead of chasing two records
// and finding their texts each time, and the row's place breaks ties, so an
// unstable sort keeps equal rows in order. A text is sorted sixteen bytes at
// a time: its key is the next sixteen bytes folded as the comparison folds
// them (so keys order as the texts do), and only rows whose texts agree so
// far are sorted again by the next sixteen.
// Gives back how many rows are unread, counted while the keys are made.
int SortRows(cMessageListModel::cRowList& rows, int column, bool showFullName, bool desc)
{
    const size_t n = rows.size();
    if (n < 2) return n == 1 && rows[0]->Read == 0;
    if (column == cMessageListModel::clnDateTime || column == cMessageListModel::clnSize ||
        column == cMessageListModel::clnAttachments)
        return SortRowsByNumber(rows, column, desc);
    struct cKey {
        uint64_t high, low;  // 16 bytes from the level's offset, folded, big-endian, zero-padded
        uint32_t at;
        uint32_t length;
    };
    auto fold = [](std::string_view s, size_t from) {
        uint64_t k = 0;
        for (size_t i = from; i < from + 8; ++i) {
            unsigned char c = i < s.size() ? (unsigned char)s[i] : 0;
            if (c >= 'a' && c <= 'z') c -= 32;
            k = k << 8 | c;
        }
        return k;
    };
    // The rows come in any order, so each record and its texts are a fetch
    // from anywhere in memory: they are asked for a few rows ahead, and the
    // first key is made while the text is at hand.
    cScratch<std::string_view> texts(n);
    cScratch<cKey> keys(n);
    int unread = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i + 16 < n) __builtin_prefetch(rows[i + 16]);
        if (i + 8 < n) __builtin_prefetch(rows[i + 8]->TextBytes());
        unread += rows[i]->Read == 0;
        std::string_view t = TextOf(*rows[i], column, showFullName);
        texts[i] = t;
        keys[i] = {fold(t, 0), fold(t, 8), (uint32_t)i, (uint32_t)std::min<size_t>(t.size(), UINT32_MAX)};
    }
    // Ranges of rows whose texts agree in their first offset bytes; a work
    // list rather than recursion, since texts may agree for megabytes.
    struct cRange {
        size_t from, to, offset;
    };
    std::vector<cRange> work{{0, n, 0}};
    while (!work.empty()) {
        cRange r = work.back();
        work.pop_back();
        size_t end = r.offset + 16;
        for (size_t i = r.from; i < r.to && r.offset > 0; ++i) {
            if (i + 8 < r.to) __builtin_prefetch(texts[keys[i + 8].at].data() + r.offset);
            keys[i].high = fold(texts[keys[i].at], r.offset);
            keys[i].low = fold(texts[keys[i].at], r.offset + 8);
        }
        // Texts that both end here and agree so far differ only in length
        // (the shorter first).
        std::sort(keys.Get() + r.from, keys.Get() + r.to,
                  [desc, end](const cKey& a, const cKey& b) {
                      if (a.high != b.high) return desc ? a.high > b.high : a.high < b.high;
                      if (a.low != b.low) return desc ? a.low > b.low : a.low < b.low;
                      if (a.length <= end && b.length <= end && a.length != b.length)
                          return desc ? a.length > b.length : a.length < b.length;
                      return a.at < b.at;
                  });
        for (size_t i = r.from; i < r.to;) {
            size_t j = i + 1;
            bool longer = keys[i].length > end;
            while (j < r.to && keys[j].high == keys[i].high && keys[j].low == keys[i].low) longer |= keys[j++].length > end;
            if (j - i > 1 && longer) work.push_back({i, j, end});
            i = j;
        }
    }
    cScratch<cMessage*> sorted(n);
    for (size_t i = 0; i < n; ++i) sorted[i] = rows[keys[i].at];
    std::copy(sorted.Get(), sorted.Get() + n, rows.begin());
    return unread;
}

}  // namespace

cMessageListModel::cMessageListModel(QObject* parent) : QAbstractTableModel(parent) {}

// The view asks for an index of every row each time it lays the list out:
// checked here without the two virtual calls of the general check.
QModelIndex cMessageListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= (int)rows_.size() || column < 0 || column >= ColumnCount) return {};
    return createIndex(row, column);
}

int cMessageListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : (int)rows_.size(); }
int cMessageListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

Qt::ItemFlags cMessageListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QString cMessageListModel::CellText(const cMessage& m, int column) const
{
    switch (column) {
    case clnAttachments: return m.HasAttachments ? QString(QChar(0x2022)) : QString();
    case clnDateTime: return FormatListDateTime(m.Date);
    case clnSize: return Q(FormatByteSize(m.Size));
    default: return Q(TextOf(m, column, showFullName_));
    }
}

int cMessageListModel::Compare(const cMessage& a, const cMessage& b, int column, bool showFullName)
{
    switch (column) {
    case clnDateTime: return a.Date > b.Date ? 1 : (a.Date == b.Date ? 0 : -1);
    case clnSize: return a.Size > b.Size ? 1 : (a.Size == b.Size ? 0 : -1);
    case clnAttachments: return (int)(a.HasAttachments != 0) - (int)(b.HasAttachments != 0);
    default: return CompareNoCaseAscii(TextOf(a, column, showFullName), TextOf(b, column, showFullName));
    }
}

QColor cMessageListModel::FlagColour(int flag)
{
    switch (flag) {
    case fcGreen: return QColor(0, 255, 0);
    // Light enough for dark text, and still plainly red and blue rather
    // than orange and cyan.
    case fcRed: return QColor(255, 140, 140);
    case fcBlue: return QColor(140, 180, 255);
    case fcYellow: return QColor(255, 255, 216);
    case fcPurple: return QColor(255, 0, 255);
    default: return QColor();
    }
}

QString cMessageListModel::FlagName(int flag)
{
    static const char* names[] = {"&Remove flag", "Green", "Red", "Blue", "Yellow", "Purple"};
    return flag >= 0 && flag <= 5 ? names[flag] : QString();
}

QIcon cMessageListModel::FlagIcon(int flag)
{
    if (flag < 1 || flag > 5) return {};
    // A small flag drawn in the flag's own colour, darker at the edge so the
    // pale colours stay visible on a white list.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = flag == fcYellow ? QColor(240, 200, 40) : FlagColour(flag);
    if (flag == fcGreen) c = QColor(40, 180, 40);
    if (flag == fcRed) c = QColor(220, 30, 30);
    if (flag == fcBlue) c = QColor(30, 80, 220);
    p.setPen(QPen(QColor(90, 90, 90), 1.2));
    p.drawLine(QPointF(3.5, 2), QPointF(3.5, 15));
    QPolygonF poly;
    poly << QPointF(4, 2.5) << QPointF(13.5, 4.5) << QPointF(4, 9.5);
    p.setPen(QPen(c.darker(150), 1));
    p.setBrush(c);
    p.drawPolygon(poly);
    return QIcon(pm);
}

QIcon cMessageListModel::StatusIcon(eMsgStatus status)
{
    switch (status) {
    case eMsgStatus::HighPriority: return ThemeIcon({"emblem-important", "mail-mark-important", "dialog-warning"});
    case eMsgStatus::Unread: return ThemeIcon({"mail-unread", "mail-mark-unread", "mail-message"});
    case eMsgStatus::Replied: return ThemeIcon({"mail-replied", "mail-reply-sender", "mail-read"});
    case eMsgStatus::ReadHtml: return ThemeIcon({"text-html", "mail-read", "mail-message"});
    case eMsgStatus::Read: return ThemeIcon({"mail-read", "mail-mark-read", "mail-message"});
    }
    return {};
}

QIcon cMessageListModel::RowIcon(const cMessage& m) const
{
    int s = (int)MessageStatus(m);
    int f = m.FlagColour <= 5 ? m.FlagColour : 0;
    QIcon& icon = rowIcons_[s][f];
    if (icon.isNull()) {
        // The status picture and the flag picture (or a blank) side by side.
        QPixmap pm(34, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        StatusIcon((eMsgStatus)s).paint(&p, QRect(0, 0, 16, 16));
        if (f) FlagIcon(f).paint(&p, QRect(18, 0, 16, 16));
        p.end();
        icon = QIcon(pm);
    }
    return icon;
}

QVariant cMessageListModel::data(const QModelIndex& index, int role) const
{
    const cMessage* m = Row(index.row());
    if (!m) return {};
    int col = index.column();
    switch (role) {
    case Qt::DisplayRole: return CellText(*m, col);
    case Qt::ToolTipRole:
        if (col == clnSubject || col == clnAuthor || col == clnTo) return PlainToolTip(CellText(*m, col));
        return {};
    case Qt::DecorationRole:
        if (col == clnSubject) return RowIcon(*m);
        return {};
    case Qt::FontRole:
        if (!m->Read) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::BackgroundRole:
        if (colourAsFlags_ && m->FlagColour >= 1 && m->FlagColour <= 5) return FlagColour(m->FlagColour);
        return {};
    case Qt::ForegroundRole:
        // The flag colours are light: keep the text dark on them in any theme.
        if (colourAsFlags_ && m->FlagColour >= 1 && m->FlagColour <= 5) return QColor(Qt::black);
        return {};
    case Qt::TextAlignmentRole:
        if (col == clnAttachments) return int(Qt::AlignCenter);
        if (col == clnSize) return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
    }
}

QVariant cMessageListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) return {};
    static const char* captions[] = {" Subject", " From", " To", "", " DateTime", " Size", " Account"};
    static const char* names[] = {"clnSubject", "clnAuthor", "clnTo", "clnAttachments", "clnDateTime", "clnSize", "clnAccount"};
    if (section < 0 || section >= ColumnCount) return {};
    switch (role) {
    case Qt::DisplayRole: return QString(captions[section]);
    case Qt::UserRole: return QString(names[section]);
    case Qt::DecorationRole:
        if (section == clnAttachments) return ThemeIcon({"mail-attachment", "attachment"});
        return {};
    case Qt::ToolTipRole:
        if (section == clnAttachments) return QString("Attachments");
        return {};
    default: return {};
    }
}

void cMessageListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount) return;
    sortColumn_ = column;
    sortOrder_ = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QModelIndexList before = persistentIndexList();
    std::vector<cMessage*> beforeRows;
    beforeRows.reserve(before.size());
    for (const QModelIndex& i : before) beforeRows.push_back(Row(i.row()));
    SortRows(rows_, column, showFullName_, order == Qt::DescendingOrder);
    if (!before.isEmpty()) {
        // Persistent indexes (selection, current row) follow their messages.
        // Only the few rows they name are looked up, in one pass.
        QHash<const cMessage*, int> where;
        for (const cMessage* m : beforeRows) where.insert(m, -1);
        for (int i = 0; i < (int)rows_.size(); ++i)
            if (auto it = where.find(rows_[i]); it != where.end()) it.value() = i;
        QModelIndexList after;
        for (int k = 0; k < before.size(); ++k)
            after << index(where.value(beforeRows[k], -1), before[k].column());
        changePersistentIndexList(before, after);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int cMessageListModel::SetRows(cRowList rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    int unread = SortRows(rows_, sortColumn_, showFullName_, sortOrder_ == Qt::DescendingOrder);
    endResetModel();
    return unread;
}

void cMessageListModel::AddMessageRow(cMessage* msg)
{
    int n = (int)rows_.size();
    beginInsertRows({}, n, n);
    rows_.push_back(msg);
    endInsertRows();
}

void cMessageListModel::RemoveMessageRow(int row)
{
    if (row < 0 || row >= (int)rows_.size()) return;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

void cMessageListModel::RefreshMessageRow(int row)
{
    if (row < 0 || row >= (int)rows_.size()) return;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

int cMessageListModel::FindMessageRow(int32_t pk) const
{
    for (int i = 0; i < (int)rows_.size(); ++i)
        if (rows_[i]->PK == pk) return i;
    return -1;
}

void cMessageListModel::SetShowFullName(bool on)
{
    if (on == showFullName_) return;
    showFullName_ = on;
    if (!rows_.empty()) emit dataChanged(index(0, clnAuthor), index((int)rows_.size() - 1, clnAuthor));
}

void cMessageListModel::SetColourAsFlags(bool on)
{
    if (on == colourAsFlags_) return;
    colourAsFlags_ = on;
    if (!rows_.empty()) emit dataChanged(index(0, 0), index((int)rows_.size() - 1, ColumnCount - 1));
}

QStringList cMessageListModel::mimeTypes() const { return {kMessageDragMime}; }

QMimeData* cMessageListModel::mimeData(const QModelIndexList& indexes) const
{
    // The drop works on the list's selection; the data only marks the drag
    // as one of messages of this program.
    auto* d = new QMimeData;
    QByteArray pks;
    for (const QModelIndex& i : indexes)
        if (i.column() == 0)
            if (const cMessage* m = Row(i.row())) pks += QByteArray::number(m->PK) + ' ';
    d->setData(kMessageDragMime, pks);
    return d;
}
