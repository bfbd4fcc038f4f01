/*
 * Checks where the status bar places its panels and which panel a point hits, including the gap
 * after a panel and the last panel stretching to the size grip. It also checks that clicks and
 * presses report the panel index except on the grip, and that formatted text is split into parts
 * as soon as it is set.
 */
#include "ui/LiteStatusBar.h"

#include <QSignalSpy>
#include <QtTest>

class LiteStatusBarTest : public QObject {
    Q_OBJECT
private slots:
    void hitTestingAndLastPanelStretch()
    {
        QWidget window;
        window.resize(800, 100);
        cLiteStatusBar bar(&window);
        bar.setGeometry(0, 76, 800, 24);
        for (int i = 0; i < 5; ++i) bar.AddPanel(cLiteStatusPanel::pkText, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(bar.GetPanel(0)->Left, 4);
        // Each panel starts after the previous one's width plus an 8-pixel gap, so panel 1 starts
        // at 4 + 100 + 8 = 112.
        QCOMPARE(bar.GetPanel(1)->Left, 4 + 100 + 8);
        QCOMPARE(bar.PanelAt(QPoint(2, 10)), -1);        // within the first 4 pixels
        QCOMPARE(bar.PanelAt(QPoint(4 + 100 + 5, 10)), 0);  // the separator gap after panel 0
        QCOMPARE(bar.PanelAt(QPoint(700, 10)), 4);        // the last panel runs to the grip

        QSignalSpy clicks(&bar, &cLiteStatusBar::OnPanelClick);
        QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(120, 10));
        QCOMPARE(clicks.count(), 1);
        // The second signal argument is the panel index; x = 120 lies in panel 1, which starts at
        // 112.
        QCOMPARE(clicks.at(0).at(1).toInt(), 1);
        // A press on the grip starts a resize and reports no panel.
        QTest::mousePress(&bar, Qt::LeftButton, {}, bar.GripRect().center());
        QCOMPARE(clicks.count(), 1);
        bar.SetSizeGrip(false);
        // With the grip turned off, the same corner belongs to the last panel, so this press is
        // reported.
        QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(798, 20));
        QCOMPARE(clicks.count(), 2);
    }

    void formattedTextIsParsedWhenSet()
    {
        cLiteStatusBar bar;
        auto* p = bar.AddPanel(cLiteStatusPanel::pkFormatted, 200);
        bar.SetPanelText(p, "~~b 10~~n total messages, ~~b3~~n unread");
        // The text holds four markers and comes out as four parts; setting an empty text drops all
        // of them.
        QCOMPARE((int)p->Parts.size(), 4);
        bar.SetPanelText(p, "");
        QCOMPARE((int)p->Parts.size(), 0);
    }
};

QTEST_MAIN(LiteStatusBarTest)
#include "LiteStatusBarTest.moc"
