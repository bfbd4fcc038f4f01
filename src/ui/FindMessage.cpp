/*
 * Runs the single find window. Criterion rows are added and removed on the Search page. Searching
 * builds a cMessageFinder from every row and lists the target mailboxes on the GUI thread. It then
 * runs the finder on a worker std::thread that shares the stop_ flag. The worker posts results,
 * progress, errors and the final summary back to the window's thread as queued calls, and Finish()
 * joins the thread and restores the buttons. StopWorker() must run before the window goes away;
 * the destructor and closeEvent both call it.
 */
#include "ui/FindMessage.h"

#include "base/DateTime.h"
#include "base/TextUtils.h"
#include "context/AppContext.h"
#include "context/UserInterface.h"
#include "store/FolderTree.h"
#include "ui/BrowseMailboxesDialog.h"
#include "ui/DateFormat.h"
#include "ui/IconTheme.h"
#include "ui/LiteStatusBar.h"
#include "ui/MessageViewer.h"
#include "ui/Persistence.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// QPointer becomes null when the window is deleted on close, so the next ShowFindWindow builds a
// new one.
QPointer<TfrmFindMessage> gInstance;

enum eColumn { colFolder, colSubject, colAuthor, colDate, colSize };
// The message reference is stored on the folder column; the numeric sort values on the date and
// size columns.
constexpr int kRefRole = Qt::UserRole;
constexpr int kSortRole = Qt::UserRole + 1;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Dates and sizes sort by their values; the other columns by their text
// without regard to case.
class cResultItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override
    {
        // An item not yet in a tree compares by column 0.
        int col = treeWidget() ? treeWidget()->sortColumn() : 0;
        // Example: 1,024 bytes sorts before 20,000 bytes here, whereas comparing their formatted
        // text could put them the other way round.
        if (col == colDate || col == colSize) return data(col, kSortRole).toDouble() < other.data(col, kSortRole).toDouble();
        return text(col).compare(other.text(col), Qt::CaseInsensitive) < 0;
    }
};

}  // namespace

// ---- one criterion row ----

TfraFindMessageField::TfraFindMessageField(QWidget* parent) : QWidget(parent)
{
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    btnClose = new QToolButton(this);
    btnClose->setObjectName("btnClose");
    btnClose->setIcon(ThemeIcon({"window-close", "edit-delete"}));
    if (btnClose->icon().isNull()) btnClose->setText(QString::fromUtf8("\u2715"));  // no icon theme: a drawn cross
    btnClose->setToolTip(tr("Remove this criterion"));
    btnClose->setAutoRaise(true);
    cboFields = new QComboBox(this);
    cboFields->setObjectName("cboFields");
    for (const char* f : kFindFieldNames) cboFields->addItem(f);
    cboSearchMethod = new QComboBox(this);
    cboSearchMethod->setObjectName("cboSearchMethod");
    for (const char* m : kFindMethodNames) cboSearchMethod->addItem(m);
    // Each new row starts with the "contains" method selected.
    cboSearchMethod->setCurrentIndex((int)eFindMethod::Contains);
    edtCondition = new QLineEdit(this);
    edtCondition->setObjectName("edtCondition");
    edtDateCondition = new QDateEdit(QDate::currentDate(), this);
    edtDateCondition->setObjectName("edtDateCondition");
    edtDateCondition->setCalendarPopup(true);
    edtDateCondition->setDisplayFormat(ShortDateFormat());
    // Hidden until Date is chosen as the field; FieldChanged() shows whichever of the two editors
    // fits.
    edtDateCondition->hide();
    lay->addWidget(btnClose);
    lay->addWidget(cboFields, 2);
    lay->addWidget(cboSearchMethod, 2);
    lay->addWidget(edtCondition, 4);
    lay->addWidget(edtDateCondition, 4);
    // The row passes itself, so one handler in the window can serve every row.
    connect(btnClose, &QToolButton::clicked, this, [this] { emit CloseClicked(this); });
    connect(cboFields, &QComboBox::currentIndexChanged, this, [this] { FieldChanged(); });
}

void TfraFindMessageField::FieldChanged()
{
    bool date = Field() == (int)eFindField::Date;
    edtDateCondition->setVisible(date);
    edtCondition->setVisible(!date);
}

int TfraFindMessageField::Field() const { return cboFields->currentIndex(); }
int TfraFindMessageField::Method() const { return cboSearchMethod->currentIndex(); }
QString TfraFindMessageField::Text() const { return edtCondition->text(); }
double TfraFindMessageField::Date() const
{
    QDate d = edtDateCondition->date();
    // Encodes only the calendar day. This value is computed for text rows too, and both values are
    // always handed to PrepareCriteria.
    return EncodeDateTime(d.year(), d.month(), d.day());
}

// ---- the window ----

TfrmFindMessage::TfrmFindMessage(cFolderTree& tree, LocateFn locate)
    : QWidget(nullptr, Qt::Window), tree_(tree), locate_(std::move(locate))
{
    setObjectName("frmFindMessage");
    setWindowTitle(tr("Find messages"));
    setWindowIcon(ThemeIcon({"edit-find", "system-search"}));
    // Closing deletes the window, which also clears gInstance.
    setAttribute(Qt::WA_DeleteOnClose);

    pages = new QTabWidget(this);
    pages->setObjectName("pages");
    QPalette pal = pages->palette();
    pal.setColor(QPalette::Window, PageBackdropColour());
    pages->setPalette(pal);

    // Page "Search"
    auto* search = new QWidget;
    auto* sl = new QVBoxLayout(search);
    auto* top = new QHBoxLayout;
    auto* picture = new QLabel;
    QIcon findIcon = ThemeIcon({"edit-find", "system-search"});
    picture->setPixmap(findIcon.pixmap(32, 32));
    picture->setVisible(!findIcon.isNull());
    top->addWidget(picture);
    top->addWidget(new QLabel(tr("Start search in")));
    edtSearchIn = new QLineEdit;
    edtSearchIn->setObjectName("edtSearchIn");
    edtSearchIn->setReadOnly(true);
    top->addWidget(edtSearchIn, 1);
    btnBrowse = new QPushButton("...");
    btnBrowse->setObjectName("btnBrowse");
    // Wide enough for "...." plus 16 pixels of padding.
    btnBrowse->setFixedWidth(btnBrowse->fontMetrics().horizontalAdvance("....") + 16);
    top->addWidget(btnBrowse);
    sl->addLayout(top);
    chkSubfolders = new QCheckBox(tr("Search subfolders"));
    chkSubfolders->setObjectName("chkSubfolders");
    chkSubfolders->setChecked(true);
    sl->addWidget(chkSubfolders);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* rowsHost = new QWidget;
    rows_ = new QVBoxLayout(rowsHost);
    // A trailing stretch keeps the rows at the top. Rows are inserted before it, so the layout's
    // last item is always this stretch.
    rows_->addStretch(1);
    scroll->setWidget(rowsHost);
    sl->addWidget(scroll, 1);
    auto* checks = new QHBoxLayout;
    chkCaseSensitive = new QCheckBox(tr("Case sensitive"));
    chkCaseSensitive->setObjectName("chkCaseSensitive");
    chkUseWildcards = new QCheckBox(tr("Use wildcards"));
    chkUseWildcards->setObjectName("chkUseWildcards");
    checks->addWidget(chkCaseSensitive);
    checks->addWidget(chkUseWildcards);
    checks->addStretch(1);
    sl->addLayout(checks);
    pages->addTab(search, tr("Search"));

    // Page "Results"
    lstResults = new QTreeWidget;
    lstResults->setObjectName("lstResults");
    lstResults->setHeaderLabels({" Folder", " Subject", " Author", " Date", " Size"});
    lstResults->setRootIsDecorated(false);
    lstResults->setUniformRowHeights(true);
    lstResults->setAllColumnsShowFocus(true);
    lstResults->setSortingEnabled(true);
    // Initial order before any saved column state is loaded: folder column, descending.
    lstResults->sortByColumn(colFolder, Qt::DescendingOrder);
    // The actions added below become the list's context menu.
    lstResults->setContextMenuPolicy(Qt::ActionsContextMenu);
    popOpenMessage = new QAction(tr("&Open message"), lstResults);
    popOpenFolder = new QAction(tr("&Open folder"), lstResults);
    lstResults->addAction(popOpenMessage);
    lstResults->addAction(popOpenFolder);
    // Watches focus changes so eventFilter can pass the Enter key to the result list.
    lstResults->installEventFilter(this);
    for (auto [col, width] : {std::pair{colFolder, 150}, {colSubject, 220}, {colAuthor, 130}, {colDate, 140}, {colSize, 80}})
        lstResults->setColumnWidth(col, width);
    pages->addTab(lstResults, tr("Results"));

    btnAddCriteria = new QPushButton(tr("Add Criteria"));
    btnAddCriteria->setObjectName("btnAddCriteria");
    btnSearch = new QPushButton(tr("Search"));
    btnSearch->setObjectName("btnSearch");
    QFont bold = btnSearch->font();
    bold.setBold(true);
    btnSearch->setFont(bold);
    btnSearch->setDefault(true);
    btnStop = new QPushButton(tr("Stop"));
    btnStop->setObjectName("btnStop");
    btnStop->setEnabled(false);
    btnClose = new QPushButton(tr("Close"));
    btnClose->setObjectName("btnClose");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnAddCriteria);
    buttons->addStretch(1);
    buttons->addWidget(btnSearch);
    buttons->addWidget(btnStop);
    buttons->addWidget(btnClose);

    statusBar = new cLiteStatusBar(this);
    statusBar->AddPanel(cLiteStatusPanel::pkFormatted, 2000);

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(pages, 1);
    lay->addLayout(buttons);
    lay->addWidget(statusBar);

    connect(btnAddCriteria, &QPushButton::clicked, this, [this] { AddCriteria(); });
    connect(btnSearch, &QPushButton::clicked, this, [this] { btnSearchClick(); });
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        // A cancelled browse returns null and leaves the search root unchanged.
        if (cFolderNode* n = BrowseMailboxes(this, tree_, 0, nullptr, {})) SetSearchRoot(n);
    });
    connect(lstResults, &QTreeWidget::itemActivated, this, [this] { OpenMessage(); });
    connect(lstResults, &QTreeWidget::currentItemChanged, this, [this] { UpdatePopup(); });
    connect(popOpenMessage, &QAction::triggered, this, [this] { OpenMessage(); });
    connect(popOpenFolder, &QAction::triggered, this, [this] { OpenFolder(); });

    // The whole tree is the starting root, stored as an empty rootPath_.
    SetSearchRoot(tree_.Root());
    SetStatus(" ~~nClick on ~~iSearch ~~n when ready to begin");
    resize(760, 440);
    // Restored after the default resize, so a saved size and position win over it.
    LoadPlacement(this, "FindWindow", true);
    LoadColumns(lstResults, "FindWindowResultsList");
    chkUseWildcards->setChecked(App().Options->ReadBool("FindWindow", "UseWildCards", false));
    chkCaseSensitive->setChecked(App().Options->ReadBool("FindWindow", "CaseSensitive", false));
    // Starts with one criterion row; the close handler never removes the last row.
    AddCriteria();
    pages->setCurrentIndex(0);
    UpdatePopup();
}

TfrmFindMessage::~TfrmFindMessage() { StopWorker(); }

TfrmFindMessage* TfrmFindMessage::ShowFindWindow(cFolderTree& tree, LocateFn locate)
{
    // An existing window is reused as it is; the tree and locate passed on later calls are
    // ignored.
    if (!gInstance) gInstance = new TfrmFindMessage(tree, std::move(locate));
    gInstance->show();
    gInstance->raise();
    gInstance->activateWindow();
    return gInstance;
}

TfrmFindMessage* TfrmFindMessage::Instance() { return gInstance; }

TfraFindMessageField* TfrmFindMessage::AddCriteria()
{
    pages->setCurrentIndex(0);
    auto* row = new TfraFindMessageField;
    // count() - 1 is the stretch's index, so the row goes just above it.
    rows_->insertWidget(rows_->count() - 1, row);
    connect(row, &TfraFindMessageField::CloseClicked, this, [this](TfraFindMessageField* r) {
        // Hiding and removing the row updates RowCount() at once. deleteLater defers deletion
        // because the row is still emitting this signal.
        if (RowCount() > 1) r->deleteLater(), r->hide(), rows_->removeWidget(r);
    });
    row->edtCondition->setFocus();
    return row;
}

// One less than the layout count, to skip the trailing stretch; Row(i) is valid for 0 to
// RowCount() - 1.
int TfrmFindMessage::RowCount() const { return rows_->count() - 1; }

TfraFindMessageField* TfrmFindMessage::Row(int i) const
{
    return qobject_cast<TfraFindMessageField*>(rows_->itemAt(i)->widget());
}

void TfrmFindMessage::SetSearchRoot(cFolderNode* node)
{
    if (!node) return;
    // A path is kept rather than the node, so a node removed before the search starts is detected
    // at 1002 and not dereferenced.
    rootPath_ = node == tree_.Root() ? std::string() : NodePath(node);
    edtSearchIn->setText(Q(node->Caption));
}

void TfrmFindMessage::SetStatus(const QString& text) { statusBar->SetPanelText(statusBar->GetPanel(0), text); }

void TfrmFindMessage::btnSearchClick()
{
    if (Searching()) return;
    // Assigning a new thread to a std::thread that is still joinable would terminate the program,
    // so any earlier worker is joined first.
    StopWorker();
    cFolderNode* root = rootPath_.empty() ? tree_.Root() : ResolveNodePath(tree_, rootPath_);
    if (!root) {
        UI().ShowMessage("The folder '" + rootPath_ + "' no longer exists.", "Error", eIcon::Error);
        return;
    }
    cFindOptions options{chkCaseSensitive->isChecked(), chkUseWildcards->isChecked()};
    std::vector<cSearchCriteria> criteria;
    for (int i = 0; i < RowCount(); ++i) {
        TfraFindMessageField* r = Row(i);
        // Every row becomes a criterion, in row order, each carrying both its text and its date
        // value.
        criteria.push_back(PrepareCriteria(r->Field(), r->Method(), r->Text().toStdString(), r->Date(), options));
    }
    // The worker captures its own shared_ptr copy, so the finder lives until the thread ends even
    // if finder_ is replaced.
    finder_ = std::make_shared<cMessageFinder>(std::move(criteria), options);
    // The folder tree belongs to this thread: the mailboxes are listed here,
    // the search itself only reads their files.
    std::vector<cFindTarget> targets = FindTargets(root, chkSubfolders->isChecked());

    // Sorting stays off while results arrive, so rows are appended in the order found; Finish()
    // turns it back on.
    lstResults->setSortingEnabled(false);
    lstResults->clear();
    // Both flags are reset before the thread starts; otherwise a stop left over from an earlier
    // search would end this one at once.
    stop_ = false;
    finished_ = false;
    btnSearch->setEnabled(false);
    btnStop->setEnabled(true);
    btnAddCriteria->setEnabled(false);
    // The lambda captures this; the window is only deleted after closeEvent or the destructor has
    // waited for the thread through StopWorker.
    worker_ = std::thread([this, finder = finder_, targets = std::move(targets)] {
        cFindCallbacks cb;
        cb.OnResult = [this](const cFindResult& r) {
            // The queued call runs AddResult on the window's thread with its own copy of the
            // result; the worker never touches a widget.
            QMetaObject::invokeMethod(this, [this, r] { AddResult(r); }, Qt::QueuedConnection);
        };
        cb.OnMailbox = [this](const cFindProgress& p) {
            QString text = "~~n Scanning " + Q(p.NodePath) + "...";
            QMetaObject::invokeMethod(this, [this, text] { SetStatus(text); }, Qt::QueuedConnection);
        };
        cb.OnError = [this](const std::string& e) {
            QMetaObject::invokeMethod(this, [e] { UI().ShowMessage(e, "Error", eIcon::Error); }, Qt::QueuedConnection);
        };
        // Run polls stop_ through the pointer, so a stop is noticed between steps and not at once.
        cFindSummary s = finder->Run(targets, cb, &stop_);
        // Finish is posted as the thread's last action, after every result it queued.
        QMetaObject::invokeMethod(this, [this, s] { Finish(s); }, Qt::QueuedConnection);
    });
}

void TfrmFindMessage::AddResult(const cFindResult& r)
{
    auto* item = new cResultItem;
    item->setText(colFolder, Q(r.NodePath));
    item->setIcon(colFolder, ThemeIcon({"mail-folder-inbox", "folder-mail", "folder"}));
    item->setText(colSubject, Q(r.Subject));
    item->setText(colAuthor, Q(r.FromName));
    item->setText(colDate, FormatListDateTime(r.Date));
    item->setData(colDate, kSortRole, r.Date);
    item->setText(colSize, Q(FormatByteSize(r.Size)));
    item->setData(colSize, kSortRole, (double)r.Size);
    item->setData(colFolder, kRefRole, Q(r.MessageRef));
    lstResults->addTopLevelItem(item);
    // The first result shows the page; later ones only join the list, so
    // that a row being looked at does not jump away.
    if (lstResults->topLevelItemCount() == 1) {
        pages->setCurrentWidget(lstResults);
        lstResults->setCurrentItem(item);
    }
    // Progress count example: after the third result the panel reads "3 matching results so far".
    SetStatus("~~n Searching, ~~b" + QString::number(lstResults->topLevelItemCount()) + "~~n matching results so far");
}

void TfrmFindMessage::Finish(const cFindSummary& summary)
{
    // The thread has already posted this call as its last step, so the join returns almost at
    // once.
    if (worker_.joinable()) worker_.join();
    // Setting finished_ ends the wait loop in StopWorker when that is what pumped this call.
    finished_ = true;
    btnSearch->setEnabled(true);
    btnStop->setEnabled(false);
    btnAddCriteria->setEnabled(true);
    lstResults->setSortingEnabled(true);
    int n = lstResults->topLevelItemCount();
    // Picks the first row when no row is current, so Enter and the menu have a target.
    if (n > 0 && !lstResults->currentItem()) lstResults->setCurrentItem(lstResults->topLevelItem(0));
    UpdatePopup();
    QString count = QString::number(n);
    // A stopped search only reports its count. A search that found nothing also shows a message
    // box. A completed search switches to the results page.
    if (summary.Stopped) {
        SetStatus("~~n Search stopped, ~~b" + count + "~~n matching results");
    } else if (n == 0) {
        SetStatus("~~n No matching results");
        UI().ShowMessage("No matching results", "No msgs found", eIcon::Information);
    } else {
        pages->setCurrentWidget(lstResults);
        SetStatus("~~n Search done, ~~b" + count + "~~n matching results");
    }
    emit SearchFinished();
}

// Only raises the flag; the thread ends on its own and Finish() restores the window.
void TfrmFindMessage::btnStopClick() { stop_ = true; }

void TfrmFindMessage::StopWorker()
{
    // Raised before waiting, so a running search ends as soon as it next checks the flag.
    stop_ = true;
    if (!worker_.joinable()) return;
    // The search may be waiting for this thread (a message box about a
    // mailbox it cannot open is shown here), so events go on being handled
    // until it has ended.
    while (!finished_ && worker_.joinable()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    if (worker_.joinable()) worker_.join();
}

void TfrmFindMessage::UpdatePopup()
{
    // Both menu actions depend only on whether a row is current.
    bool focused = lstResults->currentItem() != nullptr;
    popOpenMessage->setEnabled(focused);
    popOpenFolder->setEnabled(focused);
}

void TfrmFindMessage::OpenMessage()
{
    QTreeWidgetItem* item = lstResults->currentItem();
    if (!item) return;
    // Opens the message through the reference stored on the row's folder column.
    OpenMessageViewer(tree_, item->data(colFolder, kRefRole).toString().toStdString());
}

void TfrmFindMessage::OpenFolder()
{
    QTreeWidgetItem* item = lstResults->currentItem();
    if (!item) return;
    // The mailbox may have been removed since the search: then nothing happens.
    if (cFolderNode* node = ResolveNodePath(tree_, item->text(colFolder).toStdString()); node && locate_) locate_(node);
}

bool TfrmFindMessage::eventFilter(QObject* watched, QEvent* e)
{
    // While the result list has the focus, Enter opens the focused result
    // instead of starting a new search.
    if (watched == lstResults) {
        if (e->type() == QEvent::FocusIn) btnSearch->setDefault(false);
        if (e->type() == QEvent::FocusOut) btnSearch->setDefault(true);
    }
    // The event is passed on unchanged, so the list still receives its own focus events.
    return QWidget::eventFilter(watched, e);
}

void TfrmFindMessage::closeEvent(QCloseEvent* e)
{
    // The search is stopped and waited for before the settings are saved and the window is
    // deleted.
    StopWorker();
    SavePlacement(this, "FindWindow", true);
    SaveColumns(lstResults, "FindWindowResultsList");
    // Written under the same keys the constructor reads, so the next window starts with these
    // choices.
    App().Options->WriteBool("FindWindow", "UseWildCards", chkUseWildcards->isChecked());
    App().Options->WriteBool("FindWindow", "CaseSensitive", chkCaseSensitive->isChecked());
    e->accept();
}
