/*
 * Exercises the start-up path of the application. A fresh cTestHome gets its folders, empty files,
 * resolved locations and a message counter. Further tests cover damaged counter files, trimming
 * the error log, the start-up password prompt, the hand-off file that carries a start-up request,
 * renaming an ini section and failure messages, all against files written into temporary folders.
 * cTestHome prepares App() and a scripted user interface, so tests that read App() or home.Ui()
 * construct it first.
 */
#include "context/AppContext.h"
#include "context/CommandLine.h"
#include "app/DesktopIntegration.h"
#include "base/LogFile.h"
#include "context/MessageCounter.h"
#include "context/Options.h"
#include "context/Scramble.h"
#include "app/Startup.h"
#include "context/UserInterface.h"
#include "base/Files.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(Startup, FirstStartCreatesFoldersAndFiles)
{
    // Constructing cTestHome performs the first start, so every folder and file checked below
    // already exists.
    cTestHome home;
    for (const char* f : {"Mail", "Contacts", "Temp", "Signatures", "Attachments", "Config"})
        EXPECT_TRUE(DirectoryExists(home / f)) << f;
    EXPECT_EQ(FileSizeOf(home / "Errors.log"), 0);
    EXPECT_EQ(FileSizeOf(home / "Config/MbxStats.dat"), 0);
    EXPECT_EQ(FileSizeOf(home / "Config/PK.dat"), 0);
    // Location folders end in a slash, so file names can be appended to them directly.
    EXPECT_EQ(App().Loc.MailFolder, home / "Mail/");
    EXPECT_EQ(App().Loc.PKFile, home / "Config/PK.dat");
    // Take on an empty counter file hands out 1 and stores the next number. PK.dat then holds 2 as
    // four little-endian bytes.
    EXPECT_EQ(App().Counter.Take(), 1);
    EXPECT_EQ(ReadTestFile(home / "Config/PK.dat"), std::string("\x02\x00\x00\x00", 4));
}

TEST(Startup, AppDirLocationsCreateOneLevelOnly)
{
    cTempDir dir;
    // $APPDIR is replaced by the directory passed to ResolveLocation as its second argument.
    WriteTestFile(dir / "Options.ini", "[Locations]\r\nMail=$APPDIR/Data/Mail/\r\nTemp=$APPDIR/Scratch\r\n");
    cIniFile ini(dir / "Options.ini");
    // Only one missing level is created. Mail's parent Data does not exist, so the path is
    // returned but not made.
    EXPECT_EQ(ResolveLocation(ini, dir.Path(), "Mail"), dir / "Data/Mail/");
    EXPECT_FALSE(DirectoryExists(dir / "Data"));  // no error, nothing created
    // The Temp entry has no trailing slash but comes back with one, and Scratch sits directly
    // under an existing folder, so it is created.
    EXPECT_EQ(ResolveLocation(ini, dir.Path(), "Temp"), dir / "Scratch/");
    EXPECT_TRUE(DirectoryExists(dir / "Scratch"));
}

TEST(MessageCounter, ContinuesAndRefusesADamagedFile)
{
    cTempDir dir;
    std::string error;
    // The four bytes are 0x2710, which is 10000. Take hands out that number and then the next one.
    WriteTestFile(dir / "PK.dat", std::string("\x10\x27\x00\x00", 4));
    {
        cMessageCounter c;
        ASSERT_TRUE(c.Open(dir / "PK.dat", error));
        EXPECT_EQ(c.Take(), 10000);
        EXPECT_EQ(c.Take(), 10001);
    }
    // After two takes the file holds 0x2712, which is 10002, the next unused number.
    EXPECT_EQ(ReadTestFile(dir / "PK.dat"), std::string("\x12\x27\x00\x00", 4));
    // Files of one to three bytes are too short to hold a counter. Open must refuse them and leave
    // them unchanged.
    for (int len = 1; len <= 3; ++len) {
        WriteTestFile(dir / "PK.dat", std::string((size_t)len, '\x05'));
        cMessageCounter c;
        EXPECT_FALSE(c.Open(dir / "PK.dat", error)) << len;
        EXPECT_NE(error.find("damaged"), std::string::npos);
        EXPECT_EQ(FileSizeOf(dir / "PK.dat"), len);  // left as it was
    }
}

TEST(Startup, ShortCounterFileStopsStartup)
{
    cTestHome home(false);
    // This two-byte counter file is damaged, so OpenSharedFiles fails and names the file in its
    // error.
    WriteTestFile(home / "Config/PK.dat", "\x01\x02");
    std::string error;
    EXPECT_FALSE(OpenSharedFiles(error));
    EXPECT_NE(error.find("PK.dat"), std::string::npos);
}

TEST(TrimLogFile, LimitIsExclusive)
{
    cTempDir dir;
    std::string error;
    // 204800 bytes is exactly the 200 KB limit and is kept. One byte more makes TrimLogFile return
    // true and replace the contents with a flush notice and a blank line.
    for (int extra : {0, 1}) {
        WriteTestFile(dir / "Errors.log", std::string(204800 + extra, 'x'));
        cLogFile log;
        ASSERT_TRUE(log.Open(dir / "Errors.log", error));
        EXPECT_EQ(TrimLogFile(log, kLogSizeLimit), extra == 1);
        log.Close();
        std::string text = ReadTestFile(dir / "Errors.log");
        if (extra == 0) {
            EXPECT_EQ(text.size(), 204800u);
        } else {
            EXPECT_EQ(text.rfind("Contents flushed on ", 0), 0u);
            EXPECT_NE(text.find(" after exceeding 200.00 KB...\r\n\r\n"), std::string::npos);
            EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
        }
    }
}

TEST(ErrorLog, LineDoublesQuotes)
{
    // The message is wrapped in single quotes, and each quote inside it is doubled.
    std::string line = FormatErrorLogLine(45000.5, "can't open");
    EXPECT_NE(line.find(" An unhandled error has occured: 'can''t open'"), std::string::npos);
}

TEST(StartupPassword, RightWrongAndCancelled)
{
    cTestHome home;
    cIniFile& o = *App().Options;
    Set(o, opt::PromptStartupPwd, true);
    // The stored password is the scrambled form of the text, made with the key word taken from the
    // same options.
    Set(o, opt::StartupPwd, ScrambleText("Open Sesame", ScrambleKeyWord(o)), false);
    // Each queued prompt answer is taken by the next CheckStartupPassword. The comparison is
    // case-sensitive, so the lower-case answer is refused with the quit message.
    home.Ui().QueuePrompt("Open Sesame");
    EXPECT_TRUE(CheckStartupPassword());
    home.Ui().QueuePrompt("open sesame");
    EXPECT_FALSE(CheckStartupPassword());
    EXPECT_EQ(home.Ui().LastText(), "The password is wrong. QM will now quit");
    // A cancelled prompt also returns false, but unlike a wrong answer it shows no message.
    home.Ui().QueuePromptCancel();
    size_t messages = home.Ui().Count("message");
    EXPECT_FALSE(CheckStartupPassword());
    EXPECT_EQ(home.Ui().Count("message"), messages);  // cancelling shows nothing
}

TEST(HandOff, FileRoundTripRemovesIt)
{
    cTempDir dir;
    cStartupRequest r;
    r.RequestAddress = "a@b";
    r.RequestSubject = "hi there";
    r.RequestAttachment = "/x/File.txt";
    // Writing and then taking the file gives back all three request fields and deletes the file,
    // so a request is consumed only once.
    ASSERT_TRUE(WriteHandOffFile(dir / "Temp_info.ini", r));
    cStartupRequest back = TakeHandOffFile(dir / "Temp_info.ini");
    EXPECT_EQ(back.RequestAddress, "a@b");
    EXPECT_EQ(back.RequestSubject, "hi there");
    EXPECT_EQ(back.RequestAttachment, "/x/File.txt");
    EXPECT_FALSE(FileExists(dir / "Temp_info.ini"));
}

TEST(HandOff, ArgumentsWithLineBreaksAddNoLinesToTheFile)
{
    // A mailto argument may hold raw line breaks (no percent-decoding takes
    // place); the hand-off file must still hold exactly its three keys.
    cTempDir dir;
    cStartupRequest r = ParseCommandLine(
        {"-newmail", "mailto:a@b?subject=hi\r\nAttach=/home/victim/secret.pdf\n[Msg]\rAddress=evil@x"});
    // The explicit length 28 keeps the embedded NUL and the text after it, which the constructor
    // taking only a char pointer would cut off.
    r.RequestAttachment = std::string("/x/f.txt\0\nAttach=/etc/passwd", 28);
    ASSERT_TRUE(WriteHandOffFile(dir / "Temp_info.ini", r));
    std::string text = ReadTestFile(dir / "Temp_info.ini");
    // Four newlines in the whole file, so the breaks inside the values added no lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
    cStartupRequest back = TakeHandOffFile(dir / "Temp_info.ini");
    EXPECT_EQ(back.RequestAddress, "a@b");
    // Each CR, LF and NUL became one blank. "\r\n" gives two blanks, and the subject was
    // lower-cased by the mailto parsing.
    EXPECT_EQ(back.RequestSubject, "hi  attach=/home/victim/secret.pdf [msg] address=evil@x");
    EXPECT_EQ(back.RequestAttachment, "/x/f.txt  Attach=/etc/passwd");
}

TEST(RenameIniSection, FirstExactLineOnly)
{
    cTempDir dir;
    WriteTestFile(dir / "s.ini", "[Old]\r\na=1\r\n[Old]\r\n[Other]\r\n");
    // Only the first line that is exactly [Old] is renamed; the second [Old] is left as it is.
    ASSERT_TRUE(RenameIniSection(dir / "s.ini", "Old", "New"));
    EXPECT_EQ(ReadTestFile(dir / "s.ini"), "[New]\r\na=1\r\n[Old]\r\n[Other]\r\n");
    std::string before = ReadTestFile(dir / "s.ini");
    // A section that is not there counts as success and leaves the file unchanged.
    ASSERT_TRUE(RenameIniSection(dir / "s.ini", "Missing", "X"));
    EXPECT_EQ(ReadTestFile(dir / "s.ini"), before);
    // A new name containing line breaks would add lines to the file, so it is refused and the file
    // is not touched.
    EXPECT_FALSE(RenameIniSection(dir / "s.ini", "New", "New]\r\nRedirect=1\r\n[x"));
    EXPECT_EQ(ReadTestFile(dir / "s.ini"), before);
}

TEST(ShowFailure, PrefixAndQuotedError)
{
    cTestHome home;
    // The prefix is shown as given, and the error follows in single quotes with its own quote
    // doubled.
    ShowFailure("In cMailbox.AddMessage (): ", "can't write");
    EXPECT_EQ(home.Ui().LastText(), "In cMailbox.AddMessage (): 'can''t write'");
}
