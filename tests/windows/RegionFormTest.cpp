// The region window: its choices, texts and results.
#include "windows/RegionForm.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(RegionFormTest, OffersTheSixteenStatesAndReturnsTheChoice)
{
    TfrmRegion form;
    ASSERT_EQ(form.cbRegion->count(), 16);
    EXPECT_EQ(form.cbRegion->itemText(0), QStringLiteral("Baden-Württemberg"));
    EXPECT_EQ(form.cbRegion->itemText(1), QStringLiteral("Bayern"));
    EXPECT_EQ(form.cbRegion->itemText(15), QStringLiteral("Thüringen"));
    EXPECT_EQ(form.RegionText(), QStringLiteral("Baden-Württemberg"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Region"));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);

    const struct {
        QPushButton *TfrmRegion::*Button;
        int Result;
    } cases[] = {{&TfrmRegion::btnOk, QDialog::Accepted}, {&TfrmRegion::btnCancel, QDialog::Rejected}};
    for (const auto &c : cases) {
        form.cbRegion->setCurrentIndex(1);
        QTimer::singleShot(0, &form, [&] {
            EXPECT_EQ(form.btnOk->text(), QStringLiteral("Ok"));
            EXPECT_EQ(form.btnCancel->text(), QStringLiteral("Abbrechen"));
            QTest::mouseClick(form.*c.Button, Qt::LeftButton);
        });
        EXPECT_EQ(form.exec(), c.Result);
        EXPECT_EQ(form.RegionText(), QStringLiteral("Bayern"));
    }
}

} // namespace
