// The progress window over real fetch tasks: rows and their states, the
// coloured communication log, the error pane, saving the logs, the stop
// buttons, closing, the end-of-queue notifications and the hang-up.

#include "TasksProgressFixture.h"

#include "integration/ChildProcess.cpp"
#include "integration/DovecotServer.cpp"
#include "tasks/FakePop3.cpp"

#include "base/Files.h"
#include "support/SilentServer.h"
#include "tasks/TaskFetchMail.h"
#include "ui/HangupFrame.h"

#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

// A port nobody listens on.
int ClosedPort()
{
    // The port comes from a server object that lives only inside this function, and callers use it
    // as a port where nothing answers once that object has gone out of scope.
    cSilentServer s;
    return s.port;
}

// The shared pointer here is released on return, so the task can only go on running if something
// else takes its own share in Start. A false result is what the tests read as the task being
// refused, as happens while an idle window shows errors.
bool StartFetch(const std::string& account, bool show = true)
{
    auto t = std::make_shared<cTaskPOP3_FetchMail>();
    t->SetAccount(account, show);
    return t->Start();
}

// Puts a comma between items and none at either end: {"a", "b"} gives "a,b", and an empty vector
// gives "".
std::string Join(const std::vector<std::string>& v)
{
    std::string out;
    for (const std::string& s : v) out += (out.empty() ? "" : ",") + s;
    return out;
}

// Splitting keeps empty pieces, so an empty pane gives one empty string and a trailing newline
// gives an empty last entry.
QStringList Lines(const QPlainTextEdit* e) { return e->toPlainText().split('\n'); }

// The colour of the first line of the pane that starts with prefix.
QColor LineColour(const QPlainTextEdit* e, const QString& prefix)
{
    // Only the first fragment of the first matching block is read, which is the colour the line
    // starts with. If no line matches, the result is an invalid QColor, and that never equals the
    // colours the tests expect.
    for (QTextBlock b = e->document()->begin(); b.isValid(); b = b.next())
        if (b.text().startsWith(prefix)) return b.begin().fragment().charFormat().foreground().color();
    return QColor();
}

// Splits the file's text on '\n'. A final newline adds no empty last line, so "a\n\nb\n" gives
// {"a", "", "b"}. Any '\r' stays at the end of its line.
std::vector<std::string> FileLines(const std::string& path)
{
    std::vector<std::string> out;
    std::string text = ReadTestFile(path);
    size_t pos = 0;
    // pos moves past each newline, so the loop ends at the text's size without reading a line past
    // the last one.
    while (pos < text.size()) {
        size_t e = text.find('\n', pos);
        if (e == std::string::npos) e = text.size();
        out.push_back(text.substr(pos, e - pos));
        pos = e + 1;
    }
    return out;
}

}  // namespace

// Each test gets a fresh fixture from init() and has it torn down by cleanup().
class TasksProgressTest : public QObject {
    Q_OBJECT
    cUiTaskFixture f;

private slots:
    void init() { f.SetUp(); }
    void cleanup()
    {
        f.TearDown();
        // The tests put dial-up hooks in place as lambdas that capture their own locals by
        // reference, so the hooks are reset here before those locals are gone.
        ResetDialUpFunctions();
    }

    // A size kept from a larger screen, or a window manager's default spot,
    // must not leave the window partly below the screen's edge.
    void windowOpensWhollyOnTheMainWindowsScreen()
    {
        // The saved size is larger than any screen the test runs on.
        App().Options->WriteInteger("TasksWindow", "Width", 5000);
        App().Options->WriteInteger("TasksWindow", "Height", 4000);
        QWidget main;
        main.setObjectName("frmMain");
        const QRect avail = main.screen()->availableGeometry();
        // Places the main window in the bottom-right corner of the available area, so a window
        // placed next to it would run off the edge.
        main.setGeometry(avail.right() - 200, avail.bottom() - 150, 180, 120);
        main.show();
        std::unique_ptr<cTaskProgressView> view = CreateTasksProgressView();
        TfrmTasksProgress* w = TasksProgressWindow(view.get());
        // Moves the window's top-left corner almost to the screen's corner before it is shown, so
        // ShowWindow has to bring it back inside.
        w->move(avail.right() - 20, avail.bottom() - 20);
        view->ShowWindow(false);
        QVERIFY(w->isVisible());
        const QRect g = w->frameGeometry();
        // The message adds the minimum height, so a failure shows whether the window could have
        // fit at all.
        QVERIFY2(avail.contains(g), qPrintable(QString("%1,%2 %3x%4 in %5x%6 min %7")
                                                   .arg(g.x())
                                                   .arg(g.y())
                                                   .arg(g.width())
                                                   .arg(g.height())
                                                   .arg(avail.width())
                                                   .arg(avail.height())
                                                   .arg(w->minimumSizeHint().height())));
    }

    void fetchRunsInTheWindowWhichClosesWithTheNews()
    {
        cFakePop3 pop;
        pop.Add("u1", FakeMail("m1"));
        pop.Add("u2", FakeMail("m2"));
        f.MakeAccount("acct", pop.Port());
        // "$APPDIR" is expected to be replaced; the later compare shows it becomes the home
        // folder.
        App().Options->WriteString("Sounds", "NewMailSound", "$APPDIR/new.wav");

        QVERIFY(StartFetch("acct"));
        QPointer<TfrmTasksProgress> w = f.Window();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->windowTitle(), QString("Tasks progress"));
        QCOMPARE(w->lstTasks->topLevelItemCount(), 1);
        QTreeWidgetItem* row = w->lstTasks->topLevelItem(0);
        QCOMPARE(row->text(0) + "|" + row->text(1) + "|" + row->text(2), QString("acct|POP3|Fetch Mail"));
        QVERIFY(row->font(0).bold());  // the running row
        QVERIFY(f.rec.TasksRunning);
        // Tray entries read "kind:text", and kind 1 is the running notice.
        QCOMPARE(QString::fromStdString(f.rec.Tray.at(0)), QString("1:Tasks running..."));

        QVERIFY(f.WaitIdle());
        // The window deletes itself, so only a QPointer can see that it has gone.
        QTRY_VERIFY(w.isNull());  // a run without errors closes its window
        QVERIFY(!f.rec.TasksRunning);
        QCOMPARE(f.Subjects("acct/Inbox"), (std::vector<std::string>{"m1", "m2"}));
        // Kind 2 is the new-mail notice, which counts both fetched messages.
        QCOMPARE(QString::fromStdString(f.rec.Tray.back()), QString("2:2 new message(s)"));
        QCOMPARE(QString::fromStdString(f.rec.Status.back()), QString("2 new message(s)"));
        // Example: with the home folder "/tmp/h/", the trailing slash is dropped and the sound
        // played is "/tmp/h/new.wav".
        QCOMPARE(f.desktop.Sounds, (std::vector<std::string>{ExcludeTrailingSlash(f.home->Home()) + "/new.wav"}));
        QCOMPARE(f.host->TrayNewMessageCount(), 2);
    }

    void failedTaskKeepsTheWindowWithItsLogsAndSavesThem()
    {
        cFakePop3 pop;
        pop.Add("u1", FakeMail("m1"));
        f.MakeAccount("acct", pop.Port());
        f.MakeAccount("broken", ClosedPort());
        App().Options->WriteString("Sounds", "MailErrorSound", "/sounds/error.wav");

        QVERIFY(StartFetch("acct"));
        // acct is queued first, so row 0 is the finished task and row 1 the failed one.
        QVERIFY(StartFetch("broken"));
        QVERIFY(f.WaitIdle());
        TfrmTasksProgress* w = f.Window();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        // The errors tab is the one brought forward.
        QCOMPARE(w->PageControl->currentWidget(), w->tabErrors);
        // Column 0's Qt::UserRole holds each row's state as an int.
        QCOMPARE(w->lstTasks->topLevelItem(0)->data(0, Qt::UserRole).toInt(), (int)rsDone);
        QCOMPARE(w->lstTasks->topLevelItem(1)->data(0, Qt::UserRole).toInt(), (int)rsError);
        // Bold marks only the running row, and a failed row is no longer running.
        QVERIFY(!w->lstTasks->topLevelItem(1)->font(0).bold());
        QVERIFY(!w->btnStop->isEnabled());
        QVERIFY(!w->btnKillTask->isEnabled());
        QVERIFY(w->btnSaveToFile->isEnabled());
        QCOMPARE(f.Subjects("acct/Inbox"), (std::vector<std::string>{"m1"}));

        // Received text green, sent text blue.
        QCOMPARE(LineColour(w->edtLog, "+OK"), QColor(0, 128, 0));
        // Sent text is blue; the static LogColour gives the same mapping without any window.
        QCOMPARE(LineColour(w->edtLog, "USER tester"), QColor(0, 0, 255));
        QCOMPARE(TfrmTasksProgress::LogColour(eLogDirection::Read), QColor(0, 128, 0));

        QStringList errors = Lines(w->edtErrors);
        QVERIFY(errors.contains("The following error has occurred:"));
        QVERIFY(errors.contains("Server: broken"));
        QVERIFY(errors.contains("  Task: Fetch Mail"));
        // One error for the refused connection, with the socket's reason.
        QCOMPARE(errors.filter(QRegularExpression("^ Error: ")).size(), 1);
        // \d+ accepts any port, since ClosedPort picks a free one each time.
        QVERIFY(errors.filter(QRegularExpression("^ Error: Cannot connect to 127.0.0.1:\\d+: ")).size() == 1);
        // Nothing reads as if the failed task were still connecting.
        QCOMPARE(w->lblStatus->text(), QString("Stopped after an error (see \"Errors\")"));
        QVERIFY(w->pb->text().isEmpty());
        QVERIFY(w->btnClose->isEnabled());
        // Kind 3 is the errors notice.
        QCOMPARE(QString::fromStdString(f.rec.Tray.back()), QString("3:Errors during operations"));
        QCOMPARE(QString::fromStdString(Join(f.desktop.Sounds)), QString("/sounds/error.wav"));

        // One snapshot is taken of each tab.
        Snapshot(w, "tasks-progress-errors");
        w->PageControl->setCurrentWidget(w->TabSheet1);
        Snapshot(w, "tasks-progress-log");
        w->PageControl->setCurrentWidget(w->tabTasks);
        Snapshot(w, "tasks-progress-tasks");

        const std::string file = f.home->Home() + "run.txt";
        // The file chooser is replaced so that clicking Save writes straight to this path, with no
        // dialog shown.
        w->ChooseSaveFile = [&] { return file; };
        QTest::mouseClick(w->btnSaveToFile, Qt::LeftButton);
        std::vector<std::string> lines = FileLines(file);
        QVERIFY(lines.size() > 8);
        // The saved file starts with the task table as tab-separated rows, then a blank line, then
        // the log.
        QCOMPARE(lines[0], std::string("Running tasks:"));
        QCOMPARE(lines[1], std::string("acct\tPOP3\tFetch Mail"));
        QCOMPARE(lines[2], std::string("broken\tPOP3\tFetch Mail"));
        QCOMPARE(lines[3], std::string());
        QCOMPARE(lines[4], std::string("Communications log:"));
        // Gives the index of the first line equal to l, or lines.size() when there is none, so a
        // missing "USER tester" can never compare as coming before "Errors log:".
        auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
        QVERIFY(at("USER tester") < at("Errors log:"));
        QCOMPARE(lines[at("Errors log:") - 1], std::string());
        QCOMPARE(lines[at("Errors log:") + 1], std::string("The following error has occurred:"));
        QVERIFY(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind(" Error: Cannot connect to", 0) == 0; }));
        // The file ends with a blank line followed by a line of the form "End of log file (...)".
        QCOMPARE(lines[lines.size() - 2], std::string());
        QVERIFY(lines.back().rfind("End of log file (", 0) == 0);
        QVERIFY(lines.back().back() == ')');

        // While the idle window shows errors a new task is discarded and the
        // window comes forward.
        QVERIFY(!StartFetch("acct"));
        // The refused task adds no row.
        QCOMPARE(w->lstTasks->topLevelItemCount(), 2);

        // Closing deletes the window, so only the guard is checked afterwards.
        QPointer<TfrmTasksProgress> guard(w);
        // This size is set before closing so that it is what gets stored.
        w->resize(640, 470);
        QTest::mouseClick(w->btnClose, Qt::LeftButton);
        QTRY_VERIFY(guard.isNull());
        QVERIFY(!TaskQueue().WindowExists());
        QVERIFY(!f.rec.TasksRunning);

        // The next window opens at the size the last one had.
        QVERIFY(StartFetch("acct"));
        // The stored 640x470 is used by the next window.
        QCOMPARE(f.Window()->size(), QSize(640, 470));
    }

    void fetchFromDovecotShowsTheConversation()
    {
        cDovecotServer dovecot;
        // The test is skipped, not failed, on machines where Dovecot cannot be started.
        if (!dovecot.Start()) QSKIP(qPrintable(QString::fromStdString("no Dovecot: " + dovecot.Error())));
        // The subjects are "Report 1" to "Report 3", which is the order the Inbox compare below
        // expects.
        for (int i = 1; i <= 3; ++i)
            dovecot.AddMessage(FakeMail("Report " + std::to_string(i), "Dana Wolf <dana@example.org>",
                                        "Figures for week " + std::to_string(i) + "."));
        f.MakeAccount("office", dovecot.Port());
        f.MakeAccount("broken", ClosedPort());  // keeps the window open to look at
        QVERIFY(StartFetch("office"));
        QVERIFY(StartFetch("broken"));
        QVERIFY(f.WaitIdle());
        TfrmTasksProgress* w = f.Window();
        QVERIFY(w);
        QCOMPARE(f.Subjects("office/Inbox"), (std::vector<std::string>{"Report 1", "Report 2", "Report 3"}));
        QCOMPARE(w->lstTasks->topLevelItem(0)->data(0, Qt::UserRole).toInt(), (int)rsDone);
        QCOMPARE(LineColour(w->edtLog, "+OK Dovecot"), QColor(0, 128, 0));
        QCOMPARE(LineColour(w->edtLog, "RETR 3"), QColor(0, 0, 255));
        QCOMPARE(LineColour(w->edtLog, "QUIT"), QColor(0, 0, 255));
        // Zero messages left on the server shows that fetched mail is deleted there.
        QCOMPARE(dovecot.StoredMessageCount(), 0);
        w->PageControl->setCurrentWidget(w->TabSheet1);
        Snapshot(w, "tasks-progress-dovecot");
    }

    void closingIsRefusedWhileATaskRunsAndStopEndsIt()
    {
        cSilentServer silent;
        f.MakeAccount("slow", silent.port, "30");
        // Hang-up after the queue is wanted and a ppp0 connection is reported. HangUp only records
        // the name, so nothing is really hung up.
        App().Options->WriteString("Options", "HangUpAfterOp", "1");
        std::vector<std::string> hungUp;
        DialUpFunctions().ActiveConnection = [] { return std::string("ppp0"); };
        DialUpFunctions().HangUp = [&](const std::string& n) {
            hungUp.push_back(n);
            return true;
        };

        QVERIFY(StartFetch("slow"));
        QPointer<TfrmTasksProgress> w = f.Window();
        // The greeting is read while connecting: the task waits there.
        QTRY_COMPARE(w->lblStatus->text(), QString("Connecting..."));
        // Gives the task time to settle into its wait before closing is tried.
        QTest::qWait(200);
        // close() returns false because closing is refused while a task runs.
        QVERIFY(!w->close());
        QVERIFY(w->isVisible());

        QElapsedTimer t;
        t.start();
        QTest::mouseClick(w->btnKillTask, Qt::LeftButton);
        QVERIFY(f.WaitIdle(10000));
        QVERIFY(t.elapsed() < 10000);  // not the 30 s time-out
        QVERIFY(w);
        // The error line is matched exactly as the window writes it.
        QVERIFY(Lines(w->edtErrors).contains(" Error: Task terminated by used"));
        QVERIFY(!w->btnKillTask->isEnabled());
        QVERIFY(w->btnSaveToFile->isEnabled());

        // Once nothing runs the window closes, and the hang-up countdown
        // appears where the main window puts it.
        QVERIFY(w->close());
        QTRY_VERIFY(w.isNull());
        // One countdown strip is handed to the main window. No hang-up has happened yet because
        // the countdown has not run out.
        QCOMPARE(f.rec.Strips.size(), size_t(1));
        QVERIFY(f.rec.Strips[0]);
        QVERIFY(hungUp.empty());
    }

    void stopAfterThisTaskEndsTheQueueWithoutError()
    {
        cFakePop3 pop1, pop2;
        pop1.Add("u1", FakeMail("first"));
        pop2.Add("u2", FakeMail("second"));
        f.MakeAccount("a1", pop1.Port());
        f.MakeAccount("a2", pop2.Port());
        QVERIFY(StartFetch("a1"));
        QVERIFY(StartFetch("a2"));
        TfrmTasksProgress* w = f.Window();
        QCOMPARE(w->lstTasks->topLevelItemCount(), 2);
        // The stop is clicked while a1 is still the running task, so a2 never starts.
        QTest::mouseClick(w->btnStop, Qt::LeftButton);
        // The button turns off after one click, so the stop can only be asked for once.
        QVERIFY(!w->btnStop->isEnabled());
        QVERIFY(f.WaitIdle());
        QTRY_VERIFY(f.Window() == nullptr);
        QCOMPARE(f.Subjects("a1/Inbox"), (std::vector<std::string>{"first"}));
        QCOMPARE(f.Subjects("a2/Inbox"), std::vector<std::string>{});
        // No commands reach pop2, which shows a2 never even connected.
        QVERIFY(pop2.Commands().empty());
        QCOMPARE(QString::fromStdString(f.rec.Tray.back()), QString("2:1 new message(s)"));
    }

    void progressFromTheTaskThreadReachesTheBar()
    {
        TfrmTasksProgress w;
        // Calls the setters from a thread that is not the GUI thread.
        std::thread t([&] {
            w.SetProgressMax(300000);
            for (int64_t p = 0; p <= 250000; p += 10) w.SetProgressPos(p);
        });
        t.join();
        // QTRY lets the event loop run, so updates that reach the bar through it are counted.
        QTRY_COMPARE(w.pb->value(), 250000);
        QCOMPARE(w.pb->maximum(), 300000);
        // Sizes beyond the bar's range are held at its ends.
        w.SetProgressMax(int64_t(5) << 32);
        w.SetProgressPos(int64_t(6) << 32);
        QTRY_COMPARE(w.pb->maximum(), INT_MAX);
        QCOMPARE(w.pb->value(), INT_MAX);
    }

    void fullLogPaneStartsAfresh()
    {
        TfrmTasksProgress w;
        w.SetLogLimit(60);
        // A trailing "\r\n" does not leave an empty line in the pane.
        w.AppendLog("+OK ready\r\n", eLogDirection::Read);
        w.AppendLog("USER tester", eLogDirection::Written);
        QCOMPARE(Lines(w.edtLog), QStringList({"+OK ready", "USER tester"}));
        QCOMPARE(LineColour(w.edtLog, "USER"), QColor(0, 0, 255));
        w.AppendLog("+OK one\r\n+OK two\r\n", eLogDirection::Read);
        QCOMPARE(Lines(w.edtLog), QStringList({"+OK ready", "USER tester", "+OK one", "+OK two"}));
        // The four lines already take about 37 characters with their newlines, so 40 more pass the
        // limit of 60. The pane is cleared and keeps only the new text, which keeps its sent
        // colour.
        w.AppendLog(std::string(40, 'x'), eLogDirection::Written);
        QCOMPARE(Lines(w.edtLog), QStringList({QString(40, 'x')}));
        QCOMPARE(LineColour(w.edtLog, "x"), QColor(0, 0, 255));
    }

    // The columns are: after = HangUpAfterOp, wait = WaitBeforeHangup, the active connection's
    // name, click = click the countdown, fails = HangUp reports failure. The last two columns are
    // whether a strip is expected and whether HangUp is expected to be called.
    void hangUpAfterTheQueue_data()
    {
        QTest::addColumn<bool>("after");
        QTest::addColumn<bool>("wait");
        QTest::addColumn<QString>("connection");
        QTest::addColumn<bool>("click");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("strip");
        QTest::addColumn<bool>("hangUp");
        // The rows cover five cases. Nothing happens when the hang-up is not wanted or there is no
        // connection. Without waiting, HangUp is called at once. With waiting, a countdown strip
        // hangs up when it runs out, and a click on it keeps the connection. A failing hang-up is
        // reported.
        QTest::newRow("not wanted") << false << true << "ppp0" << false << false << false << false;
        QTest::newRow("no dial-up") << true << true << "" << false << false << false << false;
        QTest::newRow("at once") << true << false << "ppp0" << false << false << false << true;
        QTest::newRow("countdown runs out") << true << true << "ppp0" << false << false << true << true;
        QTest::newRow("click keeps it") << true << true << "ppp0" << true << false << true << false;
        QTest::newRow("hang-up fails") << true << false << "ppp0" << false << true << false << true;
    }
    void hangUpAfterTheQueue()
    {
        QFETCH(bool, after);
        QFETCH(bool, wait);
        QFETCH(QString, connection);
        QFETCH(bool, click);
        QFETCH(bool, fails);
        QFETCH(bool, strip);
        QFETCH(bool, hangUp);
        App().Options->WriteString("Options", "HangUpAfterOp", after ? "1" : "0");
        App().Options->WriteString("Options", "WaitBeforeHangup", wait ? "1" : "0");
        std::vector<std::string> hungUp;
        const std::string name = connection.toStdString();
        DialUpFunctions().ActiveConnection = [name] { return name; };
        DialUpFunctions().HangUp = [&](const std::string& n) {
            hungUp.push_back(n);
            return !fails;
        };

        // Calls the hang-up decision directly, with no tasks run.
        f.host->HangUpIfWanted();
        QCOMPARE(f.rec.Strips.size(), size_t(strip ? 1 : 0));
        if (strip) {
            // The strip deletes itself, so a QPointer is used to watch it.
            QPointer<QWidget> s = f.rec.Strips[0];
            auto* c = qobject_cast<TfraRasHangupCountdown*>(s.data());
            QVERIFY(c);
            QCOMPARE(c->lblCountDown->text(), QString("Hanging up in 5 seconds... (click to preserve connection)"));
            if (!click) {
                // The holder is sized only for the snapshot, and only in rows where the strip is
                // not clicked.
                f.stripHolder.resize(560, c->sizeHint().height());
                c->resize(f.stripHolder.size());
                Snapshot(&f.stripHolder, "hangup-strip");
            }
            if (click) {
                QTest::mouseClick(c->lblCountDown, Qt::LeftButton);
                // One tick after the click lets the strip close without hanging up.
                c->Tick();
            } else {
                // The countdown starts at 5, and each tick lowers it by one. Four ticks reach 1
                // with no hang-up yet, and the fifth tick hangs up.
                for (int i = 4; i >= 1; --i) {
                    c->Tick();
                    QCOMPARE(c->lblCountDown->text(),
                             QString("Hanging up in %1 seconds... (click to preserve connection)").arg(i));
                    QVERIFY(hungUp.empty());
                }
                c->Tick();
            }
            QTRY_VERIFY(s.isNull());
        }
        QCOMPARE(hungUp, hangUp ? std::vector<std::string>{"ppp0"} : std::vector<std::string>{});
        // The message is matched exactly as it is written, spelling included.
        const bool reported = f.home->Ui().LastText() == "'Could not close the connection ppp0' has occured while going offline.";
        QCOMPARE(reported, fails);
    }
};

QTEST_MAIN(TasksProgressTest)
#include "TasksProgressTest.moc"
