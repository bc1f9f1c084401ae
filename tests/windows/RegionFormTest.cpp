// The region window: its choices, texts and results.
#include "windows/RegionForm.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(RegionFormTest, OffersTheSixteenStatesAndReturnsTheChoice)
{
    TfrmRegion form;
    // Sixteen entries are checked at both ends and at index 1, the entry the loops below select.
    ASSERT_EQ(form.cbRegion->count(), 16);
    EXPECT_EQ(form.cbRegion->itemText(0), QStringLiteral("Baden-Württemberg"));
    EXPECT_EQ(form.cbRegion->itemText(1), QStringLiteral("Bayern"));
    EXPECT_EQ(form.cbRegion->itemText(15), QStringLiteral("Thüringen"));
    // Index 0 is selected after construction, so RegionText starts at the first entry.
    EXPECT_EQ(form.RegionText(), QStringLiteral("Baden-Württemberg"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Region"));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    form.show();
    for (QWidget *control : std::initializer_list<QWidget *>{form.cbRegion, form.btnOk, form.btnCancel})
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).isEmpty())
            << control->objectName().toStdString();
    EXPECT_EQ(form.cbRegion->accessibleName(), QStringLiteral("Bundesland"));
    // On Linux the box is named by its label: the relation must lead there.
    QAccessibleInterface *box = QAccessible::queryAccessibleInterface(form.cbRegion);
    // The Label relation leads from the box to the widget that labels it, and the first such
    // widget must carry the name "Bundesland".
    const auto labels = box->relations(QAccessible::Label);
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.first().first->text(QAccessible::Name), QStringLiteral("Bundesland"));
    // Hidden again, so that each exec below shows the dialog afresh.
    form.hide();

    const struct {
        // A pointer to member, so one loop body clicks btnOk in one row and btnCancel in the
        // other.
        QPushButton *TfrmRegion::*Button;
        int Result;
    } cases[] = {{&TfrmRegion::btnOk, QDialog::Accepted}, {&TfrmRegion::btnCancel, QDialog::Rejected}};
    for (const auto &c : cases) {
        form.cbRegion->setCurrentIndex(1);
        // exec blocks in its own event loop, so the click is queued on a zero-delay timer that
        // fires once the dialog runs.
        QTimer::singleShot(0, &form, [&] {
            EXPECT_EQ(form.btnOk->text(), QStringLiteral("Ok"));
            EXPECT_EQ(form.btnCancel->text(), QStringLiteral("Abbrechen"));
            QTest::mouseClick(form.*c.Button, Qt::LeftButton);
        });
        EXPECT_EQ(form.exec(), c.Result);
        // Cancel returns Rejected, yet RegionText still reads the chosen "Bayern", so the choice
        // can be read after either result.
        EXPECT_EQ(form.RegionText(), QStringLiteral("Bayern"));
    }

    // Without a mouse: the arrow keys choose, Enter confirms, Escape cancels.
    const struct {
        Qt::Key Key;
        int Result;
    } keys[] = {{Qt::Key_Return, QDialog::Accepted}, {Qt::Key_Escape, QDialog::Rejected}};
    for (const auto &k : keys) {
        form.cbRegion->setCurrentIndex(0);
        QTimer::singleShot(0, &form, [&] {
            QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : form.cbRegion;
            EXPECT_EQ(focus, form.cbRegion) << "the choice has the focus first";
            // Down moves from index 0 to index 1, "Bayern", before Return or Escape ends the
            // dialog.
            QTest::keyClick(focus, Qt::Key_Down);
            QTest::keyClick(focus, k.Key);
        });
        EXPECT_EQ(form.exec(), k.Result);
        EXPECT_EQ(form.RegionText(), QStringLiteral("Bayern"));
    }
}

} // namespace
