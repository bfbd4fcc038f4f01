// A second start of the window program on the same home folder hands its
// request to the running instance and ends; on another home folder it is a
// program of its own.

#include "context/AppContext.h"
#include "app/Startup.h"
#include "base/Files.h"
#include "support/TestHome.h"
#include "ui/InstanceWatcher.h"
#include "ui/MainWindow.h"

#include <QProcess>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QSignalSpy>
#include <QtTest>

class HandOffTest : public QObject {
    Q_OBJECT

    QProcess* StartSecond(const QString& home, const QStringList& args)
    {
        // Parented to the test object, so Qt deletes the process with it.
        auto* p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The home variable points the second process at the chosen home folder, and the offscreen
        // platform lets it start without a display.
        env.insert("QUILLMOOR_HOME", home);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        // Starts the window program built at QM_GUI_PATH with the given arguments.
        p->start(QM_GUI_PATH, args);
        return p;
    }

private slots:
    void secondStartWithAFileReachesTheFirst()
    {
        cTestHome home;
        WriteTestFile(home / "Options.ini", "[Options]\r\nVerifyDefClient=0\r\n");
        TfrmMain main;
        cInstanceWatcher watcher;
        std::string error;
        // The watcher listens on this home's instance socket, as a running instance does; on
        // failure the message in error becomes the test's failure text.
        QVERIFY2(watcher.Start(CurrentInstanceSocketPath(), error), error.c_str());
        // Lines arriving on the socket go to the window, which turns a file argument into
        // NewMessageRequested.
        connect(&watcher, &cInstanceWatcher::LineReceived, &main, &TfrmMain::HandleInstanceLine);
        QSignalSpy spy(&main, &TfrmMain::NewMessageRequested);

        QProcess* second = StartSecond(QString::fromStdString(home.Home()), {"/tmp/Some Report.PDF"});
        QVERIFY(spy.wait(10000));
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitCode(), 0);
        // The file path arrives as the signal's third argument, with its space and case kept.
        QCOMPARE(spy.at(0).at(2).toString(), QString("/tmp/Some Report.PDF"));
        // The temporary info file is gone once the hand-off is done.
        QVERIFY(!FileExists(App().Loc.TempInfoFile));
        // The second process opened nothing of its own.
        QCOMPARE(FileSizeOf(home / "Errors.log"), 0);
    }

    void startWithoutArgumentsActivatesTheFirst()
    {
        cTestHome home;
        WriteTestFile(home / "Options.ini", "[Options]\r\nVerifyDefClient=0\r\n");
        cInstanceWatcher watcher;
        std::string error;
        QVERIFY(watcher.Start(CurrentInstanceSocketPath(), error));
        QSignalSpy lines(&watcher, &cInstanceWatcher::LineReceived);
        QProcess* second = StartSecond(QString::fromStdString(home.Home()), {});
        QVERIFY(lines.wait(10000));
        // With no arguments, the line handed over is "ACTIVATE".
        QCOMPARE(lines.at(0).at(0).toString(), QString("ACTIVATE"));
        QVERIFY(second->waitForFinished(10000));
        QVERIFY(!FileExists(App().Loc.TempInfoFile));
    }

    void anotherHomeFolderIsAnotherProgram()
    {
        cTestHome home;
        cInstanceWatcher watcher;
        std::string error;
        QVERIFY(watcher.Start(CurrentInstanceSocketPath(), error));
        cTempDir other;
        WriteTestFile(other / "Options.ini", "[Options]\r\nVerifyDefClient=0\r\n");
        QSignalSpy lines(&watcher, &cInstanceWatcher::LineReceived);
        QProcess* second = StartSecond(QString::fromStdString(other.Path()), {});
        // It starts its own window and keeps running: it did not hand off.
        QVERIFY(!second->waitForFinished(3000));
        // The watcher of the first home got no line at all.
        QCOMPARE(lines.count(), 0);
        // Config/PK.dat shows up in the other home, written by the second process during its own
        // start.
        QVERIFY(FileExists(other / "Config/PK.dat"));
        // It never ends by itself, so it is killed and awaited.
        second->kill();
        second->waitForFinished(5000);
    }

    void staleSocketIsReplaced()
    {
        cTestHome home;
        std::string path = CurrentInstanceSocketPath();
        // A socket file that nobody listens on, as a crashed instance leaves it.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        // bind creates the socket file; closing without listen leaves a file that nobody answers
        // on.
        QCOMPARE(::bind(fd, (sockaddr*)&addr, sizeof addr), 0);
        ::close(fd);
        QVERIFY(PathExists(path));
        // The hand-off fails because nobody accepts, and it removes the stale file.
        QVERIFY(!HandOffToRunningInstance(cStartupRequest{}));
        QVERIFY(!PathExists(path));
        cInstanceWatcher watcher;
        std::string error;
        // A new watcher can then bind the same path again.
        QVERIFY(watcher.Start(path, error));
    }
};

QTEST_MAIN(HandOffTest)
#include "HandOffTest.moc"
