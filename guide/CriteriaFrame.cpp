/*
 * One row of a criteria editor: a property choice on the left, seven value panels of which one is
 * shown at a time, and add and remove buttons on the right. The constructor builds the widgets,
 * fills the choice lists and shows the panel for the chosen property; changing the property
 * switches panels, and changing a time, duration or date comparer shows or hides its second value.
 * Save writes the shown panel's values into a TCriteria and Read fills the boxes from one,
 * converting between times, dates and minutes and the day-based TDateTime values. The owner hears
 * of the buttons through OnAdd and OnDelete.
 */
#include "guide/CriteriaFrame.h"

#include "data/ChannelList.h"
#include "platform/DateTime.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimeEdit>
#include <cmath>

namespace {

// The comparer choices with a second value show it for "liegt zwischen".
constexpr int BetweenIndex = 4;
// A number box that is not limited to durations still needs a bound.
constexpr int MaxInteger = 99999;

// Position of AComparer in the time and duration comparer lists: equal 0, not equal 1, after 2,
// before 3; ccBetween and any other comparer give 4, the position that shows the second value.
int ValueComparerIndex(TCriteriaComparer AComparer)
{
    switch (AComparer) {
    case ccEqual: return 0;
    case ccNotEqual: return 1;
    case ccAfter: return 2;
    case ccBefore: return 3;
    default: return 4;
    }
}

// A position outside the ValueComparers() list, such as -1 from an empty box, gives ccBetween.
TCriteriaComparer ValueComparerAt(int AIndex)
{
    const std::vector<TCriteriaComparer> comparers = ValueComparers();
    if (AIndex < 0 || AIndex >= static_cast<int>(comparers.size()))
        return ccBetween;
    return comparers[static_cast<size_t>(AIndex)];
}

// A time of day as a fraction of a day: 18:00 is 64800000 ms, which gives 0.75.
TDateTime FromTime(const QTime &ATime)
{
    return ATime.msecsSinceStartOfDay() / 86400000.0;
}

// Keeps only the part after the whole days, so a date with a time gives its time of day and a
// negative value counts back from midnight: -0.25 gives 0.75, which is 18:00. The modulo turns a
// fraction that rounds up to a full day into 00:00.
QTime ToTime(TDateTime AValue)
{
    const double fraction = AValue - std::floor(AValue);
    const int ms = static_cast<int>(std::llround(fraction * 86400000.0)) % 86400000;
    return QTime::fromMSecsSinceStartOfDay(ms);
}

TDateTime FromDate(const QDate &ADate)
{
    return EncodeDate(ADate.year(), ADate.month(), ADate.day());
}

QDate ToDate(TDateTime AValue)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    DecodeDateTime(AValue, year, month, day, hour, minute, second, ms);
    return QDate(year, month, day);
}

// Minutes stored as days; a value a hair below a whole minute (45 / 1440 * 1440)
// is that minute.
int MinutesOf(TDateTime AValue)
{
    return static_cast<int>(std::floor(AValue * 1440.0 + 1e-6));
}

// Creates one value panel with its own row layout and returns that layout through ALayout, so the
// caller can add the panel's boxes to it.
QWidget *NewPanel(QWidget *AParent, const char *AName, QHBoxLayout *&ALayout)
{
    auto *panel = new QWidget(AParent);
    panel->setObjectName(QLatin1String(AName));
    ALayout = new QHBoxLayout(panel);
    ALayout->setContentsMargins(0, 0, 5, 0);
    ALayout->setSpacing(5);
    return panel;
}

// Refills a choice list, for instance after a language change, keeping its position when the new
// list is long enough and taking the first entry otherwise. The blocker covers the clear, the
// refill and the restored position, so no currentIndexChanged reaches PropertyChanged or
// UpdateSecondValues while the list is half built.
void FillChoice(QComboBox *ABox, const QStringList &ATexts)
{
    const int index = ABox->currentIndex();
    const QSignalBlocker block(ABox);
    ABox->clear();
    ABox->addItems(ATexts);
    ABox->setCurrentIndex(index >= 0 && index < ATexts.size() ? index : 0);
}

} // namespace

TframeCriteria::TframeCriteria(QWidget *AParent)
    : QWidget(AParent)
{
    // CreateLayout must come first, since UpdateTranslation fills the boxes it makes.
    CreateLayout();
    UpdateTranslation();
    cbProperty->setCurrentIndex(ctAllFields);
    setFixedHeight(RowHeight);
    // setCurrentIndex emits nothing when the index does not change, so the panel and the second
    // values are set by direct calls; Clear then puts the comparer and yes-no boxes at their first
    // choice.
    PropertyChanged();
    UpdateSecondValues();
    Clear();
}

void TframeCriteria::CreateLayout()
{
    setObjectName(QStringLiteral("frameCriteria"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 8, 2);
    row->setSpacing(5);

    cbProperty = new QComboBox(this);
    cbProperty->setObjectName(QStringLiteral("cbProperty"));
    cbProperty->setFixedWidth(150);
    row->addWidget(cbProperty);

    pnlContent = new QWidget(this);
    pnlContent->setObjectName(QStringLiteral("pnlContent"));
    auto *content = new QHBoxLayout(pnlContent);
    content->setContentsMargins(0, 0, 0, 0);
    row->addWidget(pnlContent, 1);

    // Each NewPanel call points lay at the new panel's layout, so the widgets added after a call
    // go into that panel.
    QHBoxLayout *lay = nullptr;
    pnlString = NewPanel(pnlContent, "pnlString", lay);
    cbStringContain = new QComboBox(pnlString);
    cbStringContain->setObjectName(QStringLiteral("cbStringContain"));
    edString = new QLineEdit(pnlString);
    edString->setObjectName(QStringLiteral("edString"));
    lay->addWidget(cbStringContain);
    lay->addWidget(edString, 1);

    pnlTime = NewPanel(pnlContent, "pnlTime", lay);
    cbTime = new QComboBox(pnlTime);
    cbTime->setObjectName(QStringLiteral("cbTime"));
    edTimeFrom = new QTimeEdit(pnlTime);
    edTimeFrom->setObjectName(QStringLiteral("edTimeFrom"));
    edTimeFrom->setDisplayFormat(QStringLiteral("HH:mm"));
    lblTimeAnd = new QLabel(pnlTime);
    lblTimeAnd->setObjectName(QStringLiteral("lblTimeAnd"));
    edTimeTo = new QTimeEdit(pnlTime);
    edTimeTo->setObjectName(QStringLiteral("edTimeTo"));
    edTimeTo->setDisplayFormat(QStringLiteral("HH:mm"));
    lay->addWidget(cbTime);
    lay->addWidget(edTimeFrom);
    lay->addWidget(lblTimeAnd);
    lay->addWidget(edTimeTo);
    lay->addStretch(1);

    pnlInteger = NewPanel(pnlContent, "pnlInteger", lay);
    cbInteger = new QComboBox(pnlInteger);
    cbInteger->setObjectName(QStringLiteral("cbInteger"));
    edIntegerFrom = new QSpinBox(pnlInteger);
    edIntegerFrom->setObjectName(QStringLiteral("edIntegerFrom"));
    edIntegerFrom->setRange(0, MaxInteger);
    lblAndInteger = new QLabel(pnlInteger);
    lblAndInteger->setObjectName(QStringLiteral("lblAndInteger"));
    edIntegerTo = new QSpinBox(pnlInteger);
    edIntegerTo->setObjectName(QStringLiteral("edIntegerTo"));
    edIntegerTo->setRange(0, MaxInteger);
    lblMin = new QLabel(pnlInteger);
    lblMin->setObjectName(QStringLiteral("lblMin"));
    lay->addWidget(cbInteger);
    lay->addWidget(edIntegerFrom);
    lay->addWidget(lblAndInteger);
    lay->addWidget(edIntegerTo);
    lay->addWidget(lblMin);
    lay->addStretch(1);

    pnlDate = NewPanel(pnlContent, "pnlDate", lay);
    cbDays = new QComboBox(pnlDate);
    cbDays->setObjectName(QStringLiteral("cbDays"));
    dtStart = new QDateEdit(QDate::currentDate(), pnlDate);
    dtStart->setObjectName(QStringLiteral("dtStart"));
    dtStart->setCalendarPopup(true);
    lblDateTill = new QLabel(pnlDate);
    lblDateTill->setObjectName(QStringLiteral("lblDateTill"));
    dtEnd = new QDateEdit(QDate::currentDate(), pnlDate);
    dtEnd->setObjectName(QStringLiteral("dtEnd"));
    dtEnd->setCalendarPopup(true);
    lay->addWidget(cbDays);
    lay->addWidget(dtStart);
    lay->addWidget(lblDateTill);
    lay->addWidget(dtEnd);
    lay->addStretch(1);

    pnlWeekDate = NewPanel(pnlContent, "pnlWeekDate", lay);
    lblWeekday = new QLabel(pnlWeekDate);
    lblWeekday->setObjectName(QStringLiteral("lblWeekday"));
    lay->addWidget(lblWeekday);
    // Monday first: box i stands for TSearchDay i in Save and Read, so this order must stay that
    // of TSearchDay.
    static const char *const boxNames[7] = {"cbMo", "cbTu", "cbWe", "cbTh", "cbFr", "cbSa", "cbSu"};
    for (int i = 0; i < 7; ++i) {
        FWeekDays[static_cast<size_t>(i)] = new QCheckBox(pnlWeekDate);
        FWeekDays[static_cast<size_t>(i)]->setObjectName(QLatin1String(boxNames[i]));
        lay->addWidget(FWeekDays[static_cast<size_t>(i)]);
    }
    lay->addStretch(1);

    pnlChannel = NewPanel(pnlContent, "pnlChannel", lay);
    cbChannel = new QComboBox(pnlChannel);
    cbChannel->setObjectName(QStringLiteral("cbChannel"));
    cbChannels = new QComboBox(pnlChannel);
    cbChannels->setObjectName(QStringLiteral("cbChannels"));
    cbChannels->setMinimumWidth(200);
    lay->addWidget(cbChannel);
    lay->addWidget(cbChannels, 1);

    pnlYesNo = NewPanel(pnlContent, "pnlYesNo", lay);
    cbYesNo = new QComboBox(pnlYesNo);
    cbYesNo->setObjectName(QStringLiteral("cbYesNo"));
    lay->addWidget(cbYesNo);
    lay->addStretch(1);

    // All panels share the middle layout with equal stretch; ShowPanel keeps one of them shown,
    // and VisiblePanel searches them in this order.
    FPanelList = {pnlString, pnlTime, pnlInteger, pnlDate, pnlWeekDate, pnlChannel, pnlYesNo};
    for (QWidget *panel : FPanelList)
        content->addWidget(panel, 1);

    btnAdd = new QPushButton(QStringLiteral("+"), this);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnAdd->setFixedWidth(30);
    btnDelete = new QPushButton(QStringLiteral("-"), this);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    btnDelete->setFixedWidth(30);
    row->addWidget(btnAdd);
    row->addWidget(btnDelete);

    // Only the property and the three comparers that have a second value are wired; the text,
    // channel and yes-no boxes change nothing else in the row.
    connect(cbProperty, &QComboBox::currentIndexChanged, this, [this] { PropertyChanged(); });
    connect(cbTime, &QComboBox::currentIndexChanged, this, [this] { UpdateSecondValues(); });
    connect(cbInteger, &QComboBox::currentIndexChanged, this, [this] { UpdateSecondValues(); });
    connect(cbDays, &QComboBox::currentIndexChanged, this, [this] { UpdateSecondValues(); });
    // The callbacks may be unset; they receive this row so the owner knows whose button was
    // pressed.
    connect(btnAdd, &QPushButton::clicked, this, [this] {
        if (OnAdd)
            OnAdd(this);
    });
    connect(btnDelete, &QPushButton::clicked, this, [this] {
        if (OnDelete)
            OnDelete(this);
    });
}

void TframeCriteria::UpdateTranslation()
{
    FillChoice(cbProperty, CriteriaTypeTexts());
    FillChoice(cbStringContain, TextComparerTexts());
    FillChoice(cbInteger, DurationComparerTexts());
    FillChoice(cbTime, TimeComparerTexts());
    FillChoice(cbDays, DateComparerTexts());
    FillChoice(cbChannel, ChannelComparerTexts());
    FillChoice(cbYesNo, YesNoTexts());
    lblAndInteger->setText(tr("und"));
    lblMin->setText(tr("(min)"));
    // The time frame's joining word has always read "and".
    lblTimeAnd->setText(QStringLiteral("and"));
    lblDateTill->setText(tr("bis"));
    lblWeekday->setText(tr("ist"));
    // A weekday list shorter than seven leaves the remaining boxes with their earlier text and
    // accessible name.
    const QStringList days = WeekdayTexts();
    for (int i = 0; i < 7 && i < days.size(); ++i)
        FWeekDays[static_cast<size_t>(i)]->setText(days[i]);
    btnAdd->setToolTip(tr("Kriterium hinzufügen"));
    btnDelete->setToolTip(tr("Kriterium entfernen"));
    btnAdd->setAccessibleName(tr("Kriterium hinzufügen"));
    btnDelete->setAccessibleName(tr("Kriterium entfernen"));
    cbProperty->setAccessibleName(tr("Eigenschaft"));
    cbStringContain->setAccessibleName(tr("Textvergleich"));
    edString->setAccessibleName(tr("Suchtext"));
    cbTime->setAccessibleName(tr("Zeitvergleich"));
    edTimeFrom->setAccessibleName(tr("Uhrzeit von"));
    edTimeTo->setAccessibleName(tr("Uhrzeit bis"));
    cbInteger->setAccessibleName(tr("Dauervergleich"));
    edIntegerFrom->setAccessibleName(tr("Dauer von (min)"));
    edIntegerTo->setAccessibleName(tr("Dauer bis (min)"));
    cbDays->setAccessibleName(tr("Datumsvergleich"));
    dtStart->setAccessibleName(tr("Datum von"));
    dtEnd->setAccessibleName(tr("Datum bis"));
    for (int i = 0; i < 7 && i < days.size(); ++i)
        FWeekDays[static_cast<size_t>(i)]->setAccessibleName(days[i]);
    cbChannel->setAccessibleName(tr("Sendervergleich"));
    cbChannels->setAccessibleName(tr("Sender"));
    cbYesNo->setAccessibleName(tr("Ja oder nein"));
}

// Only the comparer and yes-no boxes go back to their first choice; the property, texts, times,
// numbers, dates, weekdays and channel stay. For cbTime, cbInteger and cbDays a change of index
// also runs UpdateSecondValues.
void TframeCriteria::Clear()
{
    for (QComboBox *box : {cbStringContain, cbTime, cbInteger, cbDays, cbYesNo, cbChannel})
        box->setCurrentIndex(0);
}

QWidget *TframeCriteria::VisiblePanel() const
{
    // isHidden reflects only the panel's own state, so this answers even while the row itself is
    // off screen; nullptr comes back only while every panel is hidden.
    for (QWidget *panel : FPanelList)
        if (!panel->isHidden())
            return panel;
    return nullptr;
}

void TframeCriteria::ShowPanel(QWidget *APanel)
{
    for (QWidget *panel : FPanelList)
        panel->setVisible(panel == APanel);
}

void TframeCriteria::FillChannels()
{
    // The box is filled once, from the channel list as it stands when the channel property is
    // first chosen; each entry carries the channel's ID as data, which Save stores and Read
    // searches for.
    if (cbChannels->count() > 0)
        return;
    const QSignalBlocker block(cbChannels);
    cbChannels->setUpdatesEnabled(false);
    const TChannelList &channels = ChannelList();
    for (int i = 0; i < channels.Count(); ++i)
        cbChannels->addItem(channels[i]->Name(), QVariant::fromValue<qlonglong>(channels[i]->ID()));
    cbChannels->setUpdatesEnabled(true);
    cbChannels->setCurrentIndex(cbChannels->count() > 0 ? 0 : -1);
}

void TframeCriteria::PropertyChanged()
{
    switch (cbProperty->currentIndex()) {
    case ctTimeFrame:
        ShowPanel(pnlTime);
        break;
    case ctDuration:
        // Durations are capped at MaxDurationMinutes instead of MaxInteger; QSpinBox clamps, so a
        // larger stored value shows as the cap.
        edIntegerFrom->setMaximum(MaxDurationMinutes);
        edIntegerTo->setMaximum(MaxDurationMinutes);
        ShowPanel(pnlInteger);
        break;
    case ctDate:
        ShowPanel(pnlDate);
        break;
    case ctDayOfWeek:
        ShowPanel(pnlWeekDate);
        break;
    case ctChannel:
        FillChannels();
        ShowPanel(pnlChannel);
        break;
    case ctFTA:
    case ctPayTV:
        ShowPanel(pnlYesNo);
        break;
    // Text properties and any index not named above, including -1 from an empty list, show the
    // text panel.
    default:
        ShowPanel(pnlString);
        break;
    }
}

void TframeCriteria::UpdateSecondValues()
{
    const bool time = cbTime->currentIndex() == BetweenIndex;
    edTimeTo->setVisible(time);
    lblTimeAnd->setVisible(time);
    const bool date = cbDays->currentIndex() == BetweenIndex;
    dtEnd->setVisible(date);
    lblDateTill->setVisible(date);
    // The row layout puts "(min)" right behind the last visible box.
    const bool integer = cbInteger->currentIndex() == BetweenIndex;
    edIntegerTo->setVisible(integer);
    lblAndInteger->setVisible(integer);
}

void TframeCriteria::Save(TCriteria *ACriteria) const
{
    // Only the fields of the chosen property are written; the others in ACriteria keep their
    // values, and the weekday, ctFTA and ctPayTV cases leave Comparer as it was.
    if (!ACriteria)
        return;
    const int type = cbProperty->currentIndex();
    // An empty property list gives -1, stored as type 0.
    ACriteria->_Type = static_cast<TCriteriaType>(std::max(0, type));
    switch (type) {
    case ctTimeFrame:
        ACriteria->Comparer = ValueComparerAt(cbTime->currentIndex());
        ACriteria->SearchFrom = FromTime(edTimeFrom->time());
        ACriteria->SearchTo = FromTime(edTimeTo->time());
        break;
    case ctDuration:
        ACriteria->Comparer = ValueComparerAt(cbInteger->currentIndex());
        // Minutes become days as the criteria hold them: 90 minutes gives 0.0625.
        ACriteria->SearchFrom = edIntegerFrom->value() / 1440.0;
        ACriteria->SearchTo = edIntegerTo->value() / 1440.0;
        break;
    case ctDate:
        ACriteria->Comparer = ValueComparerAt(cbDays->currentIndex());
        ACriteria->SearchFrom = FromDate(dtStart->date());
        ACriteria->SearchTo = FromDate(dtEnd->date());
        break;
    case ctDayOfWeek: {
        TSearchDays days = 0;
        for (int i = 0; i < 7; ++i)
            if (FWeekDays[static_cast<size_t>(i)]->isChecked())
                days |= SearchDayBit(static_cast<TSearchDay>(i));
        ACriteria->SearchDays = days;
        break;
    }
    case ctChannel:
        // The first channel comparer means equal and any other position not equal; with no channel
        // selected the ID stored is 0.
        ACriteria->Comparer = cbChannel->currentIndex() == 0 ? ccEqual : ccNotEqual;
        ACriteria->SearchInt = cbChannels->currentIndex() >= 0 ? cbChannels->currentData().toLongLong() : 0;
        break;
    case ctFTA:
    case ctPayTV:
        ACriteria->SearchInt = std::max(0, cbYesNo->currentIndex());
        break;
    default:
        // The text comparer's list position is taken as the comparer value itself, so that list
        // must follow TCriteriaComparer from 0; Read maps it back the same way.
        ACriteria->Comparer = static_cast<TCriteriaComparer>(std::max(0, cbStringContain->currentIndex()));
        ACriteria->SearchString = edString->text();
        break;
    }
}

void TframeCriteria::Read(const TCriteria *ACriteria)
{
    if (!ACriteria)
        return;
    // A type past ctPayTV falls back to ctAllFields.
    const int type = ACriteria->_Type <= ctPayTV ? ACriteria->_Type : ctAllFields;
    cbProperty->setCurrentIndex(type);
    // Called directly because setCurrentIndex emits nothing for an unchanged index; it also fills
    // the channel box before the channel case searches it.
    PropertyChanged();
    switch (type) {
    case ctTimeFrame:
        cbTime->setCurrentIndex(ValueComparerIndex(ACriteria->Comparer));
        // Called directly for the same reason, after the comparer is set, so the second time box
        // matches it.
        UpdateSecondValues();
        edTimeFrom->setTime(ToTime(ACriteria->SearchFrom));
        edTimeTo->setTime(ToTime(ACriteria->SearchTo));
        break;
    case ctDuration:
        cbInteger->setCurrentIndex(ValueComparerIndex(ACriteria->Comparer));
        UpdateSecondValues();
        // Days back to whole minutes: 0.0625 gives 90; a negative or oversized value shows as 0 or
        // the spin box's maximum.
        edIntegerFrom->setValue(MinutesOf(ACriteria->SearchFrom));
        edIntegerTo->setValue(MinutesOf(ACriteria->SearchTo));
        break;
    case ctDate: {
        // A comparer outside these five leaves cbDays where it was.
        switch (ACriteria->Comparer) {
        case ccEqual: cbDays->setCurrentIndex(0); break;
        case ccNotEqual: cbDays->setCurrentIndex(1); break;
        case ccAfter: cbDays->setCurrentIndex(2); break;
        case ccBefore: cbDays->setCurrentIndex(3); break;
        case ccBetween: cbDays->setCurrentIndex(4); break;
        default: break;
        }
        UpdateSecondValues();
        const QDate start = ToDate(ACriteria->SearchFrom);
        const QDate end = ToDate(ACriteria->SearchTo);
        dtStart->setDate(start);
        // An end stored before the start is shown as the start date.
        dtEnd->setDate(end < start ? start : end);
        break;
    }
    case ctDayOfWeek:
        for (int i = 0; i < 7; ++i)
            FWeekDays[static_cast<size_t>(i)]->setChecked(ACriteria->SearchDays
                                                          & SearchDayBit(static_cast<TSearchDay>(i)));
        break;
    case ctChannel:
        cbChannel->setCurrentIndex(ACriteria->Comparer == ccEqual ? 0 : 1);
        // The first channel is preselected, so the search starts at 1; when no entry carries
        // SearchInt, the first channel stays selected.
        cbChannels->setCurrentIndex(cbChannels->count() > 0 ? 0 : -1);
        for (int i = 1; i < cbChannels->count(); ++i)
            if (cbChannels->itemData(i).toLongLong() == ACriteria->SearchInt) {
                cbChannels->setCurrentIndex(i);
                break;
            }
        break;
    case ctFTA:
    case ctPayTV:
        cbYesNo->setCurrentIndex(ACriteria->SearchInt == 0 ? 0 : 1);
        break;
    default:
        // A comparer past csEndsWith is not a text comparer, and the first choice is shown
        // instead.
        cbStringContain->setCurrentIndex(ACriteria->Comparer <= csEndsWith ? ACriteria->Comparer : 0);
        edString->setText(ACriteria->SearchString);
        break;
    }
}
