/*
 * Checks shared pieces of the interface: a layout that wraps its items, style sheet strings, fixed
 * window geometry and the loading of images for different pixel ratios. The layout tests place
 * boxes of known size and compare exact rectangles. The image tests pass an in-memory image as the
 * target device, so the ratio does not depend on the screen. The resources are registered once,
 * before the tests that load paths from them.
 */
#include "support/TestEnvironment.h"

#include "gui/FlowLayout.h"
#include "gui/GuiResources.h"
#include "gui/GuiSizes.h"
#include "gui/PixmapLoaders.h"
#include "gui/StyleSheet.h"

#include <QImage>
#include <QPushButton>
#include <QRegularExpression>

namespace {

// Hint and minimum are the same, so a box has one size whichever of the two the layout asks for.
class SizedBox : public QWidget {
public:
    SizedBox(int w, int h, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_size(w, h)
    {
    }
    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }

private:
    QSize m_size;
};

// A QImage is a paint device, and its size does not matter here: it just carries the ratio.
QImage DeviceAtRatio(qreal ratio)
{
    QImage image(10, 10, QImage::Format_ARGB32);
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace

class TestCommonWidgets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { InitGuiResources(); }

    void FlowLayoutWrapsOntoTheNextLine()
    {
        QWidget host;
        // Margin 10, 20 between items and 25 between lines. The first box ends at 110, so the
        // second starts at 130 and ends at 230. The third would run from 250 to 350, past the
        // right edge at 260, and wraps.
        auto* layout = new FlowLayout(&host, 10, 20, 25);
        auto* a = new SizedBox(100, 40, &host);
        auto* b = new SizedBox(100, 60, &host);
        auto* c = new SizedBox(100, 30, &host);
        layout->addWidget(a);
        layout->addWidget(b);
        layout->addWidget(c);
        // Effective width 250 inside margins of 10.
        layout->setGeometry(QRect(0, 0, 270, 300));
        QCOMPARE(a->geometry(), QRect(10, 10, 100, 40));
        QCOMPARE(b->geometry(), QRect(130, 10, 100, 60));
        // The line is as high as its tallest box, 60 and not 40, so the next one starts at 10 + 60
        // + 25 = 95.
        QCOMPARE(c->geometry(), QRect(10, 10 + 60 + 25, 100, 30));
        QCOMPARE(layout->heightForWidth(270), 10 + 60 + 25 + 30 + 10);
        // Minimum size: the largest item minimum plus twice the left and top margins.
        QCOMPARE(layout->minimumSize(), QSize(100 + 20, 60 + 20));
        QCOMPARE(layout->sizeHint(), layout->minimumSize());
        QCOMPARE(layout->expandingDirections(), Qt::Orientations());
        QVERIFY(layout->hasHeightForWidth());
    }

    // A box of 400 does not fit into 200, but wrapping before the first item would just leave an
    // empty line above it. The next box then goes below, at 20 + 7 = 27.
    void FlowLayoutKeepsAWideFirstItemOnTheFirstLine()
    {
        QWidget host;
        auto* layout = new FlowLayout(&host, 0, 5, 7);
        auto* wide = new SizedBox(400, 20, &host);
        auto* next = new SizedBox(50, 20, &host);
        layout->addWidget(wide);
        layout->addWidget(next);
        layout->setGeometry(QRect(0, 0, 200, 100));
        QCOMPARE(wide->geometry().topLeft(), QPoint(0, 0));
        QCOMPARE(next->geometry().topLeft(), QPoint(0, 27));
    }

    void FlowLayoutEmptyAndOutOfRange()
    {
        FlowLayout layout(8, 3, 3);
        // Four different margins show which ones count: the height takes top and bottom, 4 + 11 =
        // 15, while the minimum size doubles left and top, giving 12 by 8.
        layout.setContentsMargins(6, 4, 9, 11);
        QCOMPARE(layout.heightForWidth(300), 4 + 11);
        QCOMPARE(layout.minimumSize(), QSize(12, 8));
        QCOMPARE(layout.count(), 0);
        // An index outside the items gives null for reading and for taking, also in an empty
        // layout.
        QVERIFY(!layout.itemAt(-1));
        QVERIFY(!layout.itemAt(0));
        QVERIFY(!layout.takeAt(3));
    }

    void FlowLayoutNegativeSpacingAsksTheParentsStyle()
    {
        QWidget host;
        // A negative spacing means that none was set, so the parent's style is asked. Without a
        // parent there is no style to ask, and -1 comes back.
        auto* layout = new FlowLayout(&host, 0, -1, -1);
        QCOMPARE(layout->horizontalSpacing(),
            host.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, &host));
        QCOMPARE(layout->verticalSpacing(),
            host.style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, &host));
        FlowLayout orphan(0, -1, -1);
        QCOMPARE(orphan.horizontalSpacing(), -1);
    }

    void StyleSheetFragments()
    {
        QCOMPARE(StyleSheet::BackgroundColor("#EAF4DD"), QString("background-color:#EAF4DD;"));
        QCOMPARE(StyleSheet::Color("red"), QString("color:red;"));
        QCOMPARE(StyleSheet::GreyText15(), QString("color:#4D4D4D;font-family:Ubuntu;font-size:15px;"));
        QCOMPARE(StyleSheet::WhiteText15(), QString("color:#FFFFFF;font-family:Ubuntu;font-size:15px;"));
        QPushButton button;
        ButtonStyle::Apply(&button, false);
        // Compared character by character, including the leading line break, so a change of
        // spacing in the style sheet fails here too.
        QCOMPARE(button.styleSheet(),
            QString("\nQPushButton{ background-color: rgb(25, 136, 198); }\n"
                    "QPushButton:hover{ background-color: rgba(25, 136, 198, 75%); }\n"
                    "QPushButton:!enabled{ background-color: rgba(25, 136, 198, 45%); }\n"));
        QCOMPARE(ButtonStyle::Palette(true).first(), QString("rgb(245, 173, 0)"));
    }

    void DeviceFrameGeometry()
    {
        QWidget parent;
        QWidget frame(&parent);
        GuiSizes::ApplyDeviceFrameGeometry(&frame);
        // The frame starts 80 below the top and is 520 high, which fills the 600 of the large
        // window exactly, as does its width of 970.
        QCOMPARE(frame.geometry(), QRect(0, 80, 970, 520));
        QCOMPARE(frame.maximumSize(), QSize(970, 520));
        QCOMPARE(GuiSizes::SmallWindowSize, QSize(600, 650));
        QCOMPARE(GuiSizes::LargeWindowSize, QSize(970, 600));
    }

    // The base image is 24 pixels wide, so the expected size is 24 times the ratio: 1.25 gives 30
    // and 3 gives 72. Below 1 it is not shrunk and stays at 24.
    void LoadScaledPixmapPicksTheVariant_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QSize>("pixels");
        QTest::newRow("1") << 1.0 << QSize(24, 24);
        QTest::newRow("below 1") << 0.5 << QSize(24, 24);
        QTest::newRow("2") << 2.0 << QSize(48, 48);
        // No @1.25x or @1.5x variant exists: the nearest one is scaled to the ratio.
        QTest::newRow("1.25") << 1.25 << QSize(30, 30);
        QTest::newRow("1.5") << 1.5 << QSize(36, 36);
        QTest::newRow("3") << 3.0 << QSize(72, 72);
    }

    void LoadScaledPixmapPicksTheVariant()
    {
        QFETCH(qreal, ratio);
        QFETCH(QSize, pixels);
        const QImage device = DeviceAtRatio(ratio);
        const QPixmap pixmap = LoadScaledPixmap(&device, ":/res/warning_white.png");
        QVERIFY(!pixmap.isNull());
        QCOMPARE(pixmap.size(), pixels);
        // The pixmap carries the requested ratio even where its pixels were not scaled: 24 pixels
        // at 0.5 cover 48 logical units.
        QCOMPARE(pixmap.devicePixelRatio(), ratio);
    }

    void LoadScaledPixmapWarnsForAMissingImage()
    {
        const QImage device = DeviceAtRatio(2.0);
        // Has to be announced before the call. The test fails if the message does not come, and
        // the text shows that the name is reported with the suffix for the ratio.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Image \":/res/nothing@2x\" doesn't exist"));
        const QPixmap pixmap = LoadScaledPixmap(&device, ":/res/nothing");
        QVERIFY(pixmap.isNull());
    }

    void RenderSvgPixmapRendersAndWarns()
    {
        const QPixmap logo = RenderSvgPixmap(QSize(269, 32), ":/logo");
        // Compared in logical units, because the pixmap may hold more pixels on a dense screen.
        // The pixel below must not be transparent, which proves that something was drawn.
        QCOMPARE(logo.deviceIndependentSize().toSize(), QSize(269, 32));
        QVERIFY(logo.toImage().pixelColor(16, 4).alpha() > 0);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Image \":/missing\" doesn't exist"));
        const QPixmap missing = RenderSvgPixmap(QSize(10, 12), ":/missing");
        // Unlike the scaled loader, a missing image gives a pixmap of the requested size, fully
        // transparent at the tested pixel, and not a null one.
        QCOMPARE(missing.size(), QSize(10, 12));
        QCOMPARE(missing.toImage().pixelColor(5, 5).alpha(), 0);
    }

    // QPixmap does not fail on an unknown path but silently becomes null, so the names are checked
    // here, with and without an extension and with an explicit @3x.
    void TileImagesResolveWithoutSuffix()
    {
        QVERIFY(!QPixmap(":/res/tarvo_and_transponder_232x222").isNull());
        QVERIFY(!QPixmap(":/res/tarvo_rotated_184x185.png").isNull());
        QVERIFY(!QPixmap(":/vistrel_kesh@3x").isNull());
        QVERIFY(!QPixmap(":/res/VistrelTimer.png").isNull());
        QVERIFY(!QPixmap(":/status_ok").isNull());
    }
};

QC_TEST_MAIN(TestCommonWidgets)
#include "tst_commonwidgets.moc"
