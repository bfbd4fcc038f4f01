#include "context/CommandLine.h"
#include "context/Scramble.h"
#include "base/TextUtils.h"

#include <gtest/gtest.h>

TEST(FormatByteSize, Boundaries)
{
    struct {
        int64_t n;
        const char* text;
    } cases[] = {{0, "0 bytes"},          {1023, "1023 bytes"},       {1024, "1.00 KB"},
                 {1536, "1.50 KB"},       {1048575, "1,024.00 KB"},   {1048576, "1.00 MB"},
                 {5368709120, "5,120.00 MB"}};
    for (auto& c : cases) EXPECT_EQ(FormatByteSize(c.n), c.text) << c.n;
}

TEST(ParseMailtoUrl, KeepsEverythingAfterSubjectAndLowerCases)
{
    auto m = ParseMailtoUrl("mailto:John.Doe@Example.COM?subject=Hello%20World&cc=X@y.z");
    EXPECT_EQ(m.Address, "john.doe@example.com");
    EXPECT_EQ(m.Subject, "hello%20world&cc=x@y.z");
    auto plain = ParseMailtoUrl("Someone@Host");
    EXPECT_EQ(plain.Address, "someone@host");
    EXPECT_EQ(plain.Subject, "");
    // "mailto:" is removed only in exactly that case.
    EXPECT_EQ(ParseMailtoUrl("MAILTO:a@b").Address, "mailto:a@b");
}

TEST(CommandLine, ModesAndRequests)
{
    auto r = ParseCommandLine({"-NewMail", "mailto:A@B.c?subject=Hi"});
    EXPECT_TRUE(r.NewMessageMode);
    EXPECT_FALSE(r.ImportMode);
    EXPECT_EQ(r.RequestAddress, "a@b.c");
    EXPECT_EQ(r.RequestSubject, "hi");

    auto last = ParseCommandLine({"-newmail"});
    EXPECT_TRUE(last.NewMessageMode);
    EXPECT_EQ(last.RequestAddress, "");

    // The last file wins; its path keeps its case so the file can be found.
    auto files = ParseCommandLine({"/tmp/First.txt", "/home/Me/Report.PDF"});
    EXPECT_EQ(files.RequestAttachment, "/home/Me/Report.PDF");

    // A bare mailto: link (the desktop's "%u") is a new-message request,
    // not a file to attach.
    auto link = ParseCommandLine({"MAILTO:x@y.z?subject=Re"});
    EXPECT_TRUE(link.NewMessageMode);
    EXPECT_EQ(link.RequestAddress, "x@y.z");
    EXPECT_EQ(link.RequestSubject, "re");
    EXPECT_EQ(link.RequestAttachment, "");

    auto both = ParseCommandLine({"-IMPORT", "/x/y"});
    EXPECT_TRUE(both.ImportMode);
    EXPECT_TRUE(both.NewMessageMode);
}

TEST(CommandLine, VersionAndHelpAreAnsweredWithoutStarting)
{
    EXPECT_EQ(InformationRequested({"--version"}, "Quillmoor 1.0"), "Quillmoor 1.0\n");
    EXPECT_NE(InformationRequested({"/x/file.txt", "--help"}, "Q").find("Usage: quillmoor"), std::string::npos);
    EXPECT_EQ(InformationRequested({"-newmail", "mailto:a@b.c", "/tmp/-h.txt"}, "Q"), "");
}

TEST(Scramble, WidthKeyPositionsAndRoundTrip)
{
    const std::string key = "qmrx";
    EXPECT_EQ(ScrambleText("", key), "");
    EXPECT_EQ(ScrambleText("a", key).size(), 3u);
    std::string five = ScrambleText("aaaaa", key);
    ASSERT_EQ(five.size(), 15u);
    // Position 1 uses the first key letter, 4 none, 5 the first again.
    EXPECT_EQ(five.substr(0, 3), std::to_string('a' + 'q' + 4 - 97));
    EXPECT_EQ(five.substr(9, 3), "  4");
    EXPECT_EQ(five.substr(12, 3), five.substr(0, 3));
    for (std::string text : {"secret", " with blanks ", "pässwörd\x01\xff"})
        EXPECT_EQ(UnscrambleText(ScrambleText(text, key), key), text);
    // A stored value loses the blanks in front of its first field when read back.
    std::string padded = ScrambleText("Open", key);
    ASSERT_EQ(padded[0], ' ');
    EXPECT_EQ(UnscrambleText(std::string(TrimBlanks(padded)), key), "Open");
    // A character whose field is negative keeps its minus sign within three characters.
    std::string low = ScrambleText(std::string(1, '\x01'), "");
    EXPECT_EQ(low, "-92");
    EXPECT_EQ(UnscrambleText(low, ""), std::string(1, '\x01'));
}
