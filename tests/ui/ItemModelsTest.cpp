// Qt's model checker over the folder tree and the message list while the
// window loads them, sorts and changes them: every signal the models send
// must describe the change they made, or views and selections go wrong.

#include "MainWindowFixture.h"

#include "store/FolderTree.h"
#include "ui/FolderTreeModel.h"
#include "ui/MainWindow.h"
#include "ui/MessageListModel.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QPersistentModelIndex>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace {

using eReport = QAbstractItemModelTester::FailureReportingMode;

cFolderNode* Node(TfrmMain& w, const std::string& path) { return ResolveNodePath(w.Tree(), path); }

QString Subject(const QModelIndex& i) { return i.sibling(i.row(), cMessageListModel::clnSubject).data().toString(); }

}  // namespace

class ItemModelsTest : public QObject {
    Q_OBJECT
private slots:
    void folderTreeLoadsFromNothing()
    {
        cMainHome home;
        cFolderTree tree;
        cFolderTreeModel model(&tree);
        QAbstractItemModelTester tester(&model, eReport::QtTest);
        QCOMPARE(model.rowCount(), 0);
        model.BeginStructureChange();
        tree.BuildFolderTree();
        model.EndStructureChange();
        QCOMPARE(model.rowCount(), 1);
        cFolderNode* inbox = ResolveNodePath(tree, "Work/Inbox");
        QVERIFY(inbox);
        QCOMPARE(model.Node(model.IndexOf(inbox)), inbox);
        QCOMPARE(model.parent(model.IndexOf(inbox, cFolderTreeModel::clnFolderTotal)),
                 model.IndexOf(ResolveNodePath(tree, "Work")));
        inbox->Info.Unread = 7;
        model.NodeChanged(inbox);
        QCOMPARE(model.IndexOf(inbox, cFolderTreeModel::clnFolderUnread).data().toString(), QString("7"));
        // Removing a node with children below it, then the last child of a parent.
        model.RemoveNode(ResolveNodePath(tree, "Archive"));
        model.RemoveNode(ResolveNodePath(tree, "Work/Lists"));
        QVERIFY(!ResolveNodePath(tree, "Archive/Old"));
        model.BeginStructureChange();
        tree.Clear();
        model.EndStructureChange();
        QCOMPARE(model.rowCount(), 0);
    }

    void folderTreeFollowsTheWindowsFolderCommands()
    {
        cMainHome home;
        TfrmMain w;
        QAbstractItemModelTester tester(w.FolderModel(), eReport::QtTest);
        w.SelectNode(Node(w, "Work"));
        home.Ui().QueuePrompt("Projects");
        w.Action("mnuFolder_New")->trigger();
        w.SelectNode(Node(w, "Work/Projects"));
        home.Ui().QueuePrompt("Alpha");
        w.Action("mnuMailbox_New")->trigger();
        QVERIFY(w.FolderModel()->IndexOf(Node(w, "Work/Projects/Alpha")).isValid());
        w.SelectNode(Node(w, "Work/Projects/Alpha"));
        home.Ui().QueuePrompt("Beta");
        w.Action("mnuMailbox_Rename")->trigger();
        QVERIFY(Node(w, "Work/Projects/Beta"));
        // Counts change as a message arrives.
        cMessage m = MakeListMessage({"Fresh arrival", "zoe", 46000, false});
        std::string ref;
        QVERIFY(w.AddMessageToMailbox(m, Node(w, "Work/Lists"), ref));
        w.SelectNode(Node(w, "Work/Lists"));
        home.Ui().QueueAnswer(eAnswer::Yes);
        w.Action("mnuMailbox_Delete")->trigger();
        QVERIFY(!Node(w, "Work/Lists"));
        w.SelectNode(Node(w, "Archive"));
        home.Ui().QueueAnswer(eAnswer::Yes);
        w.Action("mnuFolder_Delete")->trigger();
        QVERIFY(!Node(w, "Archive"));
        w.SelectNode(Node(w, "Work"));
        home.Ui().QueueAnswer(eAnswer::Yes);
        w.Action("mnuServer_Delete")->trigger();
        QVERIFY(!Node(w, "Work"));
    }

    void messageListSortsAndChangesUnderTheTester()
    {
        cMainHome home;
        App().Options->WriteBool("Options", "MarkMsgRead", false);
        TfrmMain w;
        cMessageListModel* model = w.MessageModel();
        QAbstractItemModelTester tester(model, eReport::QtTest);
        cFolderNode* inbox = Node(w, "Work/Inbox");
        cFolderNode* lists = Node(w, "Work/Lists");
        w.SelectNode(inbox);
        QCOMPARE(model->rowCount(), 4);

        // Every column in both orders; the selected message keeps its selection.
        w.SelectRow(model->FindMessageRow(model->Row(2)->PK));
        QPersistentModelIndex held(model->index(2, cMessageListModel::clnAuthor));
        QString heldSubject = Subject(held);
        for (int column = 0; column < cMessageListModel::ColumnCount; ++column) {
            for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                model->sort(column, order);
                QVERIFY(held.isValid());
                QCOMPARE(Subject(held), heldSubject);
                QCOMPARE(held.column(), (int)cMessageListModel::clnAuthor);
                for (int r = 1; r < model->rowCount(); ++r) {
                    int c = cMessageListModel::Compare(*model->Row(r - 1), *model->Row(r), column, false);
                    QVERIFY2(order == Qt::AscendingOrder ? c <= 0 : c >= 0, qPrintable(QString::number(column)));
                }
            }
        }
        QCOMPARE(model->index(w.FocusedRow(), 0).data().toString(), heldSubject);
        model->sort(cMessageListModel::clnDateTime, Qt::DescendingOrder);

        // A message arrives, one moves away, one goes to the Trash.
        cMessage m = MakeListMessage({"Fresh arrival", "zoe", 46000, false});
        std::string ref;
        QVERIFY(w.AddMessageToMailbox(m, inbox, ref));
        QCOMPARE(model->rowCount(), 5);
        QCOMPARE(Subject(model->index(0, 0)), QString("Fresh arrival"));
        int32_t newPk = 0;
        QVERIFY(w.MoveMessageBetweenMailboxes(inbox, lists, m.PK, false, newPk));
        QCOMPARE(model->rowCount(), 4);
        w.SelectRow(3);
        w.Action("tbDelete")->trigger();
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(Node(w, "Work/Trash")->Info.Total, 1);

        // Texts that depend on the settings change in place.
        model->SetShowFullName(true);
        model->SetColourAsFlags(true);
        model->RefreshMessageRow(0);
        // Erasing in the Trash, then another mailbox and an empty one.
        w.SelectNode(Node(w, "Work/Trash"));
        QCOMPARE(model->rowCount(), 1);
        w.SelectRow(0);
        home.Ui().QueueAnswer(eAnswer::Yes);
        w.Action("tbDelete")->trigger();
        QCOMPARE(model->rowCount(), 0);
        w.SelectNode(Node(w, "Archive/Old"));
        QCOMPARE(model->rowCount(), 1);
        w.SelectNode(Node(w, "Work/Unsent"));
        QCOMPARE(model->rowCount(), 0);
        model->sort(cMessageListModel::clnSubject, Qt::AscendingOrder);  // sorting nothing
    }

    // The sort goes through keys made once per row; it must give exactly the
    // order of a stable sort by the column's comparison, in both orders and
    // from any previous order: texts that agree in their first 8, 16, 32 or
    // 40 bytes, that are the beginning of another, or that differ only in
    // case, bytes above 127, punctuation between the letters, an empty text,
    // a zero byte, equal texts and equal numbers.
    void messageListSortKeysGiveTheComparisonsOrder()
    {
        cMainHome home(false);
        const std::vector<std::string> texts = {
            "", "a", "A", "ab", "AB", "Re: item 1 of the weekly list", "re: ITEM 1 OF THE weekly List",
            "Re: item 1 of the weekly lis", "Re: item 10", "Re: item 1", "Re: item 1", "\xc3\xa9t\xc3\xa9",
            "\xc3\x89T\xc3\x89", "zzzzzzzzzzzzzzzz", "zzzzzzzzzzzzzzzzz", "ZZZZZZZZZZZZZZZZ", "[list] x", "_x",
            "{x}", std::string("ab\0c", 4), std::string("ab\0", 3), "Re: item 1 of the weekly list",
            std::string(40, 'q') + "b", std::string(40, 'Q') + "A", std::string(40, 'q') + "a", std::string(32, 'q'),
            std::string(32, 'q') + std::string(1, '\0'), std::string(48, 'q')};
        std::vector<cMessage> store;
        for (size_t i = 0; i < texts.size(); ++i) {
            cMessage m = MakeListMessage({texts[i], texts[(i * 7) % texts.size()], 45000.0 + (double)(i % 5), false});
            m.SetTo(texts[(i * 5 + 3) % texts.size()]);
            m.SetAccount(texts[(i * 3 + 1) % texts.size()]);
            m.Size = (int32_t)(i % 4) * 100;
            m.HasAttachments = i % 3 == 0;
            store.push_back(std::move(m));
        }
        cMessageListModel::cRowList rows;
        for (auto& m : store) rows.push_back(&m);
        cMessageListModel model;
        model.SetRows(rows);
        for (bool full : {false, true}) {
            model.SetShowFullName(full);
            for (int column = 0; column < cMessageListModel::ColumnCount; ++column) {
                for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                    cMessageListModel::cRowList want = model.Rows();
                    bool desc = order == Qt::DescendingOrder;
                    std::stable_sort(want.begin(), want.end(), [&](const cMessage* a, const cMessage* b) {
                        int c = cMessageListModel::Compare(*a, *b, column, full);
                        return desc ? c > 0 : c < 0;
                    });
                    model.sort(column, order);
                    QVERIFY2(model.Rows() == want, qPrintable(QString("column %1 %2").arg(column).arg(desc)));
                }
            }
        }
    }

    // Numbers sort by their own keys with three ways through: rows already in
    // order, rows in exactly the reverse order, and any other order. Each
    // must equal a stable sort by the comparison (an undefined date counting
    // as the earliest), ties in their previous order: rows in arrival order
    // with equal dates, undefined and infinite dates, minus zero, dates one
    // bit apart, negative sizes, and a large shuffled mailbox. Setting the
    // rows gives back how many are unread, whichever way the sort went.
    void messageListNumberSortFromAnyPreviousOrder()
    {
        cMainHome home(false);
        const double nan = std::nan(""), inf = HUGE_VAL;
        const double near = 45000.5, nearUp = std::nextafter(45000.5, 1e9);
        const std::vector<double> ascending = {-inf, nan, -inf, -1e300, -1.5, -0.0, 0.0, -0.0, 1e-310, 2.0,
                                               near, near, nearUp, near + 1.0 / 86400, 1e300, inf, inf};
        std::vector<double> descending(ascending.rbegin(), ascending.rend());
        std::vector<double> shuffled;
        std::mt19937 rng(11);
        for (int i = 0; i < 5000; ++i)
            shuffled.push_back(i % 4 ? 44000 + (double)(rng() % 2000000) / 1000 : ascending[rng() % ascending.size()]);
        const std::vector<std::vector<double>> cases = {ascending, descending, shuffled, {near, near, near}, {near}, {}};
        auto date = [](const cMessage* m) { return m->Date == m->Date ? m->Date : -HUGE_VAL; };
        for (size_t c = 0; c < cases.size(); ++c) {
            const std::vector<double>& dates = cases[c];
            std::vector<cMessage> store;
            for (size_t i = 0; i < dates.size(); ++i) {
                char subject[16];
                std::snprintf(subject, sizeof subject, "%06zu", i);
                cMessage m = MakeListMessage({subject, "x", dates[i]});
                m.Size = (int32_t)(i % 7) * 1000 - 3000;
                m.HasAttachments = i % 3 == 0 ? (uint8_t)(1 + i % 2) : 0;
                m.Read = i % 5 == 1;
                store.push_back(std::move(m));
            }
            cMessageListModel::cRowList stored;
            for (auto& m : store) stored.push_back(&m);
            const int unread = (int)std::count_if(store.begin(), store.end(), [](const cMessage& m) { return !m.Read; });
            // The sort counts the unread rows by date and by text.
            cMessageListModel model;
            QCOMPARE(model.SetRows(stored), unread);
            model.sort(cMessageListModel::clnSubject, Qt::AscendingOrder);
            QCOMPARE(model.SetRows(stored), unread);
            for (int column : {(int)cMessageListModel::clnDateTime, (int)cMessageListModel::clnSize,
                               (int)cMessageListModel::clnAttachments}) {
                for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                    // From the stored order, and again from the order the sort gave.
                    model.sort(cMessageListModel::clnSubject, Qt::AscendingOrder);
                    QVERIFY(model.Rows() == stored);
                    bool desc = order == Qt::DescendingOrder;
                    cMessageListModel::cRowList want = stored;
                    std::stable_sort(want.begin(), want.end(), [&](const cMessage* a, const cMessage* b) {
                        int r = column == cMessageListModel::clnDateTime
                                    ? (date(a) > date(b)) - (date(a) < date(b))
                                    : cMessageListModel::Compare(*a, *b, column, false);
                        return desc ? r > 0 : r < 0;
                    });
                    const QString what = QString("case %1 column %2 desc %3").arg(c).arg(column).arg(desc);
                    model.sort(column, order);
                    QVERIFY2(model.Rows() == want, qPrintable(what));
                    model.sort(column, order);
                    QVERIFY2(model.Rows() == want, qPrintable(what + " again"));
                }
            }
        }
    }

    // Each flag looks like the colour it is named after, in the row's
    // background and in its picture.
    void flagsLookLikeTheirNames()
    {
        struct { int flag; int minHue, maxHue; } rows[] = {
            {fcGreen, 100, 140}, {fcRed, -15, 15}, {fcBlue, 205, 250}, {fcYellow, 45, 70}, {fcPurple, 280, 320},
        };
        auto inRange = [](int hue, int lo, int hi) { return lo < 0 ? hue >= 360 + lo || hue <= hi : hue >= lo && hue <= hi; };
        for (const auto& r : rows) {
            const QColor back = cMessageListModel::FlagColour(r.flag);
            QVERIFY2(inRange(back.hsvHue(), r.minHue, r.maxHue), qPrintable(QString("%1: %2").arg(r.flag).arg(back.name())));
            const QColor pic = cMessageListModel::FlagIcon(r.flag).pixmap(16, 16).toImage().pixelColor(7, 5);
            QVERIFY2(inRange(pic.hsvHue(), r.minHue, r.maxHue), qPrintable(QString("%1: %2").arg(r.flag).arg(pic.name())));
        }
    }

    void messageListRowOperationsOutOfRangeChangeNothing()
    {
        cMainHome home(false);
        std::vector<cMessage> store;
        for (const char* s : {"b", "a", "c"}) store.push_back(MakeListMessage({s, "x", 45000.0 + s[0]}));
        cMessageListModel model;
        QAbstractItemModelTester tester(&model, eReport::QtTest);
        model.SetRows({&store[0], &store[1], &store[2]});
        QCOMPARE(Subject(model.index(0, 0)), QString("c"));  // newest first
        model.RemoveMessageRow(-1);
        model.RemoveMessageRow(3);
        model.RefreshMessageRow(3);
        model.sort(-1, Qt::AscendingOrder);
        model.sort(cMessageListModel::ColumnCount, Qt::AscendingOrder);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.SortColumn(), (int)cMessageListModel::clnDateTime);
        QVERIFY(!model.index(3, 0).isValid());
        QVERIFY(!model.index(0, cMessageListModel::ColumnCount).isValid());
        QVERIFY(!model.data(model.index(0, 0).sibling(5, 0), Qt::DisplayRole).isValid());
        model.RemoveMessageRow(2);
        model.Clear();
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_MAIN(ItemModelsTest)
#include "ItemModelsTest.moc"
