// Bindings of controls to option keys, and the stored column layouts.

#include "context/AppContext.h"
#include "context/Options.h"
#include "support/TestHome.h"
#include "ui/Persistence.h"
#include "ui/PropertyBag.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>

class PersistenceTest : public QObject {
    Q_OBJECT
private slots:
    // Binds one control of each kind the bag handles (line edit, combo box, check box, radio
    // group, colour panel, lone radio button, font) to its option key. It loads from an options
    // file that holds none of these keys, then saves and reads the values back through both the
    // ini object and the raw file text.
    void propertyBagLoadsDefaultsAndSavesEveryKind()
    {
        cTestHome home;
        QWidget w;
        auto* edt = new QLineEdit(&w);
        auto* cbo = new QComboBox(&w);
        cbo->addItems({" Always", " When not under a server", " Never"});
        auto* chk = new QCheckBox(&w);
        auto* r0 = new QRadioButton(&w);
        auto* r1 = new QRadioButton(&w);
        // A QButtonGroup is not a widget, so it is not owned by w. Declared after w, it is
        // destroyed first, while its buttons still exist.
        QButtonGroup grp;
        grp.addButton(r0);
        grp.addButton(r1);
        auto* pnl = new QFrame(&w);
        auto* opt = new QRadioButton(&w);
        cFontSetting font;

        cPropertyBag bag;
        // Each Bind takes the control, the ini section, the default and the key. The radio group's
        // default is a plain index of 0, which is why its first button comes up checked.
        QVERIFY(bag.Bind(edt, "Message", opt::ReplySubjectPrefix.Default, "ReplySubjectPrefix"));
        QVERIFY(bag.Bind(cbo, "MainWindow", opt::ShowAccountColumn.Default, "ShowAccountColumn"));
        QVERIFY(bag.Bind(chk, "Options", opt::ShowTrayIcon.Default, "ShowTrayIcon"));
        QVERIFY(bag.Bind(&grp, "Options", 0, "DeleteAttachmentsBehavior"));
        QVERIFY(bag.Bind(pnl, "Colours", opt::SingleQuoteColour.Default, "SingleQuote"));
        // A single radio button is bound with a bool default, the same way a check box would be.
        QVERIFY(bag.Bind(opt, "Printing", false, "UseCustomFont"));
        bag.AddFont(&font, "MsgPreviewFont");
        // Seven items are the six Bind calls plus the one AddFont, kept in the order added, so
        // index 3 is the radio group.
        QCOMPARE((int)bag.Items().size(), 7);
        QCOMPARE(bag.Items()[3].Kind, cPropertyBag::bkRadioGroup);

        bag.LoadAll();
        // Nothing is stored yet, so each control shows its key's default after LoadAll.
        QCOMPARE(edt->text(), QString("Re: "));
        QCOMPARE(cbo->currentText(), QString(" When not under a server"));
        QVERIFY(chk->isChecked());  // a missing tray key means the icon is shown
        QVERIFY(r0->isChecked());
        // PanelColour reads the panel's colour back as an int, to compare with the colour option's
        // default.
        QCOMPARE(cPropertyBag::PanelColour(pnl), 3827653);
        QCOMPARE(font.Font.family(), QString("Tahoma"));

        // Checking the second button makes the group save index 1 instead of the loaded 0.
        r1->setChecked(true);
        bag.SaveAll();
        cIniFile& ini = *App().Options;
        // The prefix's trailing space must survive the save.
        QCOMPARE(QString::fromStdString(ini.ReadString("Message", "ReplySubjectPrefix", "")), QString("Re: "));
        QVERIFY(Get(ini, opt::ShowTrayIcon));  // saving what was loaded keeps the icon
        QCOMPARE(Get(ini, opt::DeleteAttachmentsBehavior), 1);
        QCOMPARE(Get(ini, opt::SingleQuoteColour), 3827653);
        // The raw file is checked as well: the value is written inside double quotes, so the
        // trailing space stays visible in the text.
        std::string text = ReadTestFile(App().Loc.OptionsFile);
        QVERIFY(text.find("ReplySubjectPrefix=\"Re: \"") != std::string::npos);
    }

    // Saves a layout with a resized, moved and hidden column, then overwrites one entry with a
    // column the model lacks, and checks that loading still applies the rest.
    void columnsSkipAMissingColumn()
    {
        cTestHome home;
        QStandardItemModel model(0, 3);
        model.setHorizontalHeaderLabels({"Subject", "From", "Date"});
        QTreeView list;
        list.setModel(&model);
        // A stretching last section would take its width from the view rather than from the
        // layout, so stretching is off in both views.
        list.header()->setStretchLastSection(false);
        list.header()->resizeSection(0, 200);
        list.header()->moveSection(2, 0);  // Date first
        list.header()->setSectionHidden(1, true);
        SaveColumns(&list, "MsgListColumns");
        cIniFile& ini = *App().Options;
        // Entries are numbered by visual position: Date, logical 2, was moved to the front. The
        // order is then Date, Subject, From, so the Column2 entry written below replaces hidden
        // From's.
        QCOMPARE(QString::fromStdString(ini.ReadString("MsgListColumns", "Column0_Name", "")), QString("Date"));
        // A layout saved by a version with a column that is gone.
        ini.WriteString("MsgListColumns", "Column2_Name", "Size");

        // A fresh view over the same model, as a reopened window would have.
        QTreeView again;
        again.setModel(&model);
        again.header()->setStretchLastSection(false);
        LoadColumns(&again, "MsgListColumns");
        QCOMPARE(again.header()->logicalIndex(0), 2);
        QCOMPARE(again.header()->logicalIndex(1), 0);
        // sectionSize takes a logical index, so this is Subject's width, now shown second.
        QCOMPARE(again.header()->sectionSize(0), 200);
        QVERIFY(!again.header()->isSectionHidden(1));  // its entry now names a column that is gone
    }
};

// QTEST_MAIN supplies main, which creates the application object and runs each private slot in
// turn.
QTEST_MAIN(PersistenceTest)
#include "PersistenceTest.moc"
