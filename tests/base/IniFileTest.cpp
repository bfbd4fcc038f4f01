/*
 * Tests cIniFile reading and writing in the manner of profile files. Section and key names match
 * in any case, and the first match is used. Writes rewrite the file in place and keep comments and
 * other sections. Writes batched between BeginUpdate and EndUpdate reach the file only at
 * EndUpdate. Options Get and Set go through the same class, with defaults from a key table. A
 * write whose section, key or value would not stay on its line is refused, and one refusal drops
 * its whole batch.
 */
#include "base/IniFile.h"
#include "context/Options.h"
#include "base/Files.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

TEST(IniFile, ProfileSemantics)
{
    cTempDir dir;
    WriteTestFile(dir / "a.ini",
                  "; comment\r\n[Options]\r\nStartInTray=1\r\nstartintray=0\r\nName = \"  padded  \"\r\nBad=12x\r\n"
                  "Hex=$10\r\n[options]\r\nLater=1\r\n");
    cIniFile ini(dir / "a.ini");
    EXPECT_TRUE(ini.ReadBool("OPTIONS", "StartInTray", false));      // first match wins, any case
    EXPECT_EQ(ini.ReadString("options", "name", ""), "  padded  ");   // quotes removed, blanks kept
    EXPECT_EQ(ini.ReadInteger("Options", "Bad", 7), 7);               // not a number: the default
    // A leading $ marks hexadecimal, so $10 reads as 16.
    EXPECT_EQ(ini.ReadInteger("Options", "Hex", 0), 16);
    EXPECT_EQ(ini.ReadInteger("Options", "Missing", 5), 5);
    EXPECT_EQ(ini.ReadInteger("Options", "Later", 9), 9);  // only the first section of that name is read
    EXPECT_TRUE(ini.ReadBool("X", "Y", true));
}

TEST(IniFile, WritesKeepTheRestOfTheFileAndAreSeenByOtherReaders)
{
    cTempDir dir;
    WriteTestFile(dir / "a.ini", "; keep me\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    cIniFile writer(dir / "a.ini");
    cIniFile reader(dir / "a.ini");
    EXPECT_EQ(reader.ReadInteger("A", "x", 0), 1);
    // The existing key x is found in any case and takes the new spelling X, as the expected file
    // text shows.
    ASSERT_TRUE(writer.WriteInteger("a", "X", 5));
    // The value is stored with its quotes. Reading it back strips them and keeps the trailing
    // blank.
    ASSERT_TRUE(writer.WriteString("A", "z", "\"Re: \""));
    // A section that does not exist yet is appended at the end of the file.
    ASSERT_TRUE(writer.WriteString("C", "w", "new"));
    EXPECT_EQ(ReadTestFile(dir / "a.ini"), "; keep me\r\n[A]\r\nX=5\r\nz=\"Re: \"\r\n\r\n[B]\r\ny=2\r\n[C]\r\nw=new\r\n");
    // The second object sees the first one's write without being reopened.
    EXPECT_EQ(reader.ReadInteger("A", "x", 0), 5);
    EXPECT_EQ(reader.ReadString("A", "z", ""), "Re: ");
    ASSERT_TRUE(writer.EraseSection("b"));
    EXPECT_FALSE(reader.SectionExists("B"));
    ASSERT_TRUE(writer.DeleteKey("A", "z"));
    EXPECT_EQ(reader.ReadSection("A"), std::vector<std::string>{"X"});
    // The writes leave no temporary .new~ file behind.
    EXPECT_FALSE(PathExists(dir / "a.ini.new~"));
}

TEST(IniFile, BatchedWritesReachTheFileAtTheEnd)
{
    cTempDir dir;
    cIniFile ini(dir / "b.ini");
    ini.BeginUpdate();
    ini.WriteBool("S", "a", true);
    ini.WriteInteger("S", "b", 3);
    // During a batch the file is not yet created, but reads on the same object already see the
    // pending values.
    EXPECT_FALSE(FileExists(dir / "b.ini"));
    EXPECT_EQ(ini.ReadInteger("S", "b", 0), 3);
    ASSERT_TRUE(ini.EndUpdate());
    EXPECT_EQ(ReadTestFile(dir / "b.ini"), "[S]\r\na=1\r\nb=3\r\n");
}

TEST(Options, DefaultsComeFromTheKeyTable)
{
    cTempDir dir;
    cIniFile ini(dir / "Options.ini");
    EXPECT_TRUE(Get(ini, opt::ShowTrayIcon));
    EXPECT_EQ(Get(ini, opt::VerifyMailInterval), 5);
    EXPECT_EQ(Get(ini, opt::MarkMsgReadTimeout), 3);
    EXPECT_EQ(Get(ini, opt::WrapColumnSize), 72);
    EXPECT_EQ(Get(ini, opt::ReplySubjectPrefix), "Re: ");
    EXPECT_EQ(Get(ini, opt::SingleQuoteColour), 3827653);
    Set(ini, opt::ReplySubjectPrefix, "Re: ");
    // A value equal to its default is still stored, in the key table's section, quoted because it
    // ends in a blank.
    EXPECT_EQ(ReadTestFile(dir / "Options.ini"), "[Message]\r\nReplySubjectPrefix=\"Re: \"\r\n");
    EXPECT_EQ(Get(ini, opt::ReplySubjectPrefix), "Re: ");
}

TEST(IniFile, TextThatWouldNotStayOnItsLineIsRefusedAndTheBatchDropped)
{
    using namespace std::string_literals;
    cTempDir dir;
    const std::string before = "[A]\r\nx=1\r\n";
    WriteTestFile(dir / "a.ini", before);
    struct Case {
        std::string section, key, value, why;
    } cases[] = {
        {"A]\r\n[Evil", "k", "v", "section name"},
        {"A\nB", "k", "v", "section name"},
        {"A\0B"s, "k", "v", "section name"},
        {"A", "k\r\nRedirect", "1", "key"},
        {"A", "k=v", "1", "\"=\""},
        {"A", " [Evil]", "]", "\"[\""},
        {"A", "", "1", "empty"},
        {"A", "k", "1\r\n[Evil]\r\nRedirect=1", "value"},
        {"A", "k", "1\rRedirect=1", "value"},
        {"A", "k", "1\0x"s, "value"},
    };
    for (const Case& c : cases) {
        cIniFile ini(dir / "a.ini");
        // Outside a batch the bad write fails at once, and LastError names the reason held in why.
        EXPECT_FALSE(ini.WriteString(c.section, c.key, c.value)) << c.key;
        EXPECT_NE(ini.LastError().find(c.why), std::string::npos) << ini.LastError();
        // In a batch, the other writes of the batch go too.
        ini.BeginUpdate();
        EXPECT_TRUE(ini.WriteString("A", "y", "2"));
        EXPECT_FALSE(ini.WriteString(c.section, c.key, c.value));
        EXPECT_TRUE(ini.WriteString("B", "z", "3"));
        // EndUpdate fails and writes nothing, so the valid writes of y and z are lost as well.
        EXPECT_FALSE(ini.EndUpdate());
        EXPECT_EQ(ReadTestFile(dir / "a.ini"), before) << c.key;
        EXPECT_FALSE(ini.ValueExists("A", "y"));
        EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"A"});
        // The object stays usable.
        ini.BeginUpdate();
        EXPECT_TRUE(ini.WriteString("A", "x", "4"));
        EXPECT_TRUE(ini.EndUpdate());
        WriteTestFile(dir / "a.ini", before);
    }
    // Everything that does stay on its line is written as it is.
    cIniFile ini(dir / "a.ini");
    EXPECT_TRUE(ini.WriteString("Odd]name", "with blank", "a=b [c] \"d\" #13#10\t"));
    // A bracket in a section name, and =, brackets and quotes in a value, are kept. The trailing
    // tab is stripped on reading.
    EXPECT_EQ(ini.ReadString("Odd]name", "with blank", ""), "a=b [c] \"d\" #13#10");
}
