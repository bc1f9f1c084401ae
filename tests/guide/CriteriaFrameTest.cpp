// One editor row of the smart-EPG page: what it writes into a criterion and
// how it shows one, the value panel and second-value rules per property.

#include "data/ChannelList.h"
#include "guide/CriteriaFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimeEdit>
#include <gtest/gtest.h>

namespace {

// Gives each test a fixed three-channel list with IDs 11, 22 and 33 in that order. Channel-choice
// checks depend on these positions, for example itemData(1) == 22.
class CriteriaFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ChannelList() is a shared store, so it is emptied first; channels left over from another
        // suite would shift the indices these tests check.
        ChannelList().Clear();
        for (const auto &[id, name] : {std::pair<int64_t, const char *>{11, "Erstes"}, {22, "Zweites"}, {33, "Drittes"}}) {
            TBaseChannel c;
            c.SetID(id);
            c.SetName(QString::fromUtf8(name));
            // Channels are added in order: index 0 is 11 ("Erstes"), 1 is 22 and 2 is 33.
            ChannelList().Add(&c);
        }
    }
    // Empties the list again so later suites don't see these three channels.
    void TearDown() override { ChannelList().Clear(); }
};

// Builds a criterion from only the fields a case needs. The rest stay zero or empty, so a round
// trip can compare every field.
TCriteria Make(TCriteriaType AType, TCriteriaComparer AComparer, int64_t AInt = 0, TDateTime AFrom = 0,
               TDateTime ATo = 0, TSearchDays ADays = 0, const char *AText = "")
{
    TCriteria c;
    c._Type = AType;
    c.Comparer = AComparer;
    c.SearchInt = AInt;
    c.SearchFrom = AFrom;
    c.SearchTo = ATo;
    c.SearchDays = ADays;
    c.SearchString = QString::fromUtf8(AText);
    return c;
}

} // namespace

TEST_F(CriteriaFrameTest, ANewRowSearchesAnyFieldForAnEmptyText)
{
    TframeCriteria row;
    EXPECT_EQ(QStringLiteral("Beliebiges Feld"), row.cbProperty->currentText());
    EXPECT_EQ(QStringLiteral("enthält"), row.cbStringContain->currentText());
    EXPECT_EQ(row.pnlString, row.VisiblePanel());
    EXPECT_EQ(QStringLiteral("Ja"), row.cbYesNo->currentText());
    EXPECT_EQ(QStringLiteral("ist"), row.cbChannel->currentText());
    EXPECT_EQ(QStringLiteral("and"), row.lblTimeAnd->text());
    // The property combo is indexed by TCriteriaType value elsewhere in this file, so its twelve
    // entries must follow the enum order.
    EXPECT_EQ(12, row.cbProperty->count());
    EXPECT_EQ(TframeCriteria::RowHeight, row.height());
    TCriteria saved;
    // Saving an untouched row writes the any-field type, the contains comparer and an empty text.
    row.Save(&saved);
    EXPECT_EQ(ctAllFields, saved._Type);
    EXPECT_EQ(ccContain, saved.Comparer);
    EXPECT_TRUE(saved.SearchString.isEmpty());
}

TEST_F(CriteriaFrameTest, EachPropertyShowsItsOwnPanel)
{
    TframeCriteria row;
    const struct {
        TCriteriaType Type;
        QWidget *TframeCriteria::*Panel;
    } cases[] = {
        {ctTitle, &TframeCriteria::pnlString},       {ctChannelName, &TframeCriteria::pnlString},
        {ctTimeFrame, &TframeCriteria::pnlTime},     {ctDuration, &TframeCriteria::pnlInteger},
        {ctDate, &TframeCriteria::pnlDate},          {ctDayOfWeek, &TframeCriteria::pnlWeekDate},
        {ctChannel, &TframeCriteria::pnlChannel},    {ctFTA, &TframeCriteria::pnlYesNo},
        {ctPayTV, &TframeCriteria::pnlYesNo},
    };
    for (const auto &c : cases) {
        // Sets the combo index to the enum value, which relies on the combo order matching
        // TCriteriaType.
        row.cbProperty->setCurrentIndex(c.Type);
        // The type number goes into the failure message, so a failing case names itself.
        EXPECT_EQ(row.*c.Panel, row.VisiblePanel()) << int(c.Type);
    }
    // The loop has passed through ctChannel. The choice must then hold exactly the fixture's three
    // channels, not a repeated list.
    EXPECT_EQ(3, row.cbChannels->count()) << "the channel list fills the choice once";
    // Item data holds the channel ID: index 1 is the second channel added, 22.
    EXPECT_EQ(22, row.cbChannels->itemData(1).toLongLong());
}

TEST_F(CriteriaFrameTest, DurationIsLimitedAndBetweenShowsTheSecondBox)
{
    TframeCriteria row;
    row.cbProperty->setCurrentIndex(ctDuration);
    EXPECT_EQ(600, row.edIntegerFrom->maximum());
    EXPECT_EQ(600, row.edIntegerTo->maximum());
    // The spin box clamps 5000 to its maximum of 600.
    row.edIntegerFrom->setValue(5000);
    EXPECT_EQ(600, row.edIntegerFrom->value());
    EXPECT_TRUE(row.edIntegerTo->isHidden());
    EXPECT_TRUE(row.lblAndInteger->isHidden());
    // Index 4 is the between comparer, and only that choice shows the second box and its "und"
    // label.
    row.cbInteger->setCurrentIndex(4);
    EXPECT_EQ(QStringLiteral("liegt zwischen"), row.cbInteger->currentText());
    EXPECT_FALSE(row.edIntegerTo->isHidden());
    EXPECT_FALSE(row.lblAndInteger->isHidden());
    EXPECT_EQ(QStringLiteral("und"), row.lblAndInteger->text());
    // The same rule for the time frame and the date.
    EXPECT_TRUE(row.edTimeTo->isHidden());
    // The between choice also sits at index 4 in cbTime and cbDays, and it reveals their second
    // value in the same way.
    row.cbTime->setCurrentIndex(4);
    EXPECT_FALSE(row.edTimeTo->isHidden());
    EXPECT_TRUE(row.dtEnd->isHidden());
    row.cbDays->setCurrentIndex(4);
    EXPECT_FALSE(row.dtEnd->isHidden());
    EXPECT_FALSE(row.lblDateTill->isHidden());
}

TEST_F(CriteriaFrameTest, ReadThenSaveGivesTheSameCriterion)
{
    const TDateTime may10 = EncodeDate(2026, 5, 10), may12 = EncodeDate(2026, 5, 12);
    const TCriteria cases[] = {
        Make(ctTitle, csEndsWith, 0, 0, 0, 0, "Krimi"),
        Make(ctChannelName, ccNotEqual, 0, 0, 0, 0, "ARD"),
        Make(ctTimeFrame, ccBetween, 0, EncodeTime(20, 15, 0, 0), EncodeTime(23, 0, 0, 0)),
        Make(ctTimeFrame, ccAfter, 0, EncodeTime(6, 0, 0, 0), EncodeTime(6, 0, 0, 0)),
        Make(ctDuration, ccBetween, 0, 45.0 / 1440, 90.0 / 1440),
        Make(ctDuration, ccEqual, 0, 45.0 / 1440, 0),
        Make(ctDate, ccBetween, 0, may10, may12),
        Make(ctDate, ccBefore, 0, may10, may10),
        Make(ctDayOfWeek, ccContain, 0, 0, 0, SearchDayBit(sdMo) | SearchDayBit(sdSo)),
        Make(ctChannel, ccNotEqual, 33),
        Make(ctChannel, ccEqual, 11),
        Make(ctFTA, ccContain, 1),
        Make(ctPayTV, ccContain, 0),
    };
    for (const TCriteria &c : cases) {
        TframeCriteria row;
        row.Read(&c);
        // The target starts zeroed with the same type, so fields this type does not write still
        // match the case built by Make.
        TCriteria saved = Make(c._Type, c.Comparer);   // fields a type does not use stay as they are
        saved.Comparer = c.Comparer;
        row.Save(&saved);
        SCOPED_TRACE(int(c._Type));
        EXPECT_EQ(c._Type, saved._Type);
        EXPECT_EQ(c.Comparer, saved.Comparer);
        EXPECT_EQ(c.SearchInt, saved.SearchInt);
        // Times and durations pass through widget conversions as doubles, so they are compared
        // within 1e-9 rather than exactly.
        EXPECT_NEAR(c.SearchFrom, saved.SearchFrom, 1e-9);
        // The second value is compared only for between. For the other comparers it is hidden and
        // not checked, e.g. ccAfter with To equal to From.
        if (c.Comparer == ccBetween)
            EXPECT_NEAR(c.SearchTo, saved.SearchTo, 1e-9);
        EXPECT_EQ(c.SearchDays, saved.SearchDays);
        EXPECT_EQ(c.SearchString, saved.SearchString);
    }
}

// A stored range of 12 May to 10 May is shown as 12 May to 12 May, and Save writes 12 May as
// SearchTo.
TEST_F(CriteriaFrameTest, ADateEndBeforeItsStartIsShownAndSavedAsTheStart)
{
    const TCriteria stored = Make(ctDate, ccBetween, 0, EncodeDate(2026, 5, 12), EncodeDate(2026, 5, 10));
    TframeCriteria row;
    row.Read(&stored);
    EXPECT_EQ(QDate(2026, 5, 12), row.dtStart->date());
    EXPECT_EQ(QDate(2026, 5, 12), row.dtEnd->date());
    TCriteria saved;
    row.Save(&saved);
    EXPECT_EQ(EncodeDate(2026, 5, 12), saved.SearchTo);
}

TEST_F(CriteriaFrameTest, AChannelNoLongerListedShowsTheFirstChannel)
{
    // ID 999 is not among 11, 22 and 33. The row falls back to the first channel and saves its ID,
    // 11.
    const TCriteria stored = Make(ctChannel, ccEqual, 999);
    TframeCriteria row;
    row.Read(&stored);
    EXPECT_EQ(QStringLiteral("Erstes"), row.cbChannels->currentText());
    TCriteria saved;
    row.Save(&saved);
    EXPECT_EQ(11, saved.SearchInt);
}

TEST_F(CriteriaFrameTest, WithoutChannelsAChannelCriterionSavesZero)
{
    // The list is emptied after SetUp filled it and before the row is built, so the channel choice
    // starts empty.
    ChannelList().Clear();
    TframeCriteria row;
    row.cbProperty->setCurrentIndex(ctChannel);
    TCriteria saved;
    saved.SearchInt = 5;
    // With nothing to choose, Save overwrites the earlier 5 with 0.
    row.Save(&saved);
    EXPECT_EQ(0, saved.SearchInt);
}
