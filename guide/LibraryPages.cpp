/*
 * Implements the replay page and the two recordings pages, plus the quota and day-caption helpers
 * they use. TframeReplay reads items from a replay service and filters them by day or by a search
 * phrase. It groups them under channel header rows and pushes them into a TLibraryModel in one
 * reset; selecting a row fills FMediaInfo, which a double-click hands to OnLoadMedia.
 * TframeRecordings reads the shared recorder, keeps either finished or pending items, and shows
 * the account quota. Both switch a stacked layout between the list and a label telling why it is
 * empty.
 */
#include "guide/LibraryPages.h"

#include "data/ChannelList.h"
#include "guide/LibraryActions.h"
#include "guide/LibraryRows.h"
#include "services/Catchup.h"
#include "services/QuentaRecorder.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDateTime>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Shift held at a double-click becomes AForceNew for the play request.
bool ShiftPressed()
{
    return QApplication::keyboardModifiers() & Qt::ShiftModifier;
}

// The empty-state label both page types show in place of an empty list.
QLabel *NewEmptyLabel(QWidget *AParent)
{
    auto *label = new QLabel(AParent);
    label->setObjectName(QStringLiteral("lblEmpty"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Value is the used minutes. Example: 600 account and 150 available give Value 450, text "75%".
// Available above the account makes Value negative, which FillRecordings clamps to 0. A
// non-positive account avoids the division.
TQuotaView RecordingQuota(int AAccountMinutes, int AAvailableMinutes)
{
    TQuotaView quota;
    quota.Maximum = AAccountMinutes;
    quota.Value = AAccountMinutes - AAvailableMinutes;
    if (AAccountMinutes <= 0)
        quota.Text = QStringLiteral("0%");
    else
        quota.Text = QString::number(std::lround(quota.Value * 100.0 / AAccountMinutes)) + QLatin1Char('%');
    return quota;
}

// Example: a German locale gives "Fr." for a Friday, which becomes "Fr, 11.12" for 11 December.
QString ReplayDayCaption(const QDate &ADate, const QLocale &ALocale)
{
    QString day = ALocale.dayName(ADate.dayOfWeek(), QLocale::ShortFormat);
    if (day.endsWith(QLatin1Char('.')))
        day.chop(1);
    return day + QStringLiteral(", ") + ADate.toString(QStringLiteral("dd.MM"));
}

// ---------------------------------------------------------------------------
// TframeReplay

TframeReplay::TframeReplay(QWidget *AParent, std::unique_ptr<TReplayService> AService)
    : QWidget(AParent), FReplayService(std::move(AService))
{
    // The buttons and list must exist before UpdateTranslation sets their texts.
    CreateLayout();
    UpdateTranslation();
    // Without an injected service the page makes its own default one.
    if (!FReplayService)
        FReplayService = std::make_unique<TCatchupView>();
    // The loader parses the reply on its own thread and hands over on this
    // one; filling is one model reset, however long the offer.
    FReplayService->OnResponse = [this](void *) {
        // Counted before filling, so ShowEmptyState stops showing the loading text once any reply
        // has come.
        ++FResponses;
        FillReplay();
    };
    // The first fill shows the loading state, or items the service already holds.
    FillReplay();
}

TframeReplay::~TframeReplay()
{
    // Unhooks the callback so a delivery arriving after destruction cannot reach this frame.
    if (FReplayService)
        FReplayService->OnResponse = nullptr;
}

void TframeReplay::CreateLayout()
{
    setObjectName(QStringLiteral("frameReplay"));
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(4);
    auto *days = new QHBoxLayout;
    days->setContentsMargins(5, 5, 5, 0);
    auto *group = new QButtonGroup(this);
    // Button index equals days back from today: 0 is today, 1 is yesterday, 2 to 6 are earlier
    // days; the group makes them exclusive.
    static const char *const names[7] = {"btnToday", "btnYesterday", "btnDay3", "btnDay4",
                                         "btnDay5", "btnDay6", "btnDay7"};
    for (int i = 0; i < 7; ++i) {
        auto *button = new QPushButton(this);
        button->setObjectName(QLatin1String(names[i]));
        button->setCheckable(true);
        group->addButton(button, i);
        days->addWidget(button);
        FDays[static_cast<size_t>(i)] = button;
        connect(button, &QPushButton::clicked, this, [this, i] { SetDayFilter(i); });
    }
    // Matches the initial FDayFilter of 0.
    FDays[0]->setChecked(true);
    days->addStretch(1);
    main->addLayout(days);

    FStack = new QStackedLayout;
    lvMediaview = new QListView(this);
    lvMediaview->setObjectName(QStringLiteral("lvMediaview"));
    FRows = new TLibraryModel(this);
    FDelegate = new TLibraryDelegate(RowHeight, this);
    SetUpLibraryView(lvMediaview, FRows, FDelegate);
    lblEmpty = NewEmptyLabel(this);
    FStack->addWidget(lvMediaview);
    FStack->addWidget(lblEmpty);
    main->addLayout(FStack, 1);

    // Each change of the current row rebuilds FMediaInfo, which the double-click then plays.
    connect(lvMediaview->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &AIndex) { SelectRow(AIndex.row()); });
    connect(lvMediaview, &QListView::doubleClicked, this, [this] { PlaySelected(ShiftPressed()); });
}

void TframeReplay::UpdateTranslation()
{
    FDays[0]->setText(tr("Heute"));
    FDays[1]->setText(tr("Gestern"));
    lvMediaview->setAccessibleName(tr("Wiederholungen"));
    // Only the first two captions are fixed words; EnterPage dates the other five.
    EnterPage();
}

void TframeReplay::EnterPage()
{
    // Recomputed on every entry, so the captions follow a change of date while the app runs.
    const QDate today = QtFromDateTime(Now()).date();
    for (int i = 2; i < 7; ++i)
        FDays[static_cast<size_t>(i)]->setText(ReplayDayCaption(today.addDays(-i), QLocale()));
    for (QPushButton *day : FDays)
        day->setAccessibleName(day->text());
    FSearchFor.clear();
}

void TframeReplay::Search(const QString &AText)
{
    // FillReplay clears FSearchFor after using it, so the next fill, such as a day click or a new
    // reply, goes back to the day filter.
    FSearchFor = AText;
    FillReplay();
}

void TframeReplay::SetDayFilter(int ADay)
{
    // Out-of-range days are clamped to 0..6 before indexing FDays.
    FDayFilter = std::clamp(ADay, 0, 6);
    FDays[static_cast<size_t>(FDayFilter)]->setChecked(true);
    FillReplay();
}

void TframeReplay::FillReplay()
{
    // Replay times are universal; the page groups and shows them by the
    // user's own days. The day's bounds are converted once, not every item.
    const TDateTime day = DateOf(Now()) - FDayFilter;
    // Example: filter 1 means yesterday's local midnight up to today's local midnight, both
    // converted to universal time to compare with TimeStamp.
    const TDateTime dayStart = LocalToUniversal(day), dayEnd = LocalToUniversal(day + 1);
    // Field by field without lower-cased copies; a phrase with a tab can only
    // match across fields, so it is looked for in the joined text.
    const bool joined = FSearchFor.contains(QLatin1Char('\t'));
    const auto matches = [&](const TReplayItem &AItem) {
        if (joined)
            return (AItem.Topic + QLatin1Char('\t') + AItem.Title + QLatin1Char('\t') + AItem.Description)
                .contains(FSearchFor, Qt::CaseInsensitive);
        return AItem.Topic.contains(FSearchFor, Qt::CaseInsensitive) || AItem.Title.contains(FSearchFor, Qt::CaseInsensitive)
               || AItem.Description.contains(FSearchFor, Qt::CaseInsensitive);
    };
    TLibraryRows rows;
    QString previousChannel;
    bool first = true;
    // A missing service counts as an empty offer.
    const int count = FReplayService ? FReplayService->Count() : 0;
    for (int i = 0; i < count; ++i) {
        const TReplayItem *item = FReplayService->Item(i);
        // A search ignores the day filter and spans the whole offer.
        if (!FSearchFor.isEmpty()) {
            if (!matches(*item))
                continue;
        } else if (item->TimeStamp < dayStart || item->TimeStamp >= dayEnd) {
            continue;
        }
        // A header starts whenever the channel differs from the previous matched item. This relies
        // on the service listing a channel's items together; otherwise a channel gets several
        // headers. Tag -1 marks headers for SelectRow.
        if (first || item->Channel != previousChannel) {
            TLibraryRow header;
            header.Header = true;
            header.Channel = item->Channel;
            header.Tag = -1;
            rows.push_back(std::move(header));
            previousChannel = item->Channel;
            first = false;
        }
        // An item without a video URL gets no row, but its channel header has already been added.
        if (item->url_video.isEmpty())
            continue;
        const TDateTime start = UniversalToLocal(item->TimeStamp);
        TLibraryRow row;
        row.Channel = LibraryChannelLine(item->Channel, start, start + item->Duration);
        row.Detail = item->Title;
        row.Text = item->Topic + QStringLiteral("\r\n\r\n") + item->Description;
        row.StartTime = start;
        row.Duration = item->Duration;
        row.LogoUrl = item->Picture;
        row.StreamUrl = item->url_video;
        // Tag is the item's index in the service, which SelectRow uses to find it again.
        row.Tag = i;
        rows.push_back(std::move(row));
    }
    // Kept for the empty text, because FSearchFor is cleared below.
    FLastSearch = FSearchFor;
    FRows->SetRows(std::move(rows));
    // The model reset drops the old rows, so the previous selection's media info no longer
    // applies.
    FMediaInfo.Clear();
    FSearchFor.clear();
    // Passes the service's item count, not the row count, so the empty text can tell "no offer"
    // from "nothing for this filter".
    ShowEmptyState(count);
}

void TframeReplay::ShowEmptyState(int AItems)
{
    if (FRows->rowCount() > 0) {
        FStack->setCurrentWidget(lvMediaview);
        return;
    }
    // The order matters: loading before the first reply, then an empty offer, then a failed
    // search, then an empty day.
    if (FResponses == 0)
        lblEmpty->setText(tr("Das Replay-Angebot wird geladen …"));
    else if (AItems == 0)
        lblEmpty->setText(tr("Zurzeit gibt es keine Replay-Sendungen."));
    else if (!FLastSearch.isEmpty())
        lblEmpty->setText(tr("Keine Replay-Sendung passt zu „%1“.").arg(FLastSearch));
    else
        lblEmpty->setText(tr("Für diesen Tag gibt es keine Replay-Sendungen."));
    FStack->setCurrentWidget(lblEmpty);
}

QString TframeReplay::EmptyText() const
{
    // Empty while the list is shown.
    return FStack->currentWidget() == lblEmpty ? lblEmpty->text() : QString();
}

void TframeReplay::SelectRow(int ARow)
{
    FMediaInfo.Clear();
    const TLibraryRow *row = FRows->Row(ARow);
    // Rejects header rows (Tag -1) and tags beyond a service that has shrunk since the fill.
    if (!row || row->Tag < 0 || !FReplayService || row->Tag >= FReplayService->Count())
        return;
    const TReplayItem *item = FReplayService->Item(row->Tag);
    FMediaInfo.Title = item->Topic;
    FMediaInfo.Name = item->Channel;
    // The player shows local times; the replay offer keeps universal ones.
    FMediaInfo.Time = UniversalToLocal(item->TimeStamp);
    FMediaInfo.Duration = item->Duration;
    // Example: a title "A" and a description "B" give "A\r\n\r\nB"; an empty title leaves only the
    // trimmed description.
    FMediaInfo.Description = (item->Title.isEmpty() ? item->Description
                                                    : item->Title + QStringLiteral("\r\n\r\n") + item->Description)
                                 .trimmed();
    FMediaInfo.Picture = item->Picture;
    FMediaInfo.Url = item->url_video;
}

void TframeReplay::PlaySelected(bool AForceNew)
{
    // A header, a cleared selection or an item without a URL plays nothing.
    if (FMediaInfo.Url.isEmpty() || !OnLoadMedia)
        return;
    OnLoadMedia(FMediaInfo, AForceNew);
}

// ---------------------------------------------------------------------------
// TframeRecordings

TframeRecordings::TframeRecordings(TKind AKind, QWidget *AParent)
    : QWidget(AParent), FKind(AKind)
{
    CreateLayout();
    UpdateTranslation();
}

TframeRecordings::~TframeRecordings() = default;

void TframeRecordings::CreateLayout()
{
    setObjectName(FKind == TKind::Archive ? QStringLiteral("frameArchive") : QStringLiteral("frameRecordings"));
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(4);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(5, 5, 5, 0);
    pgAvailable = new QProgressBar(this);
    pgAvailable->setObjectName(QStringLiteral("pgAvailable"));
    pgAvailable->setTextVisible(false);
    pgAvailable->setFixedHeight(12);
    lblPercentage = new QLabel(this);
    lblPercentage->setObjectName(QStringLiteral("lblPercentage"));
    lblPercentage->setMinimumWidth(40);
    btnDelete = new QPushButton(this);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    btnDelete->setEnabled(false);
    top->addWidget(pgAvailable, 1);
    top->addWidget(lblPercentage);
    top->addWidget(btnDelete);
    main->addLayout(top);

    FStack = new QStackedLayout;
    lvList = new QListView(this);
    lvList->setObjectName(FKind == TKind::Archive ? QStringLiteral("lvArchive") : QStringLiteral("lvRecordings"));
    FRows = new TLibraryModel(this);
    FDelegate = new TLibraryDelegate(RowHeight, this);
    SetUpLibraryView(lvList, FRows, FDelegate);
    lblEmpty = NewEmptyLabel(this);
    FStack->addWidget(lvList);
    FStack->addWidget(lblEmpty);
    main->addLayout(FStack, 1);

    // A model reset clears the selection without emitting selectionChanged, so reset and removal
    // also refresh the button.
    const auto updateDelete = [this] { btnDelete->setEnabled(lvList->selectionModel()->hasSelection()); };
    connect(lvList->selectionModel(), &QItemSelectionModel::selectionChanged, this, updateDelete);
    connect(FRows, &QAbstractItemModel::modelReset, this, updateDelete);
    connect(FRows, &QAbstractItemModel::rowsRemoved, this, updateDelete);
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    // Only the archive page plays on double-click.
    if (FKind == TKind::Archive)
        connect(lvList, &QListView::doubleClicked, this,
                [this](const QModelIndex &AIndex) { PlayRow(AIndex.row(), ShiftPressed()); });
}

void TframeRecordings::UpdateTranslation()
{
    btnDelete->setText(tr("Löschen"));
    btnDelete->setAccessibleName(tr("Aufnahme löschen"));
    pgAvailable->setAccessibleName(tr("Belegter Speicherplatz"));
    lvList->setAccessibleName(FKind == TKind::Archive ? tr("Aufnahmen") : tr("Geplante Aufnahmen"));
}

void TframeRecordings::Notify(const QString &AMessage)
{
    // Without a host callback the page shows its own toast.
    if (OnNotify)
        OnNotify(AMessage);
    else
        ShowLibraryNotice(AMessage);
}

void TframeRecordings::EnterPage()
{
    TQuentaRecorder &recorder = QuentaRecorder();
    // Unreachable only when a user is known and the update fails; with no user id the normal empty
    // text is shown.
    FUnreachable = !recorder.userId().isEmpty() && !recorder.Update();
    FillRecordings();
}

void TframeRecordings::RecorderChanged()
{
    // Hidden pages skip the refresh; EnterPage fills them when shown.
    if (isVisible())
        FillRecordings();
}

void TframeRecordings::FillRecordings()
{
    const TQuentaRecorder &recorder = QuentaRecorder();
    const TQuotaView quota = RecordingQuota(recorder.AccountDurationMinutes(), recorder.AvailableDurationMinutes());
    // A maximum of 0 would turn the bar into a busy indicator.
    pgAvailable->setRange(0, std::max(1, quota.Maximum));
    // Clamped to the same range, so a negative or excessive Value stays inside the bar.
    pgAvailable->setValue(std::clamp(quota.Value, 0, std::max(1, quota.Maximum)));
    lblPercentage->setText(quota.Text);

    const bool archive = FKind == TKind::Archive;
    // A fixed German locale gives German month names in the availability line, whatever the system
    // locale.
    const QLocale german(QLocale::German, QLocale::Germany);
    TLibraryRows rows;
    for (int i = 0; i < recorder.Count(); ++i) {
        const TRecorderItem *item = recorder[i];
        // Available items belong to the archive, the others to the scheduled list.
        if (item->Available != archive)
            continue;
        int index = -1;
        // A channel id missing from the channel list gives an empty channel name.
        const QString channel = ChannelList().Find(item->channelId, index) ? ChannelList()[index]->Name() : QString();
        TLibraryRow row;
        row.Id = item->id;
        row.Channel = LibraryChannelLine(channel, item->programStartTime, item->programEndTime);
        row.Detail = item->title;
        row.Text = item->subtitle + QStringLiteral("\r\n\r\n") + item->description;
        row.StartTime = item->programStartTime;
        row.Duration = item->programEndTime - item->programStartTime;
        row.LogoUrl = item->imageUrl;
        row.StreamUrl = item->recordingData.streamUrl;
        row.ChannelId = item->channelId;
        row.EventId = item->gracenodeId;
        if (archive)
            row.Availability = QStringLiteral("Verfügbar bis: ")
                               + german.toString(QtFromDateTime(item->expirationTime).date(), QStringLiteral("dd. MMMM"));
        // Tag is the index in the recorder list at the time of this fill.
        row.Tag = i;
        rows.push_back(std::move(row));
    }
    FRows->SetRows(std::move(rows));

    if (FRows->rowCount() > 0) {
        FStack->setCurrentWidget(lvList);
        return;
    }
    if (FUnreachable)
        lblEmpty->setText(tr("Der Aufnahmedienst ist nicht erreichbar. Bitte versuchen Sie es später noch einmal."));
    else if (archive)
        lblEmpty->setText(tr("Im Filmarchiv liegen noch keine fertigen Aufnahmen."));
    else
        lblEmpty->setText(tr("Es sind keine Aufnahmen geplant."));
    FStack->setCurrentWidget(lblEmpty);
}

QString TframeRecordings::EmptyText() const
{
    return FStack->currentWidget() == lblEmpty ? lblEmpty->text() : QString();
}

void TframeRecordings::DeleteSelected()
{
    const QModelIndex current = lvList->currentIndex();
    const TLibraryRow *row = FRows->Row(current.row());
    // Acts only when the current row is also selected.
    if (!row || !lvList->selectionModel()->isSelected(current))
        return;
    const int32_t id = row->Id;
    // The row goes at once. On failure FillRecordings below rebuilds the list from the recorder,
    // which brings it back.
    FRows->RemoveRowAt(current.row());
    TQuentaRecorder &recorder = QuentaRecorder();
    // The recorder's success alone is not taken as final: an id still present in its list counts
    // as not deleted.
    bool deleted = recorder.DeleteRecording(id);
    for (int i = 0; deleted && i < recorder.Count(); ++i)
        if (recorder[i]->id == id)
            deleted = false;   // the middleware refused and still lists it
    if (!deleted) {
        Notify(tr("Die Aufnahme konnte nicht gelöscht werden."));
        FillRecordings();
    }
}

void TframeRecordings::PlayRow(int ARow, bool AForceNew)
{
    const TLibraryRow *row = FRows->Row(ARow);
    // Only archive rows play, and only with a play hook set.
    if (!row || FKind != TKind::Archive || !OnLoadMedia)
        return;
    TMediaInfo info;
    info.Url = row->StreamUrl;
    info.Picture = row->LogoUrl;
    info.Duration = row->Duration;
    info.Time = row->StartTime;
    info.Title = row->Detail;
    // Text holds the subtitle and description joined by FillRecordings.
    info.Description = row->Text;
    OnLoadMedia(info, AForceNew);
}
