/*
 * Tests cIniFile on files in a temporary folder. Reads are checked for how they resolve duplicate
 * keys, case, quotes, bad numbers and repeated sections. Writes are checked to rewrite the file in
 * place, keep comments and other sections, and be seen by a second instance. BeginUpdate must hold
 * writes in memory until EndUpdate. Option getters must fall back to the defaults of their key
 * table.
 */
#include "app/IniFile.h"
#include "app/Options.h"
#include "platform/Files.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

TEST(IniFile, ProfileSemantics)
{
    cTempDir dir;
    // CRLF lines with a key repeated in another case, a quoted value with inner blanks, a
    // non-number, a $-prefixed hex value and a second section whose name differs only in case.
    WriteTestFile(dir / "a.ini",
                  "; comment\r\n[Options]\r\nStartInTray=1\r\nstartintray=0\r\nName = \"  padded  \"\r\nBad=12x\r\n"
                  "Hex=$10\r\n[options]\r\nLater=1\r\n");
    cIniFile ini(dir / "a.ini");
    EXPECT_TRUE(ini.ReadBool("OPTIONS", "StartInTray", false));      // first match wins, any case
    EXPECT_EQ(ini.ReadString("options", "name", ""), "  padded  ");   // quotes removed, blanks kept
    EXPECT_EQ(ini.ReadInteger("Options", "Bad", 7), 7);               // not a number: the default
    // $10 reads as hex, which is 16.
    EXPECT_EQ(ini.ReadInteger("Options", "Hex", 0), 16);
    EXPECT_EQ(ini.ReadInteger("Options", "Missing", 5), 5);
    EXPECT_EQ(ini.ReadInteger("Options", "Later", 9), 9);  // only the first section of that name is read
    // An absent section also gives the default.
    EXPECT_TRUE(ini.ReadBool("X", "Y", true));
}

TEST(IniFile, WritesKeepTheRestOfTheFileAndAreSeenByOtherReaders)
{
    cTempDir dir;
    WriteTestFile(dir / "a.ini", "; keep me\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    cIniFile writer(dir / "a.ini");
    cIniFile reader(dir / "a.ini");
    EXPECT_EQ(reader.ReadInteger("A", "x", 0), 1);
    // Section and key match without regard to case, so X=5 replaces x=1 in place and takes the new
    // spelling of the key.
    ASSERT_TRUE(writer.WriteInteger("a", "X", 5));
    ASSERT_TRUE(writer.WriteString("A", "z", "\"Re: \""));
    ASSERT_TRUE(writer.WriteString("C", "w", "new"));
    // A new key goes at the end of its section, before the blank line, and a new section goes at
    // the end of the file.
    EXPECT_EQ(ReadTestFile(dir / "a.ini"), "; keep me\r\n[A]\r\nX=5\r\nz=\"Re: \"\r\n\r\n[B]\r\ny=2\r\n[C]\r\nw=new\r\n");
    EXPECT_EQ(reader.ReadInteger("A", "x", 0), 5);
    EXPECT_EQ(reader.ReadString("A", "z", ""), "Re: ");
    ASSERT_TRUE(writer.EraseSection("b"));
    EXPECT_FALSE(reader.SectionExists("B"));
    ASSERT_TRUE(writer.DeleteKey("A", "z"));
    EXPECT_EQ(reader.ReadSection("A"), std::vector<std::string>{"X"});
    EXPECT_FALSE(PathExists(dir / "a.ini.new~"));
}

TEST(IniFile, BatchedWritesReachTheFileAtTheEnd)
{
    cTempDir dir;
    cIniFile ini(dir / "b.ini");
    ini.BeginUpdate();
    ini.WriteBool("S", "a", true);
    ini.WriteInteger("S", "b", 3);
    // Until EndUpdate the file does not exist, yet reads already see the pending values.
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
    // A value equal to the default is still stored, under the key's section from the table, and
    // quoted because of its trailing blank.
    Set(ini, opt::ReplySubjectPrefix, "Re: ");
    EXPECT_EQ(ReadTestFile(dir / "Options.ini"), "[Message]\r\nReplySubjectPrefix=\"Re: \"\r\n");
    EXPECT_EQ(Get(ini, opt::ReplySubjectPrefix), "Re: ");
}
