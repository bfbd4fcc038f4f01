/*
 * Checks how ParseStatusMarkup splits text on ~~ markers into styled runs. The letter after ~~
 * picks the run's style (b bold, n normal, i italic), and the text up to the next marker becomes
 * that run's text, blanks included.
 */
#include "app/StatusMarkup.h"

#include <gtest/gtest.h>

TEST(StatusMarkup, Runs)
{
    auto runs = ParseStatusMarkup("~~b 10~~n total messages, ~~b3~~n unread");
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].PartText, " 10");
    EXPECT_EQ(runs[0].Style, eRunStyle::Bold);
    EXPECT_EQ(runs[1].PartText, " total messages, ");
    EXPECT_EQ(runs[1].Style, eRunStyle::Normal);
    EXPECT_EQ(runs[2].PartText, "3");
    EXPECT_EQ(runs[3].PartText, " unread");

    auto hint = ParseStatusMarkup(" ~~nClick on ~~iSearch ~~n when ready to begin");
    ASSERT_EQ(hint.size(), 3u);
    EXPECT_EQ(hint[0].PartText, "Click on ");  // text before the first marker is dropped
    EXPECT_EQ(hint[1].Style, eRunStyle::Italic);

    // A marker at the very end still makes a run, with empty text.
    auto trailing = ParseStatusMarkup("~~bx~~i");
    ASSERT_EQ(trailing.size(), 2u);
    EXPECT_EQ(trailing[1].PartText, "");
    EXPECT_EQ(trailing[1].Style, eRunStyle::Italic);

    auto lone = ParseStatusMarkup("~~b");
    ASSERT_EQ(lone.size(), 1u);
    EXPECT_EQ(lone[0].PartText, "");
    // Text without any marker produces no runs.
    EXPECT_TRUE(ParseStatusMarkup("").empty());
}
