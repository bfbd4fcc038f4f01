// The options dialog: it shows what the program uses for a missing key, an
// untouched OK changes no setting in effect, the running main window takes
// the new settings, the page is remembered, the pickers and the data folders.

#include "MainWindowFixture.h"
#include "context/AppContext.h"
#include "context/OptionTable.h"
#include "context/Options.h"
#include "context/Scramble.h"
#include "store/FolderTree.h"
#include "ui/MainWindow.h"
#include "ui/BrowseMailboxesDialog.h"
#include "ui/HtmlBrowser.h"
#include "ui/MessageFrame.h"
#include "ui/MessageListView.h"
#include "ui/OptionsDialog.h"
#include "ui/PropertyBag.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QtTest>

#include <sys/stat.h>

#include <map>

namespace {

// What the control of a bound item shows, in the form the file holds it.
QString Shown(const cPropertyBag::cItem& it)
{
    // The control's value is returned as the text the file stores. Combo boxes and radio groups
    // give an index, check boxes and radio buttons give 1 or 0, and colour panels give the colour
    // as a number. Fonts give an empty string, and callers skip them.
    switch (it.Kind) {
    case cPropertyBag::bkEdit: return static_cast<QLineEdit*>(it.Control)->text();
    case cPropertyBag::bkComboBox: return QString::number(static_cast<QComboBox*>(it.Control)->currentIndex());
    case cPropertyBag::bkCheckBox: return static_cast<QCheckBox*>(it.Control)->isChecked() ? "1" : "0";
    case cPropertyBag::bkRadioGroup: {
        auto* g = static_cast<QButtonGroup*>(it.Control);
        // With no button checked, checkedButton() is null, indexOf finds nothing and the text is
        // "-1".
        return QString::number(g->buttons().indexOf(g->checkedButton()));
    }
    case cPropertyBag::bkColourPanel: return QString::number(cPropertyBag::PanelColour(static_cast<QWidget*>(it.Control)));
    case cPropertyBag::bkRadioButton: return static_cast<QRadioButton*>(it.Control)->isChecked() ? "1" : "0";
    case cPropertyBag::bkFont: break;
    }
    return {};
}

// Every setting the program reads, as it takes effect: the known keys, the
// data folders and the fonts that are stored.
std::map<std::string, std::string> Effective()
{
    // Results are keyed "Section/Name". Options in the OptionsWindow section are left out of the
    // comparison.
    cIniFile& ini = *App().Options;
    std::map<std::string, std::string> out;
    for (const cOptionInfo& o : KnownOptions())
        if (std::string(o.Section()) != "OptionsWindow")
            out[std::string(o.Section()) + "/" + o.Name()] = EffectiveOptionText(ini, o);
    for (const char* key : {"Mail", "Contacts", "Temp", "Attachments"})
        out[std::string("Locations/") + key] = ResolveLocation(ini, App().Loc.ProgramFolder, key);
    // Fonts are compared only by whether their section exists, so an untouched OK fails if it
    // creates one.
    for (const char* f : {opt::MainWindowFont, opt::MsgPreviewFont, opt::MsgCompFont, opt::PrintingFont})
        out[std::string(f) + "/stored"] = ini.SectionExists(f) ? "1" : "0";
    // The startup password is compared as its unscrambled text, not in its stored form.
    out["StartupPwd/plain"] = UnscrambleText(Get(ini, opt::StartupPwd), ScrambleKeyWord(ini));
    return out;
}

// A slash is added unless the text is empty or already ends in one. For example "/a/NewMail"
// becomes "/a/NewMail/" and "" stays "". This matches the form ResolveLocation gives.
std::string Path(const std::string& folder)
{
    std::string p = folder;
    if (!p.empty() && p.back() != '/') p += '/';
    return p;
}

}  // namespace

class OptionsDialogTest : public QObject {
    Q_OBJECT
private slots:
    // With an empty Options file, each bound control except the fonts must show the default text
    // of the option it is bound to. Location boxes must instead show the folder in use.
    void emptyOptionsShowWhatTheProgramUses()
    {
        cTestHome home;
        TfrmOptions dlg;
        int checked = 0;
        for (const cPropertyBag::cItem& it : dlg.Bag().Items()) {
            if (it.Kind == cPropertyBag::bkFont) continue;
            std::string section = it.Section.toStdString(), key = it.Key.toStdString();
            QString where = it.Section + "/" + it.Key;
            if (section == "Locations") {
                // The folder in use, written so that the home folder can move.
                QString text = Shown(it);
                QVERIFY2(text.startsWith("$APPDIR/"), qPrintable(where + ": " + text));
                // Expanding $APPDIR and adding the slash must give the same folder the program
                // resolves for that key.
                QCOMPARE(Path(ExpandAppDir(text.toStdString())), ResolveLocation(*App().Options, App().Loc.ProgramFolder, key));
                continue;
            }
            const cOptionInfo* o = FindOption(section, key);
            // Every key the dialog binds must be one the program reads, so a misspelt key in the
            // bag fails here.
            QVERIFY2(o, qPrintable("not a key the program reads: " + where));
            // The key name goes into both sides of the pair, so a failure shows which key differs.
            QCOMPARE(std::make_pair(where, Shown(it)), std::make_pair(where, QString::fromStdString(o->DefaultText())));
            if (it.Kind == cPropertyBag::bkComboBox)
                QVERIFY(static_cast<QComboBox*>(it.Control)->currentIndex() >= 0);
            ++checked;
        }
        // This floor stops the loop from passing with almost nothing bound.
        QVERIFY(checked >= 60);
        // The cases a person notices first.
        QVERIFY(dlg.chkShowTrayIcon->isChecked());
        QVERIFY(!dlg.chkStartInTray->isChecked());
        QCOMPARE(dlg.edtVerifyMailInterval->text(), QString("5"));
        QCOMPARE(dlg.edtMarkMsgReadTimeout->text(), QString("3"));
        QCOMPARE(dlg.edtWrapColumnSize->text(), QString("72"));
        QCOMPARE(dlg.edtReplyPrefix->text(), QString("Re: "));
        QCOMPARE(dlg.edtForwardPrefix->text(), QString("FW: "));
        QCOMPARE(dlg.edtMsgQuoteChar->text(), QString("> "));
        QCOMPARE(dlg.cboAccountColumnPolicy->currentText(), QString(" When not under a server"));
        QVERIFY(dlg.optUsePreviewFont->isChecked() && !dlg.optUserCustomFont->isChecked());
        // Without a stored font the lists and the view use the desktop's.
        QCOMPARE(dlg.MainWindowFont().Font, QApplication::font());
        QCOMPARE(dlg.MsgPreviewFont().Font, QApplication::font());
    }

    void okWithoutChangesKeepsEverySettingInEffect_data()
    {
        QTest::addColumn<bool>("customised");
        QTest::newRow("empty Options.ini") << false;
        QTest::newRow("settings of a person") << true;
    }
    // Each row compares every effective setting before and after an OK that changes nothing. The
    // customised row stores a mix: a value that is not a number, quoted strings with blanks,
    // another Temp folder, a stored preview font and a scrambled password.
    void okWithoutChangesKeepsEverySettingInEffect()
    {
        QFETCH(bool, customised);
        cTestHome home;
        cIniFile& ini = *App().Options;
        if (customised) {
            ini.WriteString("Options", "ShowTrayIcon", "0");
            ini.WriteString("Options", "MarkMsgRead", "0");
            ini.WriteString("Options", "VerifyMailInterval", "\"abc\"");  // not a number: the default holds
            ini.WriteString("Options", "DeleteAttachmentsBehavior", "2");
            ini.WriteString("Options", "UniversalInbox", "\"Work/Lists\"");
            ini.WriteString("MainWindow", "ShowAccountColumn", "2");
            ini.WriteString("Message", "ReplySubjectPrefix", "\" Re:  \"");
            ini.WriteString("Message", "QuoteRepies", "0");
            ini.WriteString("Colours", "URL", "255");
            ini.WriteString("Printing", "UseCustomFont", "1");
            ini.WriteString("Locations", "Temp", "\"" + home.Home() + "elsewhere/\"");
            ini.WriteString(opt::MsgPreviewFont, "Name", "DejaVu Serif");
            ini.WriteString(opt::MsgPreviewFont, "Size", "11");
            Set(ini, opt::StartupPwd, ScrambleText("s3cret", ScrambleKeyWord(ini)), false);
        }
        auto before = Effective();
        {
            TfrmOptions dlg;
            if (customised) {
                QVERIFY(!dlg.chkShowTrayIcon->isChecked());
                // The stored password is shown unscrambled.
                QCOMPARE(dlg.edtStartupPwd->text(), QString("s3cret"));
                QVERIFY(dlg.optUserCustomFont->isChecked());
            }
            dlg.btnOK->click();
            QCOMPARE(dlg.result(), (int)QDialog::Accepted);
        }
        auto after = Effective();
        // Only the keys read before are checked. after[key] inserts an empty value for a key that
        // has vanished, so a vanished key fails the comparison.
        for (const auto& [key, value] : before)
            QCOMPARE(std::make_pair(key, after[key]), std::make_pair(key, value));
        // Blanks around a prefix survive the round trip.
        if (customised) QCOMPARE(ini.ReadString("Message", "ReplySubjectPrefix", ""), std::string(" Re:  "));
    }

    void editedValuesAreWrittenAsTheProgramReadsThem()
    {
        cTestHome home;
        TfrmOptions dlg;
        dlg.edtReplyPrefix->setText("AW: ");
        dlg.edtVerifyMailInterval->setText("12");
        dlg.chkShowTrayIcon->setChecked(false);
        // Entry 1 of the signature position box is stored as ReplyAboveQuote = 1.
        dlg.cboSignaturePosition->setCurrentIndex(1);
        dlg.edtStartupPwd->setText("pa ss");
        // Font slot 2 is the composing font, the only font section this OK should create.
        dlg.SetFont(2, QFont("DejaVu Sans Mono", 10));
        dlg.btnOK->click();
        cIniFile& ini = *App().Options;
        // The prefix is written quoted in the file, which keeps its trailing blank.
        QVERIFY(ReadTestFile(App().Loc.OptionsFile).find("ReplySubjectPrefix=\"AW: \"") != std::string::npos);
        QCOMPARE(Get(ini, opt::ReplySubjectPrefix), std::string("AW: "));
        QCOMPARE(Get(ini, opt::VerifyMailInterval), 12);
        QVERIFY(!Get(ini, opt::ShowTrayIcon));
        QCOMPARE(Get(ini, opt::ReplyAboveQuote), 1);
        // The password is stored scrambled, without quotes.
        std::string stored = ini.ReadString("Options", "StartupPwd", "");
        QCOMPARE(stored.size(), std::size_t(15));
        QCOMPARE(UnscrambleText(stored, ScrambleKeyWord(ini)), std::string("pa ss"));
        // Only the font that was changed is stored.
        QCOMPARE(ini.ReadString(opt::MsgCompFont, "Name", ""), std::string("DejaVu Sans Mono"));
        QVERIFY(!ini.SectionExists(opt::MainWindowFont));
        QVERIFY(!ini.SectionExists(opt::PrintingFont));
    }

    void thePageShownLastIsShownAgain()
    {
        cTestHome home;
        int count = 0;
        {
            TfrmOptions dlg;
            QCOMPARE(dlg.ActivePage(), 0);
            count = dlg.PageCount();
            QVERIFY(count >= 8);
            // The page before last is neither the first page nor the last, so remembering it is
            // told apart from the default 0.
            dlg.SetActivePage(count - 2);
            dlg.chkStartInTray->setChecked(true);
            // Cancel still stores the page shown.
            dlg.btnCancel->click();
        }
        cIniFile& ini = *App().Options;
        QCOMPARE(Get(ini, opt::OptionsActivePage), count - 2);
        QVERIFY(!ini.ValueExists("Options", "StartInTray"));  // Cancel writes no setting
        {
            TfrmOptions dlg;
            QCOMPARE(dlg.ActivePage(), count - 2);
        }
        // A page number beyond the pages falls back to the first page.
        Set(ini, opt::OptionsActivePage, 99);
        TfrmOptions dlg;
        QCOMPARE(dlg.ActivePage(), 0);
    }

    void soundAndBrowserPickers()
    {
        cTestHome home;
        WriteTestFile(home / "bin/runme", "#!/bin/sh\n");
        ::chmod((home / "bin/runme").c_str(), 0755);
        WriteTestFile(home / "bin/notes.txt", "text");
        WriteTestFile(home / "sounds/ding.oga", "OggS");
        TfrmOptions dlg;

        QStringList filters;
        // The dialog hands each file chooser to this hook instead of running it. Selecting a file
        // and accepting fills the matching box.
        dlg.onFileDialog = [&](QFileDialog& d) {
            filters = d.nameFilters();
            d.selectFile(QString::fromStdString(home / "sounds/ding.oga"));
            static_cast<QDialog&>(d).accept();
        };
        dlg.btnNewMailSound->click();
        QCOMPARE(filters.first(), QString("Sound files (*.wav *.ogg *.oga)"));
        QCOMPARE(dlg.edtNewMailSound->text(), QString::fromStdString(home / "sounds/ding.oga"));

        // "Applications" lists the files that may run, whatever their names.
        bool runmeShown = false, notesShown = true;
        dlg.onFileDialog = [&](QFileDialog& d) {
            filters = d.nameFilters();
            // The chooser filters through its proxy model. A source index that maps to an invalid
            // proxy index has been filtered out.
            auto* proxy = d.proxyModel();
            QVERIFY(proxy);
            auto* fs = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
            QVERIFY(fs);
            d.setDirectory(QString::fromStdString(home / "bin"));
            QModelIndex runme = fs->index(QString::fromStdString(home / "bin/runme"));
            QModelIndex notes = fs->index(QString::fromStdString(home / "bin/notes.txt"));
            // QFileSystemModel loads folders in the background, so the check waits up to three
            // seconds for both files to be listed before mapping them.
            QTest::qWaitFor([&] { return fs->rowCount(runme.parent()) >= 2; }, 3000);
            runmeShown = proxy->mapFromSource(runme).isValid();
            notesShown = proxy->mapFromSource(notes).isValid();
            d.selectFile(QString::fromStdString(home / "bin/runme"));
            static_cast<QDialog&>(d).accept();
        };
        QVERIFY(!dlg.btnCustomBrowser->isEnabled());  // only with its switch on
        dlg.chkUseCustomBrowser->setChecked(true);
        dlg.btnCustomBrowser->click();
        // The filters must be the dialog's own program list, led by "Applications" and with no
        // .exe pattern.
        QCOMPARE(filters, TfrmOptions::ProgramFileFilters());
        QVERIFY(filters.first().startsWith("Applications"));
        QVERIFY(!filters.join(' ').contains(".exe"));
        QVERIFY(runmeShown);
        QVERIFY(!notesShown);
        QCOMPARE(dlg.edtCustomBrowser->text(), QString::fromStdString(home / "bin/runme"));

        // A chooser that is cancelled changes nothing.
        dlg.onFileDialog = [](QFileDialog& d) { d.reject(); };
        dlg.btnNewMailSound->click();
        // After a cancelled chooser the box keeps the sound picked earlier.
        QCOMPARE(dlg.edtNewMailSound->text(), QString::fromStdString(home / "sounds/ding.oga"));
    }

    void theCommonInboxIsPickedAmongTheMailboxes()
    {
        cMainHome home;
        cFolderTree tree;
        tree.BuildFolderTree();
        TfrmOptions dlg(&tree);
        // The browse button is off until the switch is on. The box is read-only, so the path can
        // only come from the mailbox browser.
        QVERIFY(!dlg.btnUniversalInbox->isEnabled());
        dlg.chkUseUniversalInbox->setChecked(true);
        QVERIFY(dlg.edtUniversalInbox->isReadOnly());
        bool picked = false;
        // A zero-delay timer fires once the browse dialog's modal loop is running. The dialog is
        // driven from there.
        QTimer::singleShot(0, [&] {
            auto* b = qobject_cast<TfrmBrowseMailboxes*>(QApplication::activeModalWidget());
            QVERIFY(b);
            b->SelectNode(ResolveNodePath(tree, "Work/Lists"));
            QVERIFY(b->OkButton()->isEnabled());
            picked = true;
            b->OkButton()->click();
        });
        dlg.btnUniversalInbox->click();
        QVERIFY(picked);
        // The chosen node is shown and stored as its path, Work/Lists.
        QCOMPARE(dlg.edtUniversalInbox->text(), QString("Work/Lists"));
        dlg.btnOK->click();
        QVERIFY(Get(*App().Options, opt::UseUniversalInbox));
        QCOMPARE(Get(*App().Options, opt::UniversalInbox), std::string("Work/Lists"));
    }

    void aMovedDataFolderIsConfirmedFirst_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("confirmed") << true;
        QTest::newRow("refused") << false;
    }
    void aMovedDataFolderIsConfirmedFirst()
    {
        QFETCH(bool, confirmed);
        cTestHome home;
        ::mkdir((home / "NewMail").c_str(), 0700);
        const std::string oldMail = App().Loc.MailFolder;
        std::vector<std::string> asked;
        {
            TfrmOptions dlg;
            // Each question is recorded as key|old|new, and the answer given is the row's value.
            dlg.locationChangeHandler = [&](QWidget*, const std::string& key, const std::string& oldPath,
                                            const std::string& newPath) {
                asked.push_back(key + "|" + oldPath + "|" + newPath);
                return confirmed;
            };
            dlg.onFileDialog = [&](QFileDialog& d) {
                d.selectFile(QString::fromStdString(home / "NewMail"));
                static_cast<QDialog&>(d).accept();
            };
            dlg.findChild<QPushButton*>("btnMail")->click();
            // A folder inside the home is shown under $APPDIR, so it stays valid if the home
            // folder moves.
            QCOMPARE(dlg.edtMail->text(), QString("$APPDIR/NewMail/"));
            dlg.edtTempFolder->setText("");  // an empty box keeps the folder in use
            dlg.btnOK->click();
        }
        QCOMPARE(asked.size(), std::size_t(1));  // only the folder that changed
        // The old and new paths are passed in full, with trailing slashes.
        QCOMPARE(asked[0], "Mail|" + oldMail + "|" + home.Home() + "NewMail/");
        cIniFile& ini = *App().Options;
        // A refused move leaves the Mail folder where it was, and the Temp folder stays the one in
        // use.
        QCOMPARE(ResolveLocation(ini, App().Loc.ProgramFolder, "Mail"), confirmed ? home.Home() + "NewMail/" : oldMail);
        QCOMPARE(ResolveLocation(ini, App().Loc.ProgramFolder, "Temp"), App().Loc.TempFolder);
    }

    void theRunningWindowTakesTheNewSettings()
    {
        cMainHome home;  // stores ShowTrayIcon=0
        TfrmMain w;
        QVERIFY(!w.TrayIconOn());
        QVERIFY(!w.CheckMailTimer()->isActive());
        const QFont listFont("DejaVu Sans", 13);
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<TfrmOptions*>(QApplication::activeModalWidget());
            QVERIFY(d);
            seen = true;
            QVERIFY(!d->chkShowTrayIcon->isChecked());
            d->chkShowTrayIcon->setChecked(true);
            d->chkVerifyMail->setChecked(true);
            d->edtVerifyMailInterval->setText("7");
            d->edtMarkMsgReadTimeout->setText("9");
            d->SetFont(0, listFont);
            // The panel colour keeps red in its low byte. So 0x00FFEE becomes red EE, green FF and
            // blue 00, which is the Base colour checked below.
            cPropertyBag::SetPanelColour(d->pnlMsgBackground, 0x00FFEE);  // a yellow
            d->btnOK->click();
        });
        w.Action("tbOptions")->trigger();
        QVERIFY(seen);
        QVERIFY(w.TrayIconOn());
        QVERIFY(w.CheckMailTimer()->isActive());
        // The interval is in minutes: 7 becomes 7 × 60000 = 420000 ms. The read timeout is in
        // seconds: 9 becomes 9000 ms.
        QCOMPARE(w.CheckMailTimer()->interval(), 7 * 60000);
        QCOMPARE(w.MarkReadTimer()->interval(), 9000);
        QCOMPARE(w.MessageView()->font().family(), listFont.family());
        QCOMPARE(w.MessageView()->font().pointSize(), 13);
        auto* view = w.findChild<TfraMessage*>();
        QVERIFY(view);
        QCOMPARE(view->Browser()->palette().color(QPalette::Base), QColor(0xEE, 0xFF, 0x00));

        // An untouched OK keeps a running check's countdown.
        int before = w.CheckMailTimer()->remainingTime();
        QTest::qWait(30);
        QTimer::singleShot(0, [] {
            if (auto* d = qobject_cast<TfrmOptions*>(QApplication::activeModalWidget())) d->btnOK->click();
        });
        w.Action("tbOptions")->trigger();
        QVERIFY(w.CheckMailTimer()->isActive());
        QVERIFY(w.CheckMailTimer()->remainingTime() < before);
    }
};

QTEST_MAIN(OptionsDialogTest)
#include "OptionsDialogTest.moc"
