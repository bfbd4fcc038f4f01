/*
 * Builds a throwaway mail home for the main-window tests. cMainHome writes options, then the Work
 * account's settings, then fills its mailboxes through FillMailbox, which turns each cMsgSpec into
 * a full message with MakeListMessage. MailboxCount reads a mailbox back from its index file, so
 * tests can check what reached disk. DragAndDrop feeds a drag sequence into a tree view's
 * viewport. Tests create a cMainHome before TfrmMain, so the window starts on this data.
 */
#pragma once
// A home folder with one account ("Work") and a mailbox outside the accounts
// ("Archive.FLD/Old"), filled with messages, for the main-window suites.

#include "context/AppContext.h"
#include "context/Options.h"
#include "message/Message.h"
#include "base/Files.h"
#include "store/AccountFiles.h"
#include "store/Mailbox.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeView>

#include <cstdlib>
#include <string>
#include <vector>

// One message to put in a list. The defaults give an unread message dated 45000 with no
// attachment.
struct cMsgSpec {
    cMsgSpec(std::string subject, std::string fromName, double date = 45000, bool read = false,
             std::string attachment = {})
        : Subject(std::move(subject)), FromName(std::move(fromName)), Date(date), Read(read),
          Attachment(std::move(attachment))
    {
    }
    std::string Subject;
    std::string FromName;
    // A plain number that the list sorts numerically; the newest-first tests treat a larger value
    // as newer.
    double Date;
    bool Read;
    std::string Attachment;  // a file name created in the Attachments folder
};

inline cMessage MakeListMessage(const cMsgSpec& s)
{
    cMessage m(true);
    m.SetSubject(s.Subject);
    m.SetFrom(s.FromName + " <" + s.FromName + "@example.org>");
    m.SetFromName(s.FromName);
    m.SetFromAddress(s.FromName + "@example.org");
    m.SetTo("me@example.org");
    m.SetAccount("Work");
    m.Date = s.Date;
    // Size depends only on the subject length. "Minutes" gives 1007 and each 16-character Inbox
    // subject gives 1016, so Minutes is the smallest.
    m.Size = 1000 + (int)s.Subject.size();
    m.Read = s.Read ? 1 : 0;
    m.HeaderLines() = {"From: " + s.FromName + " <" + s.FromName + "@example.org>", "Subject: " + s.Subject};
    m.BodyLines() = {"Hello,", "", "> quoted text", "Body of " + s.Subject};
    // The attachment file is written into the attachments folder before the message refers to it,
    // so the delete tests can check whether it is still on disk.
    if (!s.Attachment.empty()) {
        WriteTestFile(App().Loc.AttachmentsFolder + s.Attachment, "attachment bytes");
        AddAttachmentLine(m, s.Attachment);
        m.HasAttachments = 1;
    }
    return m;
}

inline void FillMailbox(const std::string& idx, const std::vector<cMsgSpec>& specs)
{
    cMailbox box;
    // Any load or add failure aborts the whole run rather than leaving a partly filled home
    // behind.
    if (!box.LoadFile(idx)) std::abort();
    for (const auto& s : specs) {
        cMessage m = MakeListMessage(s);
        if (!box.AddMessage(m, false)) std::abort();
    }
    box.Close();
}

inline int MailboxCount(const std::string& idx)
{
    cMailbox box;
    // -1 tells an unreadable index apart from an empty mailbox, which gives 0.
    if (!box.LoadFile(idx)) return -1;
    int n = box.Count();
    box.Close();
    return n;
}

struct cMainHome : cTestHome {
    explicit cMainHome(bool withAccount = true)
    {
        ::setenv("XDG_DATA_HOME", (Home() + "xdg").c_str(), 1);
        App().Options->WriteBool("Options", "VerifyDefClient", false);
        App().Options->WriteBool("Options", "ShowTrayIcon", false);
        // Without an account only the options are written, so the window starts with no mail at
        // all.
        if (!withAccount) return;
        std::string mail = App().Loc.MailFolder;
        CreateDirs(mail + "Work/");
        WriteTestFile(mail + "Work/Settings.ini", "[Server]\r\nDoNotCheckMail=0\r\n");
        // The dates give the Inbox newest-first order: lunch (45003.5), Re: build server
        // (45002.75), Quarterly report (45001.25), Minutes (45000.1). Two messages are unread and
        // one has an attachment.
        FillMailbox(mail + "Work/Inbox.idx", {{"Quarterly report", "carol", 45001.25, false},
                                              {"lunch on friday?", "adam", 45003.5, true},
                                              {"Re: build server", "Adam", 45002.75, false, "report.pdf"},
                                              {"Minutes", "bob", 45000.1, true}});
        // The special mailboxes and Lists exist but are empty, so any row found there later was
        // put there by the test.
        for (const char* s : {"Unfinished", "Unsent", "Sent", "Trash"}) FillMailbox(mail + "Work/" + s + ".idx", {});
        FillMailbox(mail + "Work/Lists.idx", {});
        // Archive.FLD is a folder outside the accounts; the tests reach its mailbox as
        // "Archive/Old".
        CreateDirs(mail + "Archive.FLD/");
        FillMailbox(mail + "Archive.FLD/Old.idx", {{"Old news", "dave", 44000.0, true}});
    }
    ~cMainHome() { ::unsetenv("XDG_DATA_HOME"); }
    std::string Mail(const std::string& rel) const { return App().Loc.MailFolder + rel; }
};

// A drag entering the tree, moving to the row of index and dropping there,
// as the desktop delivers it. True when the drop was accepted.
inline bool DragAndDrop(QTreeView* view, const QModelIndex& index, QMimeData* data, Qt::DropActions actions,
                        Qt::KeyboardModifiers mods)
{
    QRect rect = view->visualRect(index);
    if (!rect.isValid()) return false;  // the row is not shown
    // Every event goes to the centre of the row's rect, in viewport coordinates, since the
    // viewport is where the view receives drag events.
    QPointF at = QRectF(rect).center();
    QDragEnterEvent enter(at.toPoint(), actions, data, Qt::LeftButton, mods);
    QApplication::sendEvent(view->viewport(), &enter);
    QDragMoveEvent move(at.toPoint(), actions, data, Qt::LeftButton, mods);
    QApplication::sendEvent(view->viewport(), &move);
    // A refused move ends the drag with a leave event, as a drag leaving the view would, and no
    // drop is sent.
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(view->viewport(), &leave);
        return false;
    }
    // The drop event takes a QPointF, while the enter and move events take a QPoint.
    QDropEvent drop(at, actions, data, Qt::LeftButton, mods);
    QApplication::sendEvent(view->viewport(), &drop);
    return drop.isAccepted();
}
