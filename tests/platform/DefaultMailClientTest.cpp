// Which program the desktop calls for mailto links, read from mimeapps.list
// files and desktop entries in private XDG folders, and our registration as
// that program.

#include "platform/DefaultMailClient.h"
#include "base/Files.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// SetUp records each of these and TearDown restores each, unsetting those that were absent, so the
// process environment is the same after every test.
const char* const kXdgVars[] = {"HOME",          "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
                                "XDG_DATA_HOME", "XDG_DATA_DIRS",   "XDG_CURRENT_DESKTOP"};

// A blank in the folder shows that the check compares the quoted path.
const std::string kExe = "/opt/Quill moor/quillmoor";
// The expected Exec line: the program path in double quotes, then -NewMail and the %u placeholder
// that the desktop replaces with the mailto link.
const std::string kOurExec = "\"/opt/Quill moor/quillmoor\" -NewMail %u";

// A minimal desktop entry that declares mailto handling with the given Exec.
std::string Entry(const std::string& exec)
{
    return "[Desktop Entry]\nType=Application\nName=Mail\nExec=" + exec + "\nMimeType=x-scheme-handler/mailto;\n";
}

// One mimeapps.list group mapping the mailto scheme to the given desktop IDs; callers pass them
// with and without a trailing semicolon.
std::string List(const std::string& group, const std::string& ids)
{
    return "[" + group + "]\nx-scheme-handler/mailto=" + ids + "\n";
}

class DefaultMailClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* v : kXdgVars) {
            const char* old = std::getenv(v);
            // nullopt marks a variable that was unset, so TearDown unsets it instead of setting it
            // to an empty value.
            saved_[v] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        // Fresh runs only after the old values are saved, because it overwrites them.
        Fresh();
    }
    // A new empty set of XDG folders.
    void Fresh()
    {
        // Each call gives a new, empty temporary folder; the variables then point into it, with
        // two data dirs in search order and a current-desktop value whose second entry,
        // lowercased, names the desktop-specific list files the cases use.
        dir_ = std::make_unique<cTempDir>();
        ::setenv("HOME", At("home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", At("config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", At("etc-xdg").c_str(), 1);
        ::setenv("XDG_DATA_HOME", At("data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (At("usr-local-share") + ":" + At("usr-share")).c_str(), 1);
        ::setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
    }
    // Path of rel inside the current temporary folder; dir_ is set by SetUp before any test body
    // runs.
    std::string At(const std::string& rel) const { return *dir_ / rel; }
    void TearDown() override
    {
        // Restores what SetUp recorded, undoing the values Fresh set in every case.
        for (auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    // Paths relative to the temporary folder.
    void Write(const std::map<std::string, std::string>& files)
    {
        // Writes each file at its path under the temporary folder, in the map's key order.
        for (auto& [rel, content] : files) WriteTestFile(At(rel), content);
    }

    std::unique_ptr<cTempDir> dir_;
    std::map<std::string, std::optional<std::string>> saved_;
};

// One table row: the files to lay out and what both queries must then return.
struct cMailtoCase {
    const char* Name;
    std::map<std::string, std::string> Files;
    std::string Exec;  // expected DefaultMailtoExec()
    bool Ours;         // expected IsDefaultMailClient(kExe)
};

TEST_F(DefaultMailClientTest, ReadsTheMailtoHandlerByTheDesktopRules)
{
    // Our entry sits in the data home and the other client's in the last data dir, so rows can
    // test search order and shadowing against them.
    const std::string ours = "data/applications/quillmoor.desktop";
    const std::string other = "usr-share/applications/other-mail.desktop";
    const std::string otherExec = "othermail --compose %u";
    // Together the rows fix the lookup: the current desktop's list before the plain one in the
    // same folder, config home before config dirs before data dirs; within a list the first
    // handler whose entry is installed wins; a default in any list outranks added associations,
    // removed associations hide lower added ones, desktop-specific lists ignore added
    // associations, and a data-home entry shadows a data-dir entry with the same ID.
    const std::vector<cMailtoCase> cases = {
        {"no mimeapps.list anywhere", {{ours, Entry(kOurExec)}}, "", false},
        {"default in the config home",
         {{ours, Entry(kOurExec)}, {"config/mimeapps.list", List("Default Applications", "quillmoor.desktop;")}},
         kOurExec, true},
        {"default in a config dir",
         {{ours, Entry(kOurExec)}, {"etc-xdg/mimeapps.list", List("Default Applications", "quillmoor.desktop")}},
         kOurExec, true},
        {"default in a data dir, config home list about other types",
         {{ours, Entry(kOurExec)},
          {"config/mimeapps.list", "[Default Applications]\ntext/html=browser.desktop\n"},
          {"usr-share/applications/mimeapps.list", List("Default Applications", "quillmoor.desktop;")}},
         kOurExec, true},
        {"the config home outranks the data dirs",
         {{ours, Entry(kOurExec)}, {other, Entry(otherExec)},
          {"config/mimeapps.list", List("Default Applications", "other-mail.desktop;")},
          {"usr-share/applications/mimeapps.list", List("Default Applications", "quillmoor.desktop;")}},
         otherExec, false},
        {"the first installed of several handlers",
         {{ours, Entry(kOurExec)}, {other, Entry(otherExec)},
          {"config/mimeapps.list", List("Default Applications", "gone.desktop; quillmoor.desktop;other-mail.desktop;")}},
         kOurExec, true},
        {"an earlier installed handler wins",
         {{ours, Entry(kOurExec)}, {other, Entry(otherExec)},
          {"config/mimeapps.list", List("Default Applications", "other-mail.desktop;quillmoor.desktop;")}},
         otherExec, false},
        {"nothing installed in one list: the next list decides",
         {{ours, Entry(kOurExec)},
          {"config/mimeapps.list", List("Default Applications", "gone.desktop;")},
          {"usr-share/applications/mimeapps.list", List("Default Applications", "quillmoor.desktop;")}},
         kOurExec, true},
        {"only an added association: the most preferred one",
         {{ours, Entry(kOurExec)}, {other, Entry(otherExec)},
          {"config/mimeapps.list", List("Added Associations", "quillmoor.desktop;other-mail.desktop;")}},
         kOurExec, true},
        {"a default in a lower list outranks an added association",
         {{ours, Entry(kOurExec)}, {other, Entry(otherExec)},
          {"config/mimeapps.list", List("Added Associations", "quillmoor.desktop;")},
          {"usr-share/applications/mimeapps.list", List("Default Applications", "other-mail.desktop;")}},
         otherExec, false},
        {"added before default in one file: the default counts",
         {{ours, Entry(kOurExec)}, {other, Entry(otherExec)},
          {"config/mimeapps.list",
           List("Added Associations", "quillmoor.desktop;") + List("Default Applications", "other-mail.desktop;")}},
         otherExec, false},
        {"a removed association hides a lower added one",
         {{ours, Entry(kOurExec)}, {other, Entry(otherExec)},
          {"config/mimeapps.list", List("Removed Associations", "quillmoor.desktop;")},
          {"usr-share/applications/mimeapps.list", List("Added Associations", "quillmoor.desktop;other-mail.desktop;")}},
         otherExec, false},
        {"the current desktop's own list outranks the plain one",
         {{ours, Entry(kOurExec)}, {other, Entry(otherExec)},
          {"config/mimeapps.list", List("Default Applications", "other-mail.desktop;")},
          {"config/gnome-mimeapps.list", List("Default Applications", "quillmoor.desktop;")}},
         kOurExec, true},
        {"another desktop's list does not count",
         {{ours, Entry(kOurExec)}, {other, Entry(otherExec)},
          {"config/kde-mimeapps.list", List("Default Applications", "quillmoor.desktop;")},
          {"usr-share/applications/mimeapps.list", List("Default Applications", "other-mail.desktop;")}},
         otherExec, false},
        {"a desktop's own list takes no added associations",
         {{ours, Entry(kOurExec)}, {"config/gnome-mimeapps.list", List("Added Associations", "quillmoor.desktop;")}},
         "", false},
        {"our entry installed in a data dir",
         {{"usr-share/applications/quillmoor.desktop", Entry(kOurExec)},
          {"config/mimeapps.list", List("Default Applications", "quillmoor.desktop;")}},
         kOurExec, true},
        {"the data home entry shadows a data dir entry of the same name",
         {{ours, Entry(otherExec)}, {"usr-share/applications/quillmoor.desktop", Entry(kOurExec)},
          {"config/mimeapps.list", List("Default Applications", "quillmoor.desktop;")}},
         otherExec, false},
        {"Exec with the path unquoted",
         {{ours, Entry("/opt/Quill moor/quillmoor -NewMail %u")},
          {"config/mimeapps.list", List("Default Applications", "quillmoor.desktop;")}},
         "/opt/Quill moor/quillmoor -NewMail %u", false},
        {"Exec of a program whose path starts like ours",
         {{ours, Entry("\"/opt/Quill moor/quillmoor2\" -NewMail %u")},
          {"config/mimeapps.list", List("Default Applications", "quillmoor.desktop;")}},
         "\"/opt/Quill moor/quillmoor2\" -NewMail %u", false},
        {"Exec with a quoted argument at the end",
         {{ours, Entry("\"/opt/Quill moor/quillmoor\" -NewMail \"%u\"")},
          {"config/mimeapps.list", List("Default Applications", "quillmoor.desktop;")}},
         "\"/opt/Quill moor/quillmoor\" -NewMail \"%u\"", true},
        {"Exec of an action group does not count",
         {{ours, "[Desktop Entry]\nName=Mail\n\n[Desktop Action compose]\nExec=" + kOurExec + "\n"},
          {"config/mimeapps.list", List("Default Applications", "quillmoor.desktop;")}},
         "", false},
    };
    // Each row gets fresh folders, so files from one row cannot affect the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Fresh();
        Write(c.Files);
        // The Exec of the chosen entry comes back unchanged, or empty when no handler is found or
        // its Desktop Entry group has no Exec, as the action-group row shows.
        EXPECT_EQ(DefaultMailtoExec(), c.Exec);
        // The rows expect true when the Exec begins with the given path in double quotes, and
        // false for the same path unquoted or for a longer program name sharing its start; quoting
        // of later arguments makes no difference.
        EXPECT_EQ(IsDefaultMailClient(kExe), c.Ours);
    }
}

TEST_F(DefaultMailClientTest, RegistrationMakesUsTheDefaultAndKeepsTheRestOfTheList)
{
    // A user's list with a comment, another type's default, the other client as mailto default and
    // an unrelated added group; all of it must survive registration except the mailto entry.
    const std::string before =
        "# chosen by the desktop's settings\n"
        "[Default Applications]\n"
        "text/html=browser.desktop\n"
        "x-scheme-handler/mailto=other-mail.desktop;\n"
        "\n"
        "[Added Associations]\n"
        "image/png=viewer.desktop;painter.desktop;\n";
    Write({{"config/mimeapps.list", before}, {"usr-share/applications/other-mail.desktop", Entry("othermail %u")}});
    ASSERT_FALSE(IsDefaultMailClient(kExe));

    std::string error;
    // error is only filled when registration fails, and is printed then.
    ASSERT_TRUE(RegisterAsDefaultMailClient(kExe, error)) << error;
    EXPECT_TRUE(IsDefaultMailClient(kExe));
    EXPECT_EQ(DefaultMailtoExec(), kOurExec);

    std::string after = ReadTestFile(At("config/mimeapps.list"));
    for (const char* kept : {"# chosen by the desktop's settings\n", "text/html=browser.desktop\n",
                             "[Added Associations]\n", "image/png=viewer.desktop;painter.desktop;\n"})
        EXPECT_NE(after.find(kept), std::string::npos) << kept;
    // The previous handler's ID must be gone entirely, not just placed behind ours.
    EXPECT_EQ(after.find("other-mail.desktop"), std::string::npos);
    // The rewritten file keeps LF line endings only.
    EXPECT_EQ(after.find('\r'), std::string::npos);

    // Registration writes our mailto entry into the data home's applications folder, with the same
    // Exec the lookup compares.
    std::string mailto = ReadTestFile(At("data/applications/quillmoor.desktop"));
    EXPECT_NE(mailto.find("\nExec=" + kOurExec + "\n"), std::string::npos);
    EXPECT_NE(mailto.find("\nMimeType=x-scheme-handler/mailto;\n"), std::string::npos);
    // A second entry opens files with the quoted program and %f; NoDisplay keeps it out of menus.
    std::string attach = ReadTestFile(At("data/applications/quillmoor-attach.desktop"));
    EXPECT_NE(attach.find("\nExec=\"" + kExe + "\" %f\n"), std::string::npos);
    EXPECT_NE(attach.find("\nNoDisplay=true\n"), std::string::npos);

    // The program moved to another folder: the check asks again.
    EXPECT_FALSE(IsDefaultMailClient("/usr/local/bin/quillmoor"));
}

TEST_F(DefaultMailClientTest, RegistrationOutranksTheCurrentDesktopsOwnList)
{
    // Only the current desktop's list and another desktop's list name the other client, and no
    // plain list exists yet.
    Write({{"config/gnome-mimeapps.list",
            "[Default Applications]\nx-scheme-handler/mailto=other-mail.desktop;\ntext/plain=editor.desktop\n"},
           {"config/kde-mimeapps.list", List("Default Applications", "other-mail.desktop;")},
           {"usr-share/applications/other-mail.desktop", Entry("othermail %u")}});
    std::string error;
    // Registration must also take over the mailto line in the current desktop's list, since that
    // list outranks the plain one, while keeping its other lines.
    ASSERT_TRUE(RegisterAsDefaultMailClient(kExe, error)) << error;
    EXPECT_TRUE(IsDefaultMailClient(kExe));
    std::string gnome = ReadTestFile(At("config/gnome-mimeapps.list"));
    EXPECT_NE(gnome.find("text/plain=editor.desktop\n"), std::string::npos);
    // Lists of desktops not running now stay as they were.
    EXPECT_EQ(ReadTestFile(At("config/kde-mimeapps.list")), List("Default Applications", "other-mail.desktop;"));
}

TEST_F(DefaultMailClientTest, RegistrationCreatesMissingFolders)
{
    // Nothing exists under the temporary folder yet, so registration must create the folders it
    // writes into.
    ASSERT_FALSE(DirectoryExists(At("config")));
    std::string error;
    ASSERT_TRUE(RegisterAsDefaultMailClient(kExe, error)) << error;
    EXPECT_TRUE(IsDefaultMailClient(kExe));
}

TEST_F(DefaultMailClientTest, RegistrationThatCannotWriteSaysWhy)
{
    // The data home is a file, so no applications folder can be made in it.
    WriteTestFile(At("data"), "not a folder");
    std::string error;
    // Failure returns false with a reason in error and leaves the handler unchanged.
    EXPECT_FALSE(RegisterAsDefaultMailClient(kExe, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(IsDefaultMailClient(kExe));
}

}  // namespace
