/*
 * Drives the signature store through a temporary home: each signature is a named list of lines in
 * its own .sig file, with an ordered list of names and one default. The first test takes a
 * signature through add, edit with rename, and delete, where deletion asks for confirmation
 * answered by the fake UI's queue. The second checks how a new message's signature is picked from
 * the contact, the account settings and the default, and that a signature whose file is gone
 * counts as missing.
 */
#include "people/Signatures.h"

#include "context/AppContext.h"
#include "context/Options.h"
#include "base/TextUtils.h"
#include "people/Account.h"
#include "base/Files.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

TEST(Signatures, AddEditRenameDeleteAndDefault)
{
    cTestHome home;
    ASSERT_TRUE(AddSignature("Work", {"Ann", "ACME"}));
    EXPECT_EQ(GetDefaultSignature(), "Work");  // the first becomes the default
    ASSERT_TRUE(AddSignature("Home", {"Ann"}));
    EXPECT_EQ(GetDefaultSignature(), "Work");
    // Signature names clash ignoring case.
    EXPECT_FALSE(AddSignature("WORK", {"x"}));
    EXPECT_EQ(home.Ui().LastText(), "A signature with this name already exists!");
    EXPECT_EQ(ListSignatures(), (std::vector<std::string>{"Work", "Home"}));

    std::string file = SignatureFilePath("Work");
    EXPECT_TRUE(StartsWith(ExtractFileName(file), "Signature"));
    EXPECT_EQ(ExtractFileExt(file), ".sig");

    ASSERT_TRUE(EditSignature("Work", "Office", {"Ann", "ACME Ltd"}));
    EXPECT_EQ(GetDefaultSignature(), "Office");
    EXPECT_EQ(ListSignatures(), (std::vector<std::string>{"Office", "Home"}));  // keeps its place
    EXPECT_EQ(SignatureFilePath("Office"), file);                                // and its file
    std::vector<std::string> lines;
    ASSERT_TRUE(LoadSignature("Office", lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"Ann", "ACME Ltd"}));

    // DeleteSignature asks first; the queued No makes it return false and keep the file.
    home.Ui().QueueAnswer(eAnswer::No);
    EXPECT_FALSE(DeleteSignature("Office"));
    home.Ui().QueueAnswer(eAnswer::Yes);
    ASSERT_TRUE(DeleteSignature("Office"));
    EXPECT_FALSE(FileExists(file));
    // Deleting the default leaves no default rather than promoting Home.
    EXPECT_EQ(GetDefaultSignature(), "");
    EXPECT_EQ(ListSignatures(), std::vector<std::string>{"Home"});
}

TEST(Signatures, CompositionChoiceSkipsMissingFiles)
{
    cTestHome home;
    ASSERT_TRUE(AddSignature("Default", {"d"}));
    ASSERT_TRUE(AddSignature("Acc", {"a"}));
    ASSERT_TRUE(AddSignature("Contact", {"c"}));
    cAccountSettings s;
    s.Signature = "Acc";
    ASSERT_TRUE(SaveAccountSettings("Work", s));
    EXPECT_EQ(ChooseSignature("Contact", "Work"), "Contact");
    EXPECT_EQ(ChooseSignature("", "Work"), "Acc");
    // "Other" has no saved settings, so with no contact choice the default is used.
    EXPECT_EQ(ChooseSignature("", "Other"), "Default");
    RemoveFile(SignatureFilePath("Acc"));
    EXPECT_EQ(ChooseSignature("", "Work"), "");  // its file is gone: no signature
    std::vector<std::string> lines;
    EXPECT_FALSE(LoadSignature("Acc", lines));
    // Editing needs the file too, so a signature whose file was removed cannot be edited.
    EXPECT_FALSE(EditSignature("Acc", "Acc2", {"x"}));
}
