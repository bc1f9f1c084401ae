/*
 * Keeps the list of saved EPG searches, edits the one being shown and lists the programmes it
 * finds. The constructor reads "smartepg.db" into FSmartEPG. Load points FCurrentList at one of
 * its entries and rebuilds the criteria rows in FCriteriaBuilder from it. SaveCriteria writes
 * those rows back into the entry, and Update stores the whole list in the file. ShowResults runs
 * the current search under the EPG lock and copies each hit into the result model, where a click
 * on a row's record button reaches RecordRow. FCurrentList must be dropped through Load(-1) before
 * its entry is deleted.
 */
#include "guide/SmartEPGFrame.h"

#include "core/Globals.h"
#include "data/ChannelList.h"
#include "guide/CriteriaFrame.h"
#include "guide/LibraryActions.h"
#include "guide/LibraryRows.h"
#include "platform/DateTime.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Top margin in pixels above the first criteria row in the scrolling row host.
constexpr int RowsTop = 5;

} // namespace

TframeSmartEPG::TframeSmartEPG(QWidget *AParent)
    : QWidget(AParent)
{
    CreateLayout();
    UpdateTranslation();
    // A load that stopped at damage keeps the searches before it; the file
    // itself is kept aside before the first save replaces it.
    const QString file = FileName();
    // A missing file is not damage, so a first run starts empty and never makes a backup; only a
    // failed read of an existing file marks the load incomplete for Update.
    FLoadIncomplete = !FSmartEPG.LoadFromFile(file) && QFile::exists(file);
    // The button starts unchecked, so this runs ExpandChanged directly: it adds the first blank
    // criterion row and hides the editor body.
    SetSmartEPGEditor(false);
}

TframeSmartEPG::~TframeSmartEPG() = default;

QString TframeSmartEPG::FileName() const
{
    return GetDataFolder() + QStringLiteral("smartepg.db");
}

void TframeSmartEPG::CreateLayout()
{
    setObjectName(QStringLiteral("frameSmartEPG"));
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    expCriteria = new QToolButton(this);
    expCriteria->setObjectName(QStringLiteral("expCriteria"));
    expCriteria->setCheckable(true);
    expCriteria->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    expCriteria->setArrowType(Qt::RightArrow);
    expCriteria->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    main->addWidget(expCriteria);

    expBody = new QWidget(this);
    expBody->setObjectName(QStringLiteral("expBody"));
    auto *body = new QVBoxLayout(expBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    main->addWidget(expBody);

    layTop = new QWidget(expBody);
    layTop->setObjectName(QStringLiteral("layTop"));
    layTop->setFixedHeight(TopHeight);
    auto *top = new QHBoxLayout(layTop);
    top->setContentsMargins(5, 2, 5, 2);
    edCriteriaTitle = new QLineEdit(layTop);
    edCriteriaTitle->setObjectName(QStringLiteral("edCriteriaTitle"));
    btnSave = new QPushButton(layTop);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnDelete = new QPushButton(layTop);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    top->addWidget(edCriteriaTitle, 1);
    top->addWidget(btnSave);
    top->addWidget(btnDelete);
    body->addWidget(layTop);

    sbEPG = new QScrollArea(expBody);
    sbEPG->setObjectName(QStringLiteral("sbEPG"));
    sbEPG->setWidgetResizable(true);
    sbEPG->setFrameShape(QFrame::NoFrame);
    FRowHost = new QWidget(sbEPG);
    FRowHost->setObjectName(QStringLiteral("sbEPGContent"));
    auto *rows = new QVBoxLayout(FRowHost);
    rows->setContentsMargins(0, RowsTop, 0, 0);
    rows->setSpacing(0);
    // The stretch stays last in the layout, so rows sit at the top, and a row's layout index
    // always equals its index in FCriteriaBuilder.
    rows->addStretch(1);
    sbEPG->setWidget(FRowHost);
    body->addWidget(sbEPG, 1);

    lvEPG = new QListView(this);
    lvEPG->setObjectName(QStringLiteral("lvEPG"));
    FResults = new TLibraryModel(this);
    FDelegate = new TLibraryDelegate(ResultRowHeight, this);
    SetUpLibraryView(lvEPG, FResults, FDelegate);
    main->addWidget(lvEPG, 1);

    connect(expCriteria, &QToolButton::toggled, this, [this] { ExpandChanged(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { SaveCriteria(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteCurrent(); });
    // textEdited fires only on user typing, not on the setText in Load. An empty title can still
    // be saved, because SaveCriteria falls back to a row's text.
    connect(edCriteriaTitle, &QLineEdit::textEdited, this,
            [this](const QString &AText) { btnSave->setEnabled(!AText.isEmpty()); });
    // The delegate reports a click on a result's record button as a model index; only its row
    // number is passed on.
    connect(FDelegate, &TLibraryDelegate::RecordClicked, this,
            [this](const QModelIndex &AIndex) { RecordRow(AIndex.row()); });
}

void TframeSmartEPG::UpdateTranslation()
{
    expCriteria->setText(tr("Suchkriterien"));
    edCriteriaTitle->setPlaceholderText(tr("Kriterium"));
    btnSave->setText(tr("Speichern"));
    btnDelete->setText(tr("Löschen"));
    expCriteria->setAccessibleName(tr("Suchkriterien"));
    edCriteriaTitle->setAccessibleName(tr("Name der Suche"));
    btnSave->setAccessibleName(tr("Suche speichern"));
    btnDelete->setAccessibleName(tr("Suche löschen"));
    lvEPG->setAccessibleName(tr("Suchergebnisse"));
}

void TframeSmartEPG::Notify(const QString &AMessage)
{
    // The owner's notice handler wins; without one the library's own notice is shown.
    if (OnNotify)
        OnNotify(AMessage);
    else
        ShowLibraryNotice(AMessage);
}

bool TframeSmartEPG::SmartEPGEditor() const
{
    return expCriteria->isChecked();
}

void TframeSmartEPG::SetSmartEPGEditor(bool AValue)
{
    // setChecked emits toggled only when the state really changes, so the else branch makes sure
    // the layout is refreshed in both cases.
    if (expCriteria->isChecked() != AValue)
        expCriteria->setChecked(AValue);   // runs ExpandChanged
    else
        ExpandChanged();
}

void TframeSmartEPG::ExpandChanged()
{
    // The editor never shows with no rows: the first expand, or a Load of a list with no criteria,
    // gets one blank row.
    if (FCriteriaBuilder.empty())
        AddCriterion();
    const bool expanded = expCriteria->isChecked();
    expCriteria->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    expBody->setVisible(expanded);
    ArrangeCriteria();
}

void TframeSmartEPG::ArrangeCriteria()
{
    if (!expCriteria->isChecked())
        return;
    // Rows beyond MaxVisibleRows scroll inside sbEPG. With 6 rows, 4 are counted, so the body is
    // 35 + 5 × RowHeight pixels high.
    const int visible = std::min(static_cast<int>(FCriteriaBuilder.size()), MaxVisibleRows);
    expBody->setFixedHeight(TopHeight + TframeCriteria::RowHeight + TframeCriteria::RowHeight * visible);
}

TframeCriteria *TframeSmartEPG::AddCriterion(TframeCriteria *AAfter)
{
    auto *row = new TframeCriteria(FRowHost);
    // Rows added within one millisecond would share the tick; a suffix keeps
    // the names unique.
    const QString base = QLatin1Char('_') + QString::number(TickCount());
    QString name = base;
    // Tries the bare name first, then base_2, base_3 and so on, until no existing row has the
    // name.
    for (int n = 2; std::any_of(FCriteriaBuilder.begin(), FCriteriaBuilder.end(),
                                [&](const TframeCriteria *AOther) { return AOther->objectName() == name; });
         ++n)
        name = base + QLatin1Char('_') + QString::number(n);
    row->setObjectName(name);
    row->OnAdd = [this](TframeCriteria *ASender) { AddCriterion(ASender); };
    row->OnDelete = [this](TframeCriteria *ASender) { RemoveCriterion(ASender); };
    auto *rows = static_cast<QVBoxLayout *>(FRowHost->layout());
    // A null or unknown AAfter appends the row at the end.
    const auto after = std::find(FCriteriaBuilder.begin(), FCriteriaBuilder.end(), AAfter);
    if (AAfter && after != FCriteriaBuilder.end()) {
        const auto at = after + 1;
        // Inserting after the row at index 1 puts the new row at index 2, both in the layout and
        // in the vector, so the two stay in the same order.
        rows->insertWidget(static_cast<int>(at - FCriteriaBuilder.begin()), row);
        FCriteriaBuilder.insert(at, row);
    } else {
        rows->insertWidget(static_cast<int>(FCriteriaBuilder.size()), row);
        FCriteriaBuilder.push_back(row);
    }
    // Only rows added through a row's "+" take focus and scroll into view; rows appended while
    // loading stay quiet.
    if (AAfter) {
        row->cbProperty->setFocus();
        sbEPG->ensureWidgetVisible(row);
    }
    ArrangeCriteria();
    return row;
}

void TframeSmartEPG::RemoveCriterion(TframeCriteria *ARow)
{
    const auto found = std::find(FCriteriaBuilder.begin(), FCriteriaBuilder.end(), ARow);
    // The last remaining row is never removed, and a row that is not in the list is ignored.
    if (found == FCriteriaBuilder.end() || FCriteriaBuilder.size() == 1)
        return;
    FCriteriaBuilder.erase(found);
    FRowHost->layout()->removeWidget(ARow);
    // Deleted later: the row's own "-" handler is still on the stack.
    ARow->hide();
    ARow->deleteLater();
    ArrangeCriteria();
}

void TframeSmartEPG::ClearCriteria()
{
    // Leaves the editor with no rows and does not resize it; callers add rows or expand
    // afterwards.
    for (TframeCriteria *row : FCriteriaBuilder) {
        FRowHost->layout()->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    FCriteriaBuilder.clear();
}

int TframeSmartEPG::CurrentIndex() const
{
    // Finds the shown list by pointer identity; -1 when nothing is loaded.
    for (int i = 0; i < FSmartEPG.Count(); ++i)
        if (FSmartEPG[i] == FCurrentList)
            return i;
    return -1;
}

QString TframeSmartEPG::GetItem(int AIndex) const
{
    if (AIndex < 0 || AIndex >= FSmartEPG.Count())
        return {};
    return FSmartEPG[AIndex]->Title();
}

void TframeSmartEPG::Add(const QString &ATitle)
{
    auto *list = new TCriteriaList;
    list->SetTitle(ATitle);
    FSmartEPG.Add(list);
    // Shows the new, empty search at once and stores the file; false tells the side bar that
    // nothing was deleted.
    Load(FSmartEPG.Count() - 1);
    Update();
    if (OnRebuildSideBar)
        OnRebuildSideBar(this, false);
}

void TframeSmartEPG::Delete(int AIndex)
{
    if (AIndex < 0 || AIndex >= FSmartEPG.Count())
        return;
    // The shown list is unloaded first, so FCurrentList never points at a removed entry.
    if (FSmartEPG[AIndex] == FCurrentList)
        Load(-1);
    FSmartEPG.Delete(AIndex);
    Update();
    if (OnRebuildSideBar)
        OnRebuildSideBar(this, true);
}

bool TframeSmartEPG::Update()
{
    const QString file = FileName();
    // The backup happens only before the first save after a damaged load. The copy goes to
    // "smartepg.db.bad", or "smartepg.db.bad2", "smartepg.db.bad3" and so on when those names are
    // taken.
    if (FLoadIncomplete && QFile::exists(file)) {
        QString keep = file + QStringLiteral(".bad");
        // An older kept copy is never overwritten: it may hold other searches.
        for (int n = 2; QFile::exists(keep); ++n)
            keep = file + QStringLiteral(".bad") + QString::number(n);
        if (!QFile::copy(file, keep)) {
            Notify(tr("Die gespeicherten Suchen konnten nicht gesichert werden; "
                      "„smartepg.db“ bleibt unverändert."));
            // FLoadIncomplete stays set on this path, so the damaged file is neither overwritten
            // nor lost, and the next Update tries the backup again.
            return false;
        }
        FDamagedCopy = keep;
        Notify(tr("„smartepg.db“ war beschädigt und konnte nicht vollständig gelesen werden. "
                  "Die alte Datei wurde als „%1“ aufbewahrt.")
                   .arg(QFileInfo(keep).fileName()));
    }
    // Cleared once the backup exists, so a later failed save does not make a second copy.
    FLoadIncomplete = false;
    if (!FSmartEPG.SaveToFile(file)) {
        Notify(tr("Die gespeicherten Suchen konnten nicht geschrieben werden."));
        return false;
    }
    return true;
}

void TframeSmartEPG::Load(int AIndex)
{
    const bool inRange = AIndex >= 0 && AIndex < FSmartEPG.Count();
    // Reloading the list already shown is skipped only while it has results; with none, for
    // example before EPG data arrived, it is rebuilt and searched again.
    if (AIndex != -1 && inRange && FSmartEPG[AIndex] == FCurrentList && FResults->rowCount() > 0)
        return;
    ClearCriteria();
    // Any index out of range, -1 included, unloads the search and empties the editor.
    if (!inRange) {
        edCriteriaTitle->clear();
        FCurrentList = nullptr;
    } else {
        FCurrentList = FSmartEPG[AIndex];
    }
    if (FCurrentList) {
        edCriteriaTitle->setText(FCurrentList->Title());
        for (int i = 0; i < FCurrentList->Count(); ++i)
            AddCriterion()->Read(FCurrentList->GetItem(i));
        ArrangeCriteria();
    }
    ShowResults();
    // The editor opens only when there is nothing to show: no list, or a list without criteria.
    SetSmartEPGEditor(FCriteriaBuilder.empty());
}

void TframeSmartEPG::SaveCriteria()
{
    QString title = edCriteriaTitle->text();
    // Without a typed name, the first row whose text field is filled gives the title.
    if (title.isEmpty()) {
        for (const TframeCriteria *row : FCriteriaBuilder)
            if (!row->edString->text().isEmpty()) {
                title = row->edString->text();
                break;
            }
    }
    // With no name at all, nothing is saved.
    if (title.isEmpty())
        return;
    TCriteriaList *target = FCurrentList;
    if (target) {
        // The existing search keeps its place in the list; only its criteria are replaced.
        target->Clear();
    } else {
        // The new search is the one shown from now on: its results appear at
        // once, and saving again updates it instead of adding a copy.
        target = FSmartEPG.Add(new TCriteriaList);
        FCurrentList = target;
    }
    target->SetTitle(title);
    for (const TframeCriteria *row : FCriteriaBuilder) {
        auto *criteria = new TCriteria;
        // Every row is stored in editor order, blank ones included.
        row->Save(criteria);
        target->Add(criteria);
    }
    SetSmartEPGEditor(false);
    Update();
    ShowResults();
    if (OnRebuildSideBar)
        OnRebuildSideBar(this, false);
}

void TframeSmartEPG::DeleteCurrent()
{
    const int index = CurrentIndex();
    if (index >= 0)
        Delete(index);
}

void TframeSmartEPG::ShowResults()
{
    if (!FCurrentList) {
        FResults->Clear();
        return;
    }
    TLibraryRows rows;
    {
        // The results point into the store: they are copied before a
        // download may replace them.
        TEPGLocker lock;
        // The lock is held from the search until every hit has been copied into plain rows.
        TEPGList found;
        FCurrentList->Search(&found, -1);
        const TChannelList &channels = ChannelList();
        rows.reserve(static_cast<size_t>(found.size()));
        for (int i = 0; i < found.size(); ++i) {
            const TEPGClass *event = found[i];
            int index = -1;
            // Events whose channel is missing from the channel list are dropped.
            if (!channels.Find(event->EPGChannelID(), index))
                continue;
            TLibraryRow row;
            row.Channel = LibraryChannelLine(channels[index]->Name(), event->Time(), event->EndTime());
            row.Detail = event->Title();
            row.Text = event->Event() + QStringLiteral("\r\n\r\n") + event->Description();
            row.StartTime = event->Time();
            row.Duration = event->Duration();
            row.ChannelId = event->EPGChannelID();
            // Tag is the event's index in the search hits, not the row number. If hit 1 is
            // dropped, hit 2 becomes row 1 with Tag 2.
            row.LogoUrl = UpgradeToHttps(event->Picture());
            row.CanRecord = event->CanRecord();
            row.ShowRecord = true;
            row.Tag = i;
            rows.push_back(std::move(row));
        }
    }
    FResults->SetRows(std::move(rows));
}

void TframeSmartEPG::RecordRow(int ARow)
{
    const TLibraryRow *row = FResults->Row(ARow);
    // An out-of-range row or a programme that cannot be recorded is ignored without notice.
    if (!row || !row->CanRecord)
        return;
    const QString title = row->Detail;
    const int64_t channel = row->ChannelId;
    const TDateTime start = row->StartTime;
    // The owner's recording handler wins; otherwise the request goes straight to RequestRecording.
    // Either way the user sees whether it was added.
    const bool added = OnAddRecording ? OnAddRecording(channel, start) : RequestRecording(channel, start);
    Notify(RecordingNotice(title, added));
}

void TframeSmartEPG::DoSearch(const QString &APhrase)
{
    // Both sides are lowered, so the match ignores case.
    const QString phrase = APhrase.toLower();
    const QModelIndex current = lvEPG->currentIndex();
    // The search starts after the selected row, so repeating it walks forward. It does not wrap:
    // after the last hit, nothing changes.
    const int first = current.isValid() && lvEPG->selectionModel()->isSelected(current) ? current.row() + 1 : 0;
    for (int i = first; i < FResults->rowCount(); ++i) {
        const TLibraryRow *row = FResults->Row(i);
        // The row's channel line, title and text are joined as they are shown in the result row.
        const QString text = (row->Channel + QStringLiteral("\r\n") + row->Detail + QStringLiteral("\r\n") + row->Text).toLower();
        if (text.contains(phrase)) {
            const QModelIndex index = FResults->index(i);
            lvEPG->setCurrentIndex(index);
            lvEPG->scrollTo(index);
            return;
        }
    }
}
