// Where a download goes: memory while it stays within the limit, a
// temporary file holding every byte once it runs past it.

#include "support/TestHome.h"

#include "base/Files.h"
#include "tasks/MessageSink.h"

#include <gtest/gtest.h>

#include <ostream>

TEST(MessageSink, StaysInMemoryWithinTheLimitAndMovesToAFilePastIt)
{
    cTestHome home;
    {
        std::string text;
        cMessageSink sink(text, 10, 16, home.Home());
        std::ostream out(&sink);
        out << "0123456789" << "abcdef";
        EXPECT_TRUE(sink.Close());
        EXPECT_EQ(text, "0123456789abcdef");
        EXPECT_TRUE(sink.Spilled().empty());
    }
    {
        // Listed as 10 bytes, and far longer: one byte at a time too.
        std::string text;
        cMessageSink sink(text, 10, 16, home.Home());
        std::ostream out(&sink);
        out << "0123456789";
        out.put('a');
        out << std::string(100, 'x');
        out.put('z');
        out.flush();
        EXPECT_TRUE(out.good());
        EXPECT_TRUE(sink.Close());
        ASSERT_FALSE(sink.Spilled().empty());
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(ReadTestFile(sink.Spilled()), "0123456789a" + std::string(100, 'x') + "z");
    }
}

TEST(MessageSink, AFileThatCannotBeMadeFailsTheStreamAndSaysWhere)
{
    cTestHome home;
    std::string text;
    cMessageSink sink(text, 4, 8, home / "no such folder");
    std::ostream out(&sink);
    out << "12345678";
    EXPECT_TRUE(out.good());
    out << "9";
    EXPECT_FALSE(out.good());
    EXPECT_FALSE(sink.Close());
    EXPECT_EQ(sink.Failure(), "a temporary file in " + (home / "no such folder"));
}
