/*
 * Checks how dialogs built on BaseDialog treat their parent: it is disabled and blurred from the
 * dialog's construction and restored when the last dialog over it is gone. Closing a dialog also
 * destroys it, so the dialogs are made with new and watched through QPointer, and a test that does
 * not close its dialog deletes it by hand. The other tests cover centring, replaced content and
 * the generic dialog built on the same base.
 */
#include "support/TestEnvironment.h"

#include "gui/BaseDialog.h"
#include "gui/VistrelGenericDialog.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsColorizeEffect>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStackedWidget>

namespace {

// Makes the protected hook visible by counting its calls, so a test can tell that it runs once per
// show.
class ProbeDialog : public BaseDialog {
public:
    using BaseDialog::BaseDialog;
    int showings = 0;

protected:
    void OnShowing() override { ++showings; }
};

} // namespace

class TestBaseDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Space is the counter-example: it must leave the dialog open and the parent disabled.
    void ClosingKeysRestoreTheParent_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::newRow("escape") << int(Qt::Key_Escape) << true;
        QTest::newRow("return") << int(Qt::Key_Return) << true;
        QTest::newRow("enter") << int(Qt::Key_Enter) << true;
        QTest::newRow("space") << int(Qt::Key_Space) << false;
    }

    void ClosingKeysRestoreTheParent()
    {
        QFETCH(int, key);
        QFETCH(bool, closes);
        QWidget parent;
        parent.resize(800, 600);
        parent.show();
        QPointer<ProbeDialog> dialog = new ProbeDialog(&parent);
        // Checked before show, because construction alone already blocks the parent. The dialog
        // stays enabled although its parent is not, since a window is not disabled along with its
        // parent widget.
        QVERIFY(!parent.isEnabled());
        QVERIFY(qobject_cast<QGraphicsBlurEffect*>(parent.graphicsEffect()));
        QVERIFY(dialog->isEnabled());
        dialog->show();
        QCOMPARE(dialog->showings, 1);
        // Qt reports the Enter key of the number pad with the keypad modifier, so that row sends
        // it as a real keyboard would.
        QTest::keyClick(
            dialog.data(), Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        if (closes) {
            // The deletion comes later, from the event loop, so the test waits for the pointer to
            // become null.
            QTRY_VERIFY_WITH_TIMEOUT(!dialog, 5000);
            QVERIFY(parent.isEnabled());
            QVERIFY(!parent.graphicsEffect());
        } else {
            // Gives a close that was wrongly triggered the chance to take effect before the dialog
            // is found still there.
            QCoreApplication::processEvents();
            QVERIFY(dialog);
            QVERIFY(!parent.isEnabled());
            delete dialog;
        }
    }

    void CentredOnEveryShow()
    {
        QWidget parent;
        parent.setGeometry(100, 100, 800, 600);
        parent.show();
        auto* dialog = new ProbeDialog(&parent);
        dialog->resize(480, 262);
        dialog->show();
        // The parent's centre less half the dialog: 400 - 240 = 160 and 300 - 131 = 169, turned
        // into screen coordinates.
        const QPoint expected = parent.mapToGlobal(QPoint(400 - 240, 300 - 131));
        QCOMPARE(dialog->pos(), expected);
        dialog->hide();
        // Moved away while hidden, so the second show has to centre it again and cannot pass on
        // the old position.
        dialog->move(0, 0);
        dialog->show();
        QCOMPARE(dialog->pos(), expected);
        QCOMPARE(dialog->showings, 2);
        delete dialog;
    }

    void ReplacingTheContentKeepsOnlyTheLast()
    {
        QWidget parent;
        auto* dialog = new ProbeDialog(&parent);
        auto* first = new QLabel("first");
        auto* second = new QLabel("second");
        auto* third = new QLabel("third");
        dialog->SetContent(first);
        dialog->SetContent(second);
        dialog->SetContent(third);
        // Replaced content may be waiting for deleteLater, and no event loop runs here, so the
        // pending deletions are carried out by hand before the labels are counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(dialog->Content(), third);
        QWidget* frame = dialog->findChild<QWidget*>("Frame");
        QCOMPARE(frame->findChildren<QLabel*>().size(), 1);
        delete dialog;
    }

    void ClosingClearsWhateverEffectTheParentHas()
    {
        QWidget parent;
        auto* dialog = new ProbeDialog(&parent);
        // Setting a new effect makes Qt delete the dialog's blur. The dialog must therefore not
        // touch its own old effect when it closes, and it clears whichever one is there.
        parent.setGraphicsEffect(new QGraphicsColorizeEffect());
        delete dialog;
        QVERIFY(!parent.graphicsEffect());
        QVERIFY(parent.isEnabled());
    }

    // Two dialogs over one parent, closed in either order: the parent comes back only with the
    // last one.
    void TheParentStaysDisabledWhileAnyOfItsDialogsIsOpen_data()
    {
        QTest::addColumn<bool>("firstClosesFirst");
        QTest::newRow("first closes first") << true;
        QTest::newRow("second closes first") << false;
    }

    void TheParentStaysDisabledWhileAnyOfItsDialogsIsOpen()
    {
        QFETCH(bool, firstClosesFirst);
        QWidget parent;
        parent.resize(800, 600);
        parent.show();
        QPointer<ProbeDialog> first = new ProbeDialog(&parent);
        first->show();
        QPointer<ProbeDialog> second = new ProbeDialog(&parent);
        second->show();
        // The names follow the order of closing, so the same checks serve both rows.
        QPointer<ProbeDialog> closing = firstClosesFirst ? first : second;
        QPointer<ProbeDialog> staying = firstClosesFirst ? second : first;
        QTest::keyClick(closing.data(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!closing, 5000);
        QVERIFY(staying);
        // The first close must leave disabling and blur alone, whichever dialog set them up,
        // because the other dialog still needs them.
        QVERIFY(!parent.isEnabled());
        QVERIFY(qobject_cast<QGraphicsBlurEffect*>(parent.graphicsEffect()));
        staying->close();
        QTRY_VERIFY_WITH_TIMEOUT(!staying, 5000);
        QVERIFY(parent.isEnabled());
        QVERIFY(!parent.graphicsEffect());
    }

    void GenericDialogShowsHeaderFirstLinesAndClosesOnOk()
    {
        QWidget parent;
        parent.resize(800, 600);
        parent.show();
        QPointer<VistrelGenericDialog> dialog = new VistrelGenericDialog(&parent);
        QCOMPARE(dialog->objectName(), QStringLiteral("VistrelGenericDialog"));
        QCOMPARE(dialog->Content(), dialog->findChild<QWidget*>("WindowFrame"));
        for (const char* name : { "gridLayout_2", "gridLayout_labels", "horizontalLayout" }) {
            QVERIFY2(dialog->findChild<QLayout*>(name), name);
        }
        // The accessors must return the very widgets found by object name, so renaming a widget
        // breaks this test.
        QCOMPARE(dialog->ContentStackedWidget(), dialog->findChild<QStackedWidget*>("ContentStackedWidget"));
        QCOMPARE(dialog->ContentStackedWidget()->currentWidget()->objectName(), QStringLiteral("SimpleView"));
        QCOMPARE(dialog->Button(), dialog->findChild<QPushButton*>("Button"));
        QCOMPARE(dialog->Header(), dialog->findChild<QLabel*>("Header"));
        dialog->show();
        QVERIFY(dialog->Header()->isVisible());
        QVERIFY(dialog->ContentLine(1)->isVisible());
        QVERIFY(dialog->ContentLine(2)->isVisible());
        // Lines are numbered from 1 to 4. The last two exist but start hidden, while 5 is out of
        // range and gives null.
        QVERIFY(!dialog->ContentLine(3)->isVisible());
        QVERIFY(!dialog->ContentLine(4)->isVisible());
        QVERIFY(!dialog->HeaderImage()->isVisible());
        QVERIFY(!dialog->ContentLine(5));
        // A press without a release is enough: the dialog closes on the press and not on a
        // completed click.
        QTest::mousePress(dialog->Button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 5000);
        QVERIFY(parent.isEnabled());
    }
};

QC_TEST_MAIN(TestBaseDialog)
#include "tst_basedialog.moc"
