#include "net/LoginDigest.h"

#include <gtest/gtest.h>

TEST(LoginDigest, PublishedExamples)
{
    // The worked examples of the APOP and CRAM-MD5 definitions.
    EXPECT_EQ(ApopDigest("<1896.697170952@dbc.mtview.ca.us>", "tanstaaf"), "c4c9334bac560ecc979e58001b3e22fb");
    EXPECT_EQ(CramMd5Answer("tim", "tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>"),
              "tim b913a602c7eda7a495b4e6e7334d3890");
}

TEST(LoginDigest, TimestampIsTakenOnlyWhenItLooksLikeOne)
{
    struct {
        const char* greeting;
        const char* stamp;
    } cases[] = {
        {"+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n", "<1896.697170952@dbc.mtview.ca.us>"},
        {"+OK ready <a@b> trailing\r\n", "<a@b>"},
        {"+OK ready\r\n", ""},
        {"+OK <no-at-sign>\r\n", ""},
        {"+OK <a b@c>\r\n", ""},          // a blank would split the APOP command
        {"+OK <a@b\r\n> later\r\n", ""},  // only the greeting's own line counts
        {"+OK <<a@b>\r\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ApopTimestamp(c.greeting), c.stamp) << c.greeting;
}
