/*
 * Tests the completion list built from every contact group, and how a typed address is completed
 * from it. CompleteAddress completes only the last comma-separated entry, ignores case and sets
 * SelectionStart where the added text begins.
 */
#include "people/AddressCompletion.h"

#include "people/Contacts.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

TEST(AddressCompletion, ListHoldsBothAddressesInBothFormsAndCompletesTheLastEntry)
{
    cTestHome home;
    cContact ann;
    ann.Name = "Ann";
    ann.Email = "ann@a.org";
    ann.SecondaryEmail = "ann@home.org";
    ASSERT_TRUE(AddContact(GroupFile(kMainGroup), ann));
    ASSERT_TRUE(AddGroup("Friends"));
    cContact bob;
    bob.Name = "Bob";
    bob.Email = "bob@b.org";
    ASSERT_TRUE(AddContact(GroupFile("Friends"), bob));
    // Each address appears both bare and as "Name <address>", primary before secondary, main group
    // before Friends.
    const auto list = BuildAutoCompleteList();
    EXPECT_EQ(list, (std::vector<std::string>{"ann@a.org", "Ann <ann@a.org>", "ann@home.org", "Ann <ann@home.org>",
                                              "bob@b.org", "Bob <bob@b.org>"}));

    struct cCase {
        const char* Typed;
        bool Found;
        const char* Text;
        size_t Selection;
    };
    const cCase cases[] = {
        {"bo", true, "bob@b.org", 2},
        {"ANN <", true, "Ann <ann@a.org>", 5},
        {"x@y.org,  b", true, "x@y.org,bob@b.org", 9},  // the blank after the comma goes
        {"x@y.org, ", false, "", 0},
        {"zed", false, "", 0},
    };
    for (const auto& c : cases) {
        cCompletion out;
        EXPECT_EQ(CompleteAddress(c.Typed, list, out), c.Found) << c.Typed;
        if (!c.Found) continue;
        EXPECT_EQ(out.Text, c.Text);
        EXPECT_EQ(out.SelectionStart, c.Selection) << c.Typed;
    }
}
