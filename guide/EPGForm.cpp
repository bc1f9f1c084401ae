/*
 * Builds the control-centre window: a fixed side menu on the left picks a page in the stacked
 * widget tcMain, and a top bar holds the page title and a search box. The channel page shows
 * TChannelModel rows drawn by TChannelDelegate, with star toggling, a media-view button and
 * drag-to-reorder, all handled through an application-wide event filter. The guide page fills a
 * TTimeline grid from one EPG snapshot and searches, previews and records its events. Pages from
 * index pgMediaview onward and the saved smart-EPG searches are supplied from outside through
 * SetPage and SetSmartEPG hooks. Every outside effect (playing, recording, logos, favorites mode)
 * goes through IControlCentreHost.
 */
#include "guide/EPGForm.h"

#include "data/ChannelList.h"
#include "data/Favorites.h"
#include "data/LogoArchive.h"
#include "guide/ControlCentreIcons.h"
#include "guide/Timeline.h"
#include "core/Globals.h"
#include "services/RequestStream.h"
#include "widgets/GIFImage.h"
#include "widgets/Style.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDrag>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStringMatcher>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Used both for the side menu's fixed width and as the width in every menu item's size hint.
constexpr int MenuWidth = 240;
constexpr int TopHeight = 40;
constexpr int BottomHeight = 66;
constexpr int ChannelRowHeight = 60;
// Vertical distance in pixels that the mouse must travel with the left button held before a
// channel row drag starts; horizontal movement does not count.
constexpr int DragThreshold = 20;
constexpr int SpinnerSize = 100;
// FillTimeline loads this many days of events, starting at today's midnight.
constexpr int GuideDays = 14;
// ARGB colours for the guide grid; SelectedColor is also the outline and text colour of the
// media-view button on channel rows.
constexpr TAlphaColor CellColor = 0xFF454647;
constexpr TAlphaColor SelectedColor = 0xFFF39700;
// Private drag format whose payload is the dragged row index as decimal text; drops without it are
// not handled by the channel view.
const char *ChannelMime = "application/x-lumaro-channel-row";

// Side-menu item data: the page an entry selects, or the saved search.
constexpr int PageRole = Qt::UserRole;
// Set only on saved-search items. Those items also carry PageRole pgSmartEPG, so code checks this
// role first to tell them apart from page entries.
constexpr int SmartIndexRole = Qt::UserRole + 1;
// Marks section headers; the click handler ignores them and SelectPage never highlights them.
constexpr int HeaderRole = Qt::UserRole + 2;

// The fixed texts of the window.
namespace Txt {
const QString Caption = QStringLiteral("Lumaro Max Control Center");
const QString TV = QStringLiteral("TV");
const QString AllChannelsEntry = QStringLiteral("Senderliste");
const QString GuideEntry = QStringLiteral("Programm (EPG)");
const QString ReplayEntry = QStringLiteral("7-Tage Replay");
const QString MoviesEntry = QStringLiteral("Filmarchiv");
const QString RecordingsEntry = QStringLiteral("Aufnahmeliste");
const QString SmartHeader = QStringLiteral("SMART EPG");
const QString Search = QStringLiteral("Suchen");
const QString Record = QStringLiteral("Aufzeichnen");
const QString Now = QStringLiteral("Jetzt");
const QString Account = QStringLiteral("ACCOUNT");
const QString ValidUntil = QStringLiteral("Gültig bis zum ");
const QString AllChannels = QStringLiteral("Alle Sender");
const QString Favorites = QStringLiteral("Favoriten");
const QString NoEPG = QStringLiteral("Keine Programminformationen verfügbar");
// Holds a printf-style %d and is handed to the timeline, while RecordDone below uses %1 for
// QString::arg.
const QString MinutesLeft = QStringLiteral("%d Minuten übrig.");
const QString Mediathek = QStringLiteral("Mediathek");
const QString NewSearch = QStringLiteral("Kriterium");
const QString NoChannels = QStringLiteral(
    "Keine Sender vorhanden.\nDie Senderliste erscheint, sobald Sie angemeldet sind und Ihr Senderpaket geladen ist.");
const QString NoFavorites = QStringLiteral(
    "Noch keine Favoriten.\nMarkieren Sie Sender in der Senderliste mit dem Stern.");
const QString NoGuide = QStringLiteral(
    "Keine Programminformationen vorhanden.\nDer Programmführer erscheint, sobald die EPG-Daten geladen sind.");
const QString RecordFailed = QStringLiteral("Die Aufnahme konnte nicht angelegt werden.");
const QString RecordDone = QStringLiteral("Aufnahme geplant: %1");
const QString ComingSoon = QStringLiteral("Diese Seite ist noch nicht verfügbar.");
// Indexed by page number and copied into FPageTexts. UpdatePageTitle uses it for every page except
// the channel page, so the order must follow the page constants.
const QString PageTexts[] = {QStringLiteral("Alle Sender"), QStringLiteral("Programm (EPG)"),
                             QStringLiteral("Mediatheken"), QStringLiteral("Filmarchiv"),
                             QStringLiteral("Aufnahmeliste"), QStringLiteral("SmartEPG")};
} // namespace Txt

// Formats the time of day as 24-hour hh:mm via QtFromDateTime.
QString HourMinuteText(TDateTime ATime)
{
    return QtFromDateTime(ATime).toString(QStringLiteral("hh:mm"));
}

// Event identity is channel, event id and start time together, so the same event id at another
// start time counts as a different event.
bool SameEvent(const TEPGItem &A, const TEPGItem &B)
{
    return A.ChannelID == B.ChannelID && A.EventID == B.EventID && A.Time == B.Time;
}

} // namespace

// ------------------------------------------------------------ host defaults

void IControlCentreHost::LoadLogo(const QString &ALogo, const QString &ALogoOnline, QObject *AOwner,
                                  const std::function<void(const QImage &)> &ADone)
{
    // Default logo loader: it picks one source from the local and online names, and an empty
    // choice answers at once with a null image, which callers treat as failure.
    const TLogoArchive *logos = Logos();
    const QString source = ChooseLogoSource(ALogo, ALogoOnline, logos);
    if (source.isEmpty()) {
        ADone(QImage());
        return;
    }
    // Shared with the callback so that, after the archive request returns, the code can tell
    // whether an answer already arrived during the call.
    auto delivered = std::make_shared<bool>(false);
    const TOnStreamAvailableDirect callback = [ADone, delivered](QIODevice *AStream, QObject *) {
        *delivered = true;
        // A null stream yields a null image, which reaches ADone like any other failure.
        QImage image;
        if (AStream)
            image.loadFromData(AStream->readAll());
        ADone(image);
    };
    // An archive entry that is missing gets no answer at all; say so here.
    if (RequestArchiveStream(source, logos, callback, AOwner)) {
        // The archive accepted the source but the callback has not run yet; a null image is
        // delivered so the caller is not left waiting.
        if (!*delivered)
            ADone(QImage());
        return;
    }
    // Sources the archive does not take go to the general stream request with the same callback.
    RequestStream(source, logos, callback, AOwner);
}

// Does nothing by default; a host that wants an event preview must override it.
void IControlCentreHost::ShowPreview(const TEPGItem &, const QPoint &)
{
}

// ------------------------------------------------------------ channel model

int TChannelModel::rowCount(const QModelIndex &AParent) const
{
    // Flat list: only the invisible root has children.
    return AParent.isValid() ? 0 : Count();
}

QVariant TChannelModel::data(const QModelIndex &AIndex, int ARole) const
{
    // Row returns nullptr out of range, so a stale or invalid index gives an empty QVariant
    // instead of a crash.
    const TChannelRow *row = Row(AIndex.row());
    if (!row)
        return QVariant();
    switch (ARole) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row->Name;
    // UserRole gives the channel's list position at the time the rows were built; it can go stale
    // after a reorder, which is why PlayChannelRow goes by Id.
    case Qt::UserRole:
        return row->ChannelIndex;
    default:
        return QVariant();
    }
}

Qt::ItemFlags TChannelModel::flags(const QModelIndex &AIndex) const
{
    // Rows are not editable and have no Qt drag flag; dragging is done by hand in
    // HandleChannelViewEvent.
    return AIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void TChannelModel::SetRows(std::vector<TChannelRow> ARows)
{
    // A full reset, so views drop their selection and reread every row.
    beginResetModel();
    FRows = std::move(ARows);
    endResetModel();
}

const TChannelRow *TChannelModel::Row(int AIndex) const
{
    // Bounds-checked access; every caller relies on the nullptr result for indexes out of range.
    return AIndex >= 0 && AIndex < Count() ? &FRows[static_cast<size_t>(AIndex)] : nullptr;
}

// ------------------------------------------------------------ row painter

namespace ChannelRowGeometry {
// Drawn objects of a row, in row coordinates.
const QRect Logo(10, 10, 40, 40);
// The star is drawn at 60..80 horizontally, but InStar accepts x from 60 to 100 and any y down to
// 30.
const QRect Star(60, 8, 20, 20);
// Left edge of the channel name; LineX and LineY place the now-playing line under the star,
// further left than the name.
constexpr int NameX = 85;
constexpr int LineX = 60;
constexpr int LineY = 30;
const QSize Button(80, 35);
// The star's click area is wider than the star itself.
bool InStar(const QPoint &APos)
{
    // Example: a click at row position (95, 20) toggles the favorite even though the star ends at
    // x 80.
    return APos.x() >= 60 && APos.x() <= 100 && APos.y() <= 30;
}
QRect ButtonRect(const QRect &ARow)
{
    // Right-aligned 10 px from the row's right edge and centred vertically. For row (0,0,600,60):
    // right() is 599, so x = 599 - 80 - 10 = 509 and y = (60 - 35) / 2 = 12.
    return QRect(ARow.right() - Button.width() - 10, ARow.top() + (ARow.height() - Button.height()) / 2,
                 Button.width(), Button.height());
}
} // namespace ChannelRowGeometry

// Keeps the form to read rows, logos and favorites mode while painting.
TChannelDelegate::TChannelDelegate(TfrmEPG *AForm) : QStyledItemDelegate(AForm), FForm(AForm)
{
}

QSize TChannelDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Every row has the same height; ClickChannelRow assumes this same ChannelRowHeight when it
    // hit-tests the button.
    return QSize(200, ChannelRowHeight);
}

void TChannelDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
{
    // Reads the row struct from the form's model directly rather than through data().
    const TChannelRow *row = FForm->ChannelModel()->Row(AIndex.row());
    if (!row)
        return;
    namespace G = ChannelRowGeometry;
    const QRect r = AOption.rect;
    // Saved and restored around the whole row so font, pen and hints do not leak into the next
    // row.
    APainter->save();
    APainter->setRenderHint(QPainter::Antialiasing, true);
    APainter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Alternating background by row parity; selection takes precedence over hover.
    QColor background = Style::Color(AIndex.row() % 2 ? Style::TColor::PanelAlt : Style::TColor::Panel);
    if (AOption.state & QStyle::State_Selected)
        background = Style::Color(Style::TColor::AccentDim);
    else if (AOption.state & QStyle::State_MouseOver)
        background = Style::Color(Style::TColor::Hover);
    APainter->fillRect(r, background);

    // May start an asynchronous load and return a null image the first time; the arriving logo
    // repaints the viewport.
    const QImage logo = FForm->ChannelLogo(*row);
    if (!logo.isNull()) {
        // Fits the logo into 40x40 keeping aspect and centres it. Example: a 100x50 logo becomes
        // 40x20; the box centre is (29,29) in row coordinates, so it is drawn at (10,20).
        const QSize size = logo.size().scaled(G::Logo.size(), Qt::KeepAspectRatio);
        const QRect box = G::Logo.translated(r.topLeft());
        APainter->drawImage(QRect(box.center().x() - size.width() / 2 + 1, box.center().y() - size.height() / 2 + 1,
                                  size.width(), size.height()),
                            logo);
    }
    // No star in favorites mode; ClickChannelRow also ignores star clicks there.
    if (!FForm->FavoritesMode()) {
        const bool favorite = Favorites().IsFavorite(row->Id);
        ControlCentreIcon(favorite ? TMenuIcon::Favorite : TMenuIcon::NotFavorite)
            .paint(APainter, G::Star.translated(r.topLeft()));
    }

    QFont nameFont = AOption.font;
    nameFont.setPixelSize(20);
    APainter->setFont(nameFont);
    APainter->setPen(Style::Color(Style::TColor::TextBright));
    // The text stops 10 px before the media-view button when the row has one, otherwise 10 px
    // before the row edge.
    const int textRight = row->MediaView.isEmpty() ? r.right() - 10 : G::ButtonRect(r).left() - 10;
    const QRect nameBox(r.left() + G::NameX, r.top() + 4, textRight - r.left() - G::NameX, 26);
    APainter->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(nameFont).elidedText(row->Name, Qt::ElideRight, nameBox.width()));

    // The now-playing line, for painted rows only.
    QString line;
    // Asks the EPG store for the event running now, once for each painted row.
    const TEPGItem now = EPGBuffer()->ItemAt(row->Id, Now());
    if (now.IsValid())
        line = HourMinuteText(now.Time) + QStringLiteral(" - ") + HourMinuteText(now.EndTime()) +
               QStringLiteral(" | ") + now.Title;
    else
        line = Txt::NoEPG;
    QFont lineFont = AOption.font;
    lineFont.setPixelSize(13);
    APainter->setFont(lineFont);
    QColor dim = Style::Color(Style::TColor::Text);
    dim.setAlphaF(0.8);
    APainter->setPen(dim);
    // std::max keeps the width from going negative on very narrow views.
    const QRect lineBox(r.left() + G::LineX, r.top() + G::LineY, std::max(0, textRight - r.left() - G::LineX), 24);
    APainter->drawText(lineBox, Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(lineFont).elidedText(line, Qt::ElideRight, lineBox.width()));

    // The button appears only when the portal lookup returned an address; ClickChannelRow
    // hit-tests the same ButtonRect.
    if (!row->MediaView.isEmpty()) {
        const QRect button = G::ButtonRect(r);
        APainter->setPen(QPen(ToQColor(SelectedColor), 1));
        APainter->setBrush(Qt::NoBrush);
        // Inset by half a pixel so the 1 px pen falls on whole pixels.
        APainter->drawRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        APainter->setPen(ToQColor(SelectedColor));
        APainter->drawText(button, Qt::AlignCenter, Txt::Mediathek);
    }
    APainter->restore();
}

// ------------------------------------------------------------ the window

TfrmEPG::TfrmEPG(IControlCentreHost *AHost, QWidget *AParent) : QWidget(AParent), FHost(AHost)
{
    // The construction order matters: widgets must exist before branding, page selection or
    // smart-EPG items touch them.
    setObjectName(QStringLiteral("frmEPG"));
    resize(1000, 560);
    // One hook slot per page, so FPageHooks can be indexed by any page number.
    FPageHooks.resize(6);
    CreateLayout();
    LoadBranding();
    // The spinner stays until FillChannels finds channels or Update reports them.
    ShowSpinner(true);
    // The channel page is the first widget added, so the stack already shows it and emits no
    // currentChanged; PageChanged is therefore called directly.
    tcMain->setCurrentIndex(pgChannels);
    PageChanged();
    // Stays hidden until Update(uiUser) reports that the host has replay.
    lbiMediaview->setHidden(true);
    // Must follow CreateSideMenu: the smart-EPG header is appended after the fixed entries, and
    // its row marks where saved searches begin.
    CreateSmartEPG();
    // Installed on the application so key events of any child reach eventFilter for Shift
    // tracking.
    qApp->installEventFilter(this);
}

TfrmEPG::~TfrmEPG()
{
    // Removed first so no event reaches the filter while the fields are torn down.
    qApp->removeEventFilter(this);
    // The grid outlives this object's fields while QWidget frees the
    // children; nothing it raises then may reach them.
    FTimeline->OnGetBitmap = nullptr;
    FTimeline->OnSelected = nullptr;
    FTimeline->OnDblClick = nullptr;
    FTimeline->OnSelectClick = nullptr;
    FTimeline->OnLeaveFocus = nullptr;
    // Deleting the content tree here destroys the grid and every page while this object's fields
    // are still alive.
    delete layDisplay;
    layDisplay = nullptr;
}

void TfrmEPG::LoadBranding()
{
    // Loaded from resources; a missing image just leaves the label empty.
    QImage logo(QStringLiteral(":/pictures/logo.png"));
    if (!logo.isNull())
        imgLumaroLogo->setPixmap(QPixmap::fromImage(logo.scaled(76, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    setWindowTitle(Txt::Caption);
}

void TfrmEPG::CreateLayout()
{
    // Layout: layDisplay holds the side menu and a right column made of the top bar and the page
    // stack; it also parents the spinner.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    layDisplay = new QWidget(this);
    layDisplay->setObjectName(QStringLiteral("layDisplay"));
    layDisplay->setAttribute(Qt::WA_StyledBackground, true);
    outer->addWidget(layDisplay);

    auto *row = new QHBoxLayout(layDisplay);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(CreateSideMenu());

    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    row->addLayout(right, 1);

    rectTop = new QWidget(layDisplay);
    rectTop->setObjectName(QStringLiteral("rectTop"));
    rectTop->setAttribute(Qt::WA_StyledBackground, true);
    rectTop->setFixedHeight(TopHeight);
    auto *top = new QHBoxLayout(rectTop);
    top->setContentsMargins(16, 0, 8, 0);
    lblPage = new QLabel(rectTop);
    lblPage->setObjectName(QStringLiteral("lblPage"));
    // Lets HandleTitleEvent turn the title into a favorites toggle on the channel page.
    lblPage->installEventFilter(this);
    top->addWidget(lblPage, 1);
    rectSearch = new QWidget(rectTop);
    rectSearch->setObjectName(QStringLiteral("rectSearch"));
    rectSearch->setAttribute(Qt::WA_StyledBackground, true);
    rectSearch->setFixedSize(267, 28);
    auto *search = new QHBoxLayout(rectSearch);
    search->setContentsMargins(6, 0, 6, 0);
    auto *searchIcon = new QLabel(rectSearch);
    searchIcon->setPixmap(ControlCentreIcon(TMenuIcon::Search).pixmap(16, 16));
    search->addWidget(searchIcon);
    edSearch = new QLineEdit(rectSearch);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    edSearch->setPlaceholderText(Txt::Search);
    edSearch->setClearButtonEnabled(true);
    // The filter sees focus changes so the surrounding rectSearch can be restyled.
    edSearch->installEventFilter(this);
    search->addWidget(edSearch, 1);
    top->addWidget(rectSearch);
    right->addWidget(rectTop);

    tcMain = new QStackedWidget(layDisplay);
    tcMain->setObjectName(QStringLiteral("tcMain"));
    right->addWidget(tcMain, 1);
    for (const QString &text : Txt::PageTexts)
        FPageTexts.push_back(text);
    // The channel and guide pages take the first two stack indexes, and the placeholders fill the
    // rest, so every page constant has a widget.
    tcMain->addWidget(CreateChannelPage());
    tcMain->addWidget(CreateGuidePage());
    // Pages made elsewhere replace these through SetPage.
    for (int i = pgMediaview; i <= pgSmartEPG; ++i) {
        auto *placeholder = new QLabel(Txt::ComingSoon, tcMain);
        placeholder->setObjectName(QStringLiteral("lblPlaceholder"));
        placeholder->setAlignment(Qt::AlignCenter);
        tcMain->addWidget(placeholder);
    }
    // SetPage blocks this signal while it swaps widgets, so PageChanged does not run mid-swap.
    connect(tcMain, &QStackedWidget::currentChanged, this, [this] { PageChanged(); });
    // Return searches within the current page; pressing it again moves to the next match.
    connect(edSearch, &QLineEdit::returnPressed, this, [this] { FindText(edSearch->text()); });

    actAllchannels = new QAction(Txt::AllChannels, this);
    actFavorites = new QAction(Txt::Favorites, this);
    // The actions only ask the host to switch mode; their texts also serve as the channel page
    // title.
    connect(actAllchannels, &QAction::triggered, this, [this] { FHost->SetShowFavorites(false); });
    connect(actFavorites, &QAction::triggered, this, [this] { FHost->SetShowFavorites(true); });
}

QWidget *TfrmEPG::CreateSideMenu()
{
    layMenu = new QWidget(layDisplay);
    layMenu->setObjectName(QStringLiteral("layMenu"));
    layMenu->setAttribute(Qt::WA_StyledBackground, true);
    layMenu->setFixedWidth(MenuWidth);
    auto *column = new QVBoxLayout(layMenu);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *layTop = new QWidget(layMenu);
    // Same height as rectTop so the logo area lines up with the top bar.
    layTop->setFixedHeight(TopHeight);
    auto *topRow = new QHBoxLayout(layTop);
    topRow->setContentsMargins(8, 8, 12, 8);
    imgLumaroLogo = new QLabel(layTop);
    imgLumaroLogo->setObjectName(QStringLiteral("imgLumaroLogo"));
    imgLumaroLogo->setFixedSize(76, 24);
    topRow->addStretch(1);
    topRow->addWidget(imgLumaroLogo);
    column->addWidget(layTop);

    lbMenu = new QListWidget(layMenu);
    lbMenu->setObjectName(QStringLiteral("lbMenu"));
    lbMenu->setIconSize(QSize(22, 22));
    lbMenu->setFrameShape(QFrame::NoFrame);
    lbMenu->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(lbMenu, 1);
    lbiTV = new QListWidgetItem(Txt::TV, lbMenu);
    // Enabled but not selectable, and marked as a header so clicks on it are ignored.
    lbiTV->setFlags(Qt::ItemIsEnabled);
    lbiTV->setData(HeaderRole, true);
    QFont headerFont = lbMenu->font();
    headerFont.setBold(true);
    headerFont.setPointSizeF(9);
    lbiTV->setFont(headerFont);
    lbiTV->setForeground(Style::Color(Style::TColor::TextDim));
    // The second argument is a TMenuIcon ordinal and the third the page the entry selects.
    lbiAllChannels = AddMenuEntry(Txt::AllChannelsEntry, 0, pgChannels);
    lbiGuide = AddMenuEntry(Txt::GuideEntry, 1, pgGuide);
    lbiMediaview = AddMenuEntry(Txt::ReplayEntry + QLatin1Char(' '), 2, pgMediaview);
    lbiMovies = AddMenuEntry(Txt::MoviesEntry, 8, pgArchive);
    lbiRecordinglist = AddMenuEntry(Txt::RecordingsEntry, 7, pgRecordings);
    // Headers are ignored, saved-search items load their search through the hook before showing
    // the smart page, and any other entry selects the page in its PageRole.
    connect(lbMenu, &QListWidget::itemClicked, this, [this](QListWidgetItem *AItem) {
        if (AItem->data(HeaderRole).toBool())
            return;
        const QVariant smart = AItem->data(SmartIndexRole);
        if (smart.isValid()) {
            // The Load hook is optional; without it the smart page is shown unchanged.
            if (FSmartEPG.Load)
                FSmartEPG.Load(smart.toInt());
            SelectPage(pgSmartEPG);
            return;
        }
        SelectPage(AItem->data(PageRole).toInt());
    });

    auto *layBottom = new QWidget(layMenu);
    layBottom->setObjectName(QStringLiteral("layBottom"));
    layBottom->setFixedHeight(BottomHeight);
    auto *account = new QVBoxLayout(layBottom);
    account->setContentsMargins(16, 6, 8, 8);
    account->setSpacing(1);
    // The value and expiry labels stay empty until Update(uiUser) fills them.
    lblAccount = new QLabel(Txt::Account, layBottom);
    lblAccount->setObjectName(QStringLiteral("lblAccount"));
    lblAccountValue = new QLabel(layBottom);
    lblAccountValue->setObjectName(QStringLiteral("lblAccountValue"));
    lblAccountExpires = new QLabel(layBottom);
    lblAccountExpires->setObjectName(QStringLiteral("lblAccountExpires"));
    account->addWidget(lblAccount);
    account->addWidget(lblAccountValue);
    account->addWidget(lblAccountExpires);
    column->addWidget(layBottom);
    return layMenu;
}

QListWidgetItem *TfrmEPG::AddMenuEntry(const QString &AText, int AIcon, int APage)
{
    // The icon comes from the ordinal; PageRole is read by the click handler and by SelectPage.
    auto *item = new QListWidgetItem(ControlCentreIcon(static_cast<TMenuIcon>(AIcon)), AText, lbMenu);
    item->setData(PageRole, APage);
    item->setSizeHint(QSize(MenuWidth, 36));
    return item;
}

QWidget *TfrmEPG::CreateChannelPage()
{
    // A stack of the list and an empty-state label; ShowEmptyPages picks between them.
    stChannels = new QStackedWidget(tcMain);
    stChannels->setObjectName(QStringLiteral("tiChannels"));
    FChannelModel = new TChannelModel(this);
    lvMain = new QListView(stChannels);
    lvMain->setObjectName(QStringLiteral("lvMain"));
    lvMain->setModel(FChannelModel);
    // The delegate paints everything, including star, logo and button; the model supplies only the
    // rows.
    lvMain->setItemDelegate(new TChannelDelegate(this));
    lvMain->setUniformItemSizes(true);
    // Needed for the hover background in the delegate.
    lvMain->setMouseTracking(true);
    lvMain->setSelectionMode(QAbstractItemView::SingleSelection);
    lvMain->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    lvMain->setFrameShape(QFrame::NoFrame);
    // Drops are accepted on the viewport, and the filter handles press, move and drop for
    // reordering as well as star and button clicks.
    lvMain->viewport()->setAcceptDrops(true);
    lvMain->viewport()->installEventFilter(this);
    connect(lvMain, &QListView::doubleClicked, this, [this](const QModelIndex &AIndex) {
        // New window when Shift was seen by the app filter or is held right now.
        PlayChannelRow(AIndex.row(), FShiftPressed || (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier));
    });
    // Enter plays the current row, Shift+Enter in a new window, as the double click does.
    auto *actPlayRow = new QAction(lvMain);
    actPlayRow->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter),
                              QKeySequence(Qt::SHIFT | Qt::Key_Return), QKeySequence(Qt::SHIFT | Qt::Key_Enter)});
    // Only while the list has focus, so Return in the search box still runs a search.
    actPlayRow->setShortcutContext(Qt::WidgetShortcut);
    lvMain->addAction(actPlayRow);
    connect(actPlayRow, &QAction::triggered, this, [this] {
        // Without a current row Return does nothing.
        if (lvMain->currentIndex().isValid())
            PlayChannelRow(lvMain->currentIndex().row(), QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
    });
    stChannels->addWidget(lvMain);
    // ShowEmptyPages switches this text between the no-channels and no-favorites messages.
    lblChannelsEmpty = new QLabel(Txt::NoChannels, stChannels);
    lblChannelsEmpty->setObjectName(QStringLiteral("lblEmpty"));
    lblChannelsEmpty->setAlignment(Qt::AlignCenter);
    lblChannelsEmpty->setWordWrap(true);
    stChannels->addWidget(lblChannelsEmpty);
    return stChannels;
}

QWidget *TfrmEPG::CreateGuidePage()
{
    auto *page = new QWidget(tcMain);
    page->setObjectName(QStringLiteral("tiEPG"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    tbEPG = new QWidget(page);
    tbEPG->setObjectName(QStringLiteral("tbEPG"));
    tbEPG->setAttribute(Qt::WA_StyledBackground, true);
    auto *bar = new QHBoxLayout(tbEPG);
    bar->setContentsMargins(8, 4, 8, 4);
    btnNow = new QPushButton(Txt::Now, tbEPG);
    // The tag matches JumpToHour's argument: 0 means now, 1 to 4 pick the hour buttons.
    btnNow->setProperty("tag", 0);
    connect(btnNow, &QPushButton::clicked, this, [this] { JumpToHour(0); });
    bar->addWidget(btnNow);
    const char *hours[] = {"8:00", "12:00", "16:00", "20:00"};
    for (int tag = 1; tag <= 4; ++tag) {
        // hours[tag - 1] lines up with Hours[tag] in JumpToHour, e.g. tag 2 labels "12:00" and
        // jumps to hour 12.
        auto *button = new QPushButton(QString::fromLatin1(hours[tag - 1]), tbEPG);
        button->setProperty("tag", tag);
        connect(button, &QPushButton::clicked, this, [this, tag] { JumpToHour(tag); });
        bar->addWidget(button);
        FTimeButtons.push_back(button);
    }
    bar->addStretch(1);
    btnRecord = new QPushButton(Txt::Record, tbEPG);
    btnRecord->setObjectName(QStringLiteral("btnRecord"));
    // Enabled only once FindEPG selects an event that can be recorded.
    btnRecord->setEnabled(false);
    connect(btnRecord, &QPushButton::clicked, this, [this] { Record(); });
    bar->addWidget(btnRecord);
    column->addWidget(tbEPG);

    // A stack of the grid holder and an empty-state label, switched by ShowEmptyPages.
    stGuide = new QStackedWidget(page);
    layTimeline = new QWidget(stGuide);
    layTimeline->setObjectName(QStringLiteral("layTimeline"));
    auto *holder = new QVBoxLayout(layTimeline);
    holder->setContentsMargins(0, 0, 0, 0);
    CreateTimeline(layTimeline);
    holder->addWidget(FTimeline);
    FTimeline->setFocus(Qt::OtherFocusReason);
    stGuide->addWidget(layTimeline);
    lblGuideEmpty = new QLabel(Txt::NoGuide, stGuide);
    lblGuideEmpty->setObjectName(QStringLiteral("lblEmpty"));
    lblGuideEmpty->setAlignment(Qt::AlignCenter);
    lblGuideEmpty->setWordWrap(true);
    stGuide->addWidget(lblGuideEmpty);
    column->addWidget(stGuide, 1);
    return page;
}

void TfrmEPG::CreateTimeline(QWidget *AParent)
{
    // The grid asks for logos lazily through OnGetBitmap while it draws its rows.
    FTimeline = new TTimeline(AParent);
    FTimeline->OnGetBitmap = [this](TTimeline *, TChannelItem *AChannel) { DoTimelineGetBitmap(AChannel); };
    TTimelineSettings &st = FTimeline->Settings();
    st.RowHeight = 120;
    st.CellFont.setPixelSize(30);
    st.CellFont.setBold(true);
    st.DetailFont.setPixelSize(25);
    st.HeaderFont.setPixelSize(25);
    // Widens the grid's leading channel column by half.
    st.LeadingWidth *= 1.5f;
    st.BorderWidth = 4;
    st.HeaderTextColor = st.TitleTextColor = st.ItemTextColor = 0xFFFFFFFF;
    st.HeaderBackgroundColor = 0;
    st.ChannelBackgroundColor = 0;
    st.BackgroundColor = st.BackgroundColorOdd = CellColor;
    st.BorderFrameColor = 0;
    st.HeaderDropShadow = 0;
    st.SelectedBackgroundColor = SelectedColor;
    st.FillSelectedCell = false;
    st.NowTextColor = 0xFF000000;
    st.NowBackgroundColor = 0xFFFFFFFF;
    st.UseNowWidth = 4;
    // The grid fills the %d placeholder itself.
    FTimeline->SetMinutesLeft(Txt::MinutesLeft);
    FTimeline->OnSelected = [this](TTimeline *) { DoOnSelected(); };
    FTimeline->OnDblClick = [this](TTimeline *) { TimelineDblClick(); };
    // A select click plays the selection, in a new window if Shift was held.
    FTimeline->OnSelectClick = [this](TTimeline *, int) { PlayTimelineSelection(FShiftPressed); };
    // Leaving the grid by keyboard sends focus to the search box.
    FTimeline->OnLeaveFocus = [this](TTimeline *) { edSearch->setFocus(Qt::OtherFocusReason); };
}

void TfrmEPG::CreateSmartEPG()
{
    // This header row separates the fixed entries from the saved searches that RebuildSideBar
    // appends after it.
    FSmartEPGHeader = new QListWidgetItem(lbMenu);
    FSmartEPGHeader->setFlags(Qt::ItemIsEnabled);
    FSmartEPGHeader->setData(HeaderRole, true);
    FSmartEPGHeader->setSizeHint(QSize(MenuWidth, 40));
    // The widget with label and add button is drawn in place of the item's text.
    auto *header = new QWidget(lbMenu);
    header->setObjectName(QStringLiteral("SmartEPGHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(10, 5, 8, 5);
    auto *label = new QLabel(Txt::SmartHeader, header);
    label->setObjectName(QStringLiteral("lblSmartEPGHeader"));
    row->addWidget(label, 1);
    btnAddSmartEPG = new QToolButton(header);
    btnAddSmartEPG->setObjectName(QStringLiteral("btnAddSmartEPG"));
    btnAddSmartEPG->setIcon(ControlCentreIcon(TMenuIcon::Plus));
    btnAddSmartEPG->setFixedSize(26, 26);
    btnAddSmartEPG->setAutoRaise(true);
    connect(btnAddSmartEPG, &QToolButton::clicked, this, [this] {
        // Without an Add hook the button does nothing.
        if (!FSmartEPG.Add)
            return;
        const int count = FSmartEPG.Count ? FSmartEPG.Count() : 0;
        // The name is the criterion text plus count + 1, e.g. with two saved searches the new one
        // gets number 3.
        FSmartEPG.Add(Txt::NewSearch + QString::number(count + 1));
    });
    row->addWidget(btnAddSmartEPG);
    lbMenu->setItemWidget(FSmartEPGHeader, header);
    // Passing true also selects the channel page, which runs PageChanged a second time during
    // construction.
    RebuildSideBar(true);
}

void TfrmEPG::RebuildSideBar(bool ADeleted)
{
    // Updates are paused so the list repaints once rather than once per item.
    lbMenu->setUpdatesEnabled(false);
    const int header = lbMenu->row(FSmartEPGHeader);
    // Removes everything below the header. Example: header at row 6 and 9 items: row 7 is taken
    // twice, leaving 7 items.
    while (lbMenu->count() > header + 1)
        delete lbMenu->takeItem(header + 1);
    // A missing Count hook means no saved searches.
    const int count = FSmartEPG.Count ? FSmartEPG.Count() : 0;
    for (int i = 0; i < count; ++i) {
        auto *item = new QListWidgetItem(ControlCentreIcon(TMenuIcon::Search),
                                         FSmartEPG.Title ? FSmartEPG.Title(i) : QString(), lbMenu);
        // The item's position is the hook index passed to Load; SelectPage skips it because
        // SmartIndexRole is set.
        item->setData(SmartIndexRole, i);
        item->setData(PageRole, int(pgSmartEPG));
        item->setSizeHint(QSize(MenuWidth, 30));
    }
    lbMenu->setUpdatesEnabled(true);
    // After a deletion the shown search may be gone, so the channel page is selected.
    if (ADeleted)
        SelectPage(pgChannels);
}

void TfrmEPG::SetSmartEPG(const TSmartEPGHooks &AHooks)
{
    // Replaces all hooks and rebuilds the entries without changing the page.
    FSmartEPG = AHooks;
    RebuildSideBar(false);
}

void TfrmEPG::SetPage(int AIndex, QWidget *AWidget, const TPageHooks &AHooks)
{
    // Only the pluggable page indexes and a real widget are accepted; anything else is ignored.
    if (AIndex < pgMediaview || AIndex > pgSmartEPG || !AWidget)
        return;
    const bool current = tcMain->currentIndex() == AIndex;
    QWidget *old = tcMain->widget(AIndex);
    // insertWidget pushes the old widget one index up, and removing it restores the index order;
    // signals stay blocked so neither step runs PageChanged.
    tcMain->blockSignals(true);
    tcMain->insertWidget(AIndex, AWidget);
    tcMain->removeWidget(old);
    // If the replaced page was on screen, the new widget at the same index is shown instead.
    if (current)
        tcMain->setCurrentIndex(AIndex);
    tcMain->blockSignals(false);
    // The old widget is deleted only after it has left the stack.
    delete old;
    // Stored after the swap; OnEnter is not called for a page that is current at the time of the
    // swap.
    FPageHooks[static_cast<size_t>(AIndex)] = AHooks;
}

void TfrmEPG::SetFindPortalAddress(std::function<QString(const TBaseChannel &)> ALookup)
{
    // Used per row by FillChannels, so it takes effect at the next rebuild of the rows.
    FFindPortalAddress = std::move(ALookup);
}

void TfrmEPG::UpdateTranslation()
{
    // Resets every fixed text from Txt and sets the accessible names; showEvent calls it once when
    // the form is a window of its own.
    lbiTV->setText(Txt::TV);
    lbiAllChannels->setText(Txt::AllChannelsEntry);
    lbiGuide->setText(Txt::GuideEntry);
    lbiMediaview->setText(Txt::ReplayEntry);
    lbiMovies->setText(Txt::MoviesEntry);
    lbiRecordinglist->setText(Txt::RecordingsEntry);
    edSearch->setPlaceholderText(Txt::Search);
    btnRecord->setText(Txt::Record);
    btnNow->setText(Txt::Now);
    lblAccount->setText(Txt::Account);
    // Names for screen readers; the search box's placeholder is not announced once text is typed.
    lbMenu->setAccessibleName(QStringLiteral("Bereiche"));
    edSearch->setAccessibleName(QStringLiteral("Suchen"));
    lvMain->setAccessibleName(QStringLiteral("Senderliste"));
    FTimeline->setAccessibleName(QStringLiteral("Programmführer"));
    btnRecord->setAccessibleName(QStringLiteral("Gewählte Sendung aufzeichnen"));
    btnNow->setAccessibleName(QStringLiteral("Zur aktuellen Uhrzeit"));
    for (QPushButton *button : FTimeButtons)
        button->setAccessibleName(QStringLiteral("Zu %1 Uhr springen").arg(button->text()));
    btnAddSmartEPG->setAccessibleName(QStringLiteral("Smart-EPG-Suche hinzufügen"));
}

// ------------------------------------------------------------ pages

void TfrmEPG::SelectPage(int AIndex)
{
    // Out-of-range pages are ignored.
    if (AIndex < 0 || AIndex >= tcMain->count())
        return;
    // Choosing the page already shown still runs PageChanged, so the page is refreshed.
    if (tcMain->currentIndex() == AIndex)
        PageChanged();
    else
        tcMain->setCurrentIndex(AIndex);   // runs PageChanged
    // Highlights the first plain page entry for the page; headers and saved-search items are
    // skipped.
    for (int i = 0; i < lbMenu->count(); ++i) {
        QListWidgetItem *item = lbMenu->item(i);
        if (!item->data(HeaderRole).toBool() && !item->data(SmartIndexRole).isValid() &&
            item->data(PageRole).toInt() == AIndex) {
            lbMenu->setCurrentItem(item);
            break;
        }
    }
}

int TfrmEPG::PageIndex() const
{
    return tcMain->currentIndex();
}

QString TfrmEPG::PageTitle() const
{
    return lblPage->text();
}

void TfrmEPG::PageChanged()
{
    UpdatePageTitle();
    // The search box is cleared on every page change, so a search always starts within the new
    // page.
    edSearch->clear();
    switch (tcMain->currentIndex()) {
    case pgChannels:
        // false: rows are reused unless they are stale or the model is empty.
        FillChannels(false);
        break;
    case pgGuide:
        // The guide is rebuilt each time its page is entered.
        FillTimeline();
        break;
    default: {
        const int index = tcMain->currentIndex();
        // Pluggable pages get their OnEnter hook when one is set.
        if (index >= 0 && index < static_cast<int>(FPageHooks.size()) && FPageHooks[static_cast<size_t>(index)].OnEnter)
            FPageHooks[static_cast<size_t>(index)].OnEnter();
    }
    }
}

bool TfrmEPG::FavoritesMode() const
{
    // The favorites mode is held by the host, not by this form.
    return FHost->ShowFavorites();
}

void TfrmEPG::UpdatePageTitle()
{
    // Switching to favorites is offered only when at least one favorite exists.
    actFavorites->setEnabled(Favorites().Count() > 0);
    const int index = tcMain->currentIndex();
    if (index == pgChannels)
        lblPage->setText(FavoritesMode() ? actFavorites->text() : actAllchannels->text());
    else if (index < 0)
        lblPage->clear();
    else
        lblPage->setText(index < static_cast<int>(FPageTexts.size()) ? FPageTexts[static_cast<size_t>(index)] : QString());
}

void TfrmEPG::ShowEmptyPages()
{
    // Chooses the empty-state text by mode, then shows the list or the label depending on whether
    // rows exist.
    lblChannelsEmpty->setText(FavoritesMode() ? Txt::NoFavorites : Txt::NoChannels);
    stChannels->setCurrentWidget(FChannelModel->Count() > 0 ? static_cast<QWidget *>(lvMain) : lblChannelsEmpty);
    // The grid's Count counts only channels that have events, so a line-up without EPG shows the
    // empty label.
    stGuide->setCurrentWidget(FTimeline->Count() > 0 ? layTimeline : static_cast<QWidget *>(lblGuideEmpty));
}

// ------------------------------------------------------------ channel page

void TfrmEPG::FillChannels(bool AForce)
{
    const TChannelList &channels = ChannelList();
    // The first non-empty channel list takes back the constructor's spinner.
    if (channels.Count() > 0)
        ShowSpinner(false);
    // Rebuilt when forced, marked stale, or still empty, so an empty model is retried each time
    // the page is entered.
    if (AForce || FChannelRowsStale || FChannelModel->Count() == 0) {
        FChannelRowsStale = false;
        std::vector<TChannelRow> rows;
        // Each row copies id, name and logo sources; ChannelIndex is the list position at build
        // time.
        auto addRow = [&](int AIndex) {
            const TBaseChannel *channel = channels.Item(AIndex);
            TChannelRow row;
            row.ChannelIndex = AIndex;
            row.Id = channel->ID();
            row.Name = channel->Name();
            row.Logo = channel->Logo();
            row.LogoOnline = channel->LogoOnline();
            if (FFindPortalAddress)
                row.MediaView = FFindPortalAddress(*channel);
            rows.push_back(std::move(row));
        };
        // Favorites mode keeps the favorites' order and skips ids that are not in the current
        // line-up.
        if (FavoritesMode()) {
            for (int64_t id : Favorites().Items()) {
                const int index = channels.IndexOf(id);
                if (index >= 0)
                    addRow(index);
            }
        } else {
            rows.reserve(static_cast<size_t>(channels.Count()));
            for (int i = 0; i < channels.Count(); ++i)
                addRow(i);
        }
        FChannelModel->SetRows(std::move(rows));
    }
    ShowEmptyPages();
}

QImage TfrmEPG::ChannelLogo(const TChannelRow &ARow)
{
    // The cache is keyed by channel id.
    if (const QImage *cached = FLogoCache.object(ARow.Id))
        return *cached;
    // Failed ids get no new request from here, and pending ids are not requested again on every
    // repaint.
    if (FLogoFailed.contains(ARow.Id) || FLogoPending.contains(ARow.Id))
        return QImage();
    FLogoPending.insert(ARow.Id);
    const int64_t id = ARow.Id;
    FHost->LoadLogo(ARow.Logo, ARow.LogoOnline, this, [this, id](const QImage &AImage) {
        // Cleared first so that a later repaint can ask again only if the id is neither cached nor
        // failed.
        FLogoPending.remove(id);
        if (AImage.isNull()) {
            FLogoFailed.insert(id);
            return;
        }
        // Kept at twice the drawn size: sharp on high-density screens, small in memory.
        FLogoCache.insert(id, new QImage(AImage.scaled(80, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        // The whole viewport is repainted because the form does not track which rows show this id.
        lvMain->viewport()->update();
    });
    // The cache is read again because an archive answer can arrive during LoadLogo itself.
    const QImage *cached = FLogoCache.object(ARow.Id);
    return cached ? *cached : QImage();
}

// APos is in row coordinates, with the row's top-left corner at (0,0).
void TfrmEPG::ClickChannelRow(int ARow, const QPoint &APos)
{
    const TChannelRow *row = FChannelModel->Row(ARow);
    if (!row)
        return;
    if (ChannelRowGeometry::InStar(APos)) {
        // Star clicks do nothing in favorites mode, where no star is drawn.
        if (FavoritesMode())
            return;
        // Toggles: when Remove finds nothing to remove, the id is added.
        if (!Favorites().Remove(row->Id))
            Favorites().Add(row->Id);
        // Saved to the data folder after each toggle.
        Favorites().SaveToFile(GetDataFolder() + QStringLiteral("favorites.xml"));
        // Refreshes the title because the favorites action depends on the favorites count.
        UpdatePageTitle();
        lvMain->viewport()->update(lvMain->visualRect(FChannelModel->index(ARow)));
        return;
    }
    // The row is rebuilt at the origin with the viewport's width so that ButtonRect lines up with
    // the row-relative APos.
    const QRect rowRect(0, 0, lvMain->viewport()->width(), ChannelRowHeight);
    if (!row->MediaView.isEmpty() && ChannelRowGeometry::ButtonRect(rowRect).contains(APos))
        FHost->OpenMediaView(row->MediaView, false);
}

void TfrmEPG::PlayChannelRow(int ARow, bool AForceNew)
{
    const TChannelRow *row = FChannelModel->Row(ARow);
    if (!row)
        return;
    // By id: the line-up may have changed since the rows were built.
    const int index = ChannelList().IndexOf(row->Id);
    if (index >= 0)
        FHost->LoadChannel(index, AForceNew);
}

bool TfrmEPG::DropChannel(int ASource, int ATarget)
{
    // Ends drag tracking whatever the outcome.
    FMouseY = -1;
    // Both rows must exist in the current model and differ; otherwise nothing moves.
    if (ASource < 0 || ATarget < 0 || ASource == ATarget || ASource >= FChannelModel->Count() ||
        ATarget >= FChannelModel->Count())
        return false;
    // FillChannels(true) resets the model, so the scroll position is saved and put back.
    const int scroll = lvMain->verticalScrollBar()->value();
    FHost->MoveChannel(ASource, ATarget);
    FillChannels(true);
    lvMain->verticalScrollBar()->setValue(scroll);
    // The moved channel ends up at the target row and is selected there.
    lvMain->setCurrentIndex(FChannelModel->index(ATarget));
    return true;
}

void TfrmEPG::StartChannelDrag()
{
    const QModelIndex current = lvMain->currentIndex();
    if (!current.isValid())
        return;
    try {
        const QRect rect = lvMain->visualRect(current);
        QPixmap image(rect.size());
        image.fill(Qt::transparent);
        // Renders only this row's region into the pixmap, used as the drag image.
        lvMain->viewport()->render(&image, QPoint(), QRegion(rect));
        auto *mime = new QMimeData;
        // The payload is the source row; the Drop case reads it back.
        mime->setData(QString::fromLatin1(ChannelMime), QByteArray::number(current.row()));
        auto *drag = new QDrag(lvMain->viewport());
        drag->setMimeData(mime);
        drag->setPixmap(image);
        drag->setHotSpot(QPoint(image.width() / 2, image.height() / 2));
        // Cleared before exec, which blocks until the drop, so a release the filter never sees
        // cannot leave a drag pending.
        FMouseY = -1;
        drag->exec(Qt::MoveAction);
    } catch (...) {
        // A drag that cannot start leaves the list as it is.
    }
}

bool TfrmEPG::HandleChannelViewEvent(QEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(AEvent);
        // Only a left press records a start position; -1 disables drag detection.
        FMouseY = mouse->button() == Qt::LeftButton ? static_cast<float>(mouse->position().y()) : -1;
        const QModelIndex index = lvMain->indexAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && index.isValid()) {
            lvMain->setCurrentIndex(index);
            const QRect rect = lvMain->visualRect(index);
            // The position is made relative to the row for ClickChannelRow's hit tests.
            ClickChannelRow(index.row(), mouse->position().toPoint() - rect.topLeft());
        }
        // Not consumed, so the list still selects and detects double clicks.
        return false;
    }
    case QEvent::MouseButtonRelease:
        FMouseY = -1;
        return false;
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(AEvent);
        // Example: a press at y 100 starts a drag on a move to y 121 but not at 120; the move is
        // then consumed.
        if (FMouseY >= 0 && (mouse->buttons() & Qt::LeftButton) &&
            std::abs(mouse->position().y() - FMouseY) > DragThreshold) {
            StartChannelDrag();
            return true;
        }
        return false;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(AEvent);
        // Only drags in the private format are accepted as moves.
        if (drag->mimeData()->hasFormat(QString::fromLatin1(ChannelMime))) {
            drag->setDropAction(Qt::MoveAction);
            drag->accept();
            return true;
        }
        return false;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(AEvent);
        if (!drop->mimeData()->hasFormat(QString::fromLatin1(ChannelMime)))
            return false;
        bool ok = false;
        // An unparsable payload becomes -1 and a drop outside any row gives target -1; DropChannel
        // rejects both.
        const int source = drop->mimeData()->data(QString::fromLatin1(ChannelMime)).toInt(&ok);
        const QModelIndex target = lvMain->indexAt(drop->position().toPoint());
        DropChannel(ok ? source : -1, target.isValid() ? target.row() : -1);
        drop->setDropAction(Qt::MoveAction);
        drop->accept();
        return true;
    }
    default:
        return false;
    }
}

void TfrmEPG::FindChannel(const QString &AText)
{
    const int count = FChannelModel->Count();
    // Nothing happens for an empty list or empty text.
    if (count == 0 || AText.isEmpty())
        return;
    const QString text = AText.toLower();
    // The search starts after the selected row and wraps. Example: 5 rows with row 3 selected
    // checks 4, 0, 1, 2, 3; with no selection it checks 0 to 4. Matching ignores case through
    // toLower.
    const int selected = lvMain->currentIndex().isValid() ? lvMain->currentIndex().row() : -1;
    for (int step = 1; step <= count; ++step) {
        const int row = (selected + step) % count;
        if (FChannelModel->Row(row)->Name.toLower().contains(text)) {
            const QModelIndex index = FChannelModel->index(row);
            lvMain->setCurrentIndex(index);
            lvMain->scrollTo(index);
            return;
        }
    }
}

// ------------------------------------------------------------ guide page

void TfrmEPG::FillTimeline()
{
    // A rebuild drops the search selection, so Record is disabled until the next hit.
    FSelectedEPG.reset();
    btnRecord->setEnabled(false);
    // Bumping the fill counter makes logo answers for the previous grid be ignored.
    ++FTimelineFill;
    // Cleared so the new grid's rows can request their logos again.
    FTimelineLogoPending.clear();
    const TChannelList &channels = ChannelList();
    // The window runs from today's midnight to GuideDays days later.
    const TDateTime from = DateOf(Now());
    const TDateTime to = from + GuideDays;
    std::vector<int64_t> ids;
    ids.reserve(static_cast<size_t>(channels.Count()));
    for (int i = 0; i < channels.Count(); ++i)
        ids.push_back(channels.Item(i)->ID());
    // One copy of the whole window under one store lock; the grid never
    // touches the store again while it paints.
    const std::vector<TEPGItems> guide = EPGBuffer()->Snapshot(ids, from, to);

    FTimeline->BeginUpdate();
    FTimeline->Clear();
    for (int i = 0; i < channels.Count(); ++i) {
        // guide[i] matches channel i because the snapshot was requested with ids in list order.
        const TEPGItems &events = guide[static_cast<size_t>(i)];
        // Channels without events get no row, so grid rows and list positions differ; ChannelNr
        // keeps the list position.
        if (events.empty())
            continue;
        const TBaseChannel *channel = channels.Item(i);
        TChannelItem *row = FTimeline->Add();
        row->Name = channel->Name();
        row->Logo = channel->Logo();
        row->LogoOnline = channel->LogoOnline();
        row->ChannelNr = i;
        for (const TEPGItem &event : events) {
            TTimelineItem *cell = row->Add();
            cell->Data = event;
            cell->Title = event.Title;
            cell->Event = event.Event;
            cell->StartTime = event.Time;
            cell->EndTime = event.EndTime();
        }
        // Orders the row's cells after adding them.
        row->Sort();
    }
    FTimeline->EndUpdate();
    // The grid opens at the current step with the first channel's running
    // programme under the keyboard.
    FTimeline->JumpTo(Now());
    ShowEmptyPages();
}

void TfrmEPG::JumpToHour(int ATag)
{
    // Tags 1 to 4 jump to that hour on the grid's start date, e.g. tag 3 gives the start date plus
    // 16 hours; any other tag jumps to now.
    static const int Hours[] = {0, 8, 12, 16, 20};
    if (ATag >= 1 && ATag <= 4)
        FTimeline->JumpTo(DateOf(FTimeline->StartTime()) + Hours[ATag] * OneHour);
    else
        FTimeline->JumpTo(Now());
}

void TfrmEPG::DoOnSelected()
{
    const TTimelineItem *selected = FTimeline->Selected();
    if (!selected || !selected->Data.IsValid())
        return;
    TEPGItem event = selected->Data;
    // An event that cannot be recorded is replaced by a recordable copy when one exists; the
    // preview gets whichever results.
    if (!event.CanRecord())
        FindRecordableEvent(event);
    FHost->ShowPreview(event, QCursor::pos());
}

void TfrmEPG::FindRecordableEvent(TEPGItem &AContent)
{
    // Only valid events that cannot be recorded are searched for.
    if (!AContent.IsValid() || AContent.CanRecord())
        return;
    // The store's events are read under its lock and only copies leave it.
    TEPGLocker lock;
    const TEPGClass *original = EPGBuffer()->FindByEventID(AContent.ChannelID, AContent.EventID);
    if (!original)
        return;
    const QString gnId = original->GnID();
    const QString extRef = original->ExtRef();
    if (gnId.isEmpty() && extRef.isEmpty())
        return;   // nothing identifies the programme elsewhere
    // The search covers the event's own start and end time.
    TEPGSearchRec search;
    search.ChannelID = 0;
    search.StartTime = AContent.Time;
    search.EndTime = AContent.EndTime();
    // Matches on GnID when both events have one; otherwise it compares ExtRef, which must be
    // non-empty on this event.
    search.Filter = [&](TEPGClass *AEvent, void *) {
        const QString otherGn = AEvent->GnID();
        if (!gnId.isEmpty() && !otherGn.isEmpty())
            return otherGn == gnId;
        return !extRef.isEmpty() && AEvent->ExtRef() == extRef;
    };
    TEPGList hits;
    EPGBuffer()->Search(search, hits);
    // Sorted by start time, then EPG channel id, so the earliest recordable match wins in a fixed
    // order.
    std::stable_sort(hits.begin(), hits.end(), [](const TEPGClass *A, const TEPGClass *B) {
        if (A->Time() != B->Time())
            return A->Time() < B->Time();
        return A->EPGChannelID() < B->EPGChannelID();
    });
    for (const TEPGClass *hit : hits)
        if (hit->CanRecord()) {
            // Only a copy of the store's event leaves the lock.
            AContent = TEPGBuffer::ItemOf(*hit);
            return;
        }
}

void TfrmEPG::FindEPG(const QString &AText)
{
    // Empty text does nothing.
    if (AText.isEmpty())
        return;
    const QString text = AText.toLower();
    const TTimelineItem *previous = nullptr;
    // Finds the grid cell of the last hit: the row whose first cell has the same channel, scanning
    // from the first cell ending after that start until the starts pass it.
    if (FSelectedEPG) {
        for (int r = 0; r < FTimeline->Count() && !previous; ++r) {
            const TChannelItem *row = FTimeline->GetChannelItem(r);
            if (row->Count() == 0 || row->GetItem(0)->Data.ChannelID != FSelectedEPG->ChannelID)
                continue;
            for (int k = row->FirstEndingAfter(FSelectedEPG->Time); k < row->Count(); ++k) {
                const TTimelineItem *cell = row->GetItem(k);
                if (cell->StartTime > FSelectedEPG->Time)
                    break;
                if (SameEvent(cell->Data, *FSelectedEPG)) {
                    previous = cell;
                    break;
                }
            }
        }
    }
    // Built once and reused for every row.
    const QStringMatcher matcher(text);
    // Each row gives its first usable match, and the earliest start over all rows wins, ties going
    // to the earlier row.
    auto search = [&](bool AAfterPrevious) -> TTimelineItem * {
        TTimelineItem *best = nullptr;
        for (int r = 0; r < FTimeline->Count(); ++r) {
            const TChannelItem *row = FTimeline->GetChannelItem(r);
            int k = 0;
            if (AAfterPrevious && previous)
                k = row->FirstEndingAfter(previous->StartTime);
            while ((k = row->FindText(matcher, k)) >= 0) {
                TTimelineItem *cell = row->GetItem(k);
                // Equal starts go to the earlier row, so a later row must start earlier.
                if (best && cell->StartTime >= best->StartTime)
                    break;
                // Skips the last hit itself and, on the pass after it, any cell that starts no
                // later than it.
                if (cell == previous || (AAfterPrevious && previous && cell->StartTime <= previous->StartTime)) {
                    ++k;
                    continue;
                }
                best = cell;
                break;
            }
        }
        return best;
    };
    // First pass after the last hit, second pass from the beginning. Example: with matches at
    // 09:00 on C, 10:00 on A (last hit) and 12:00 on B, the first pass finds B; searching again
    // from B finds nothing later, so the second pass returns C.
    TTimelineItem *hit = search(true);
    if (!hit && previous)
        hit = search(false);
    if (!hit)
        return;
    // Kept as a copy so it remains valid after the grid is refilled.
    FSelectedEPG = hit->Data;
    btnRecord->setEnabled(hit->Data.CanRecord());
    FTimeline->SetSelected(hit);
}

void TfrmEPG::Record()
{
    if (!FSelectedEPG)
        return;
    // The recording is identified by channel and start time; failure is reported through the host.
    if (!FHost->AddRecording(FSelectedEPG->ChannelID, FSelectedEPG->Time)) {
        FHost->Notify(Txt::RecordFailed);
        return;
    }
    FHost->Notify(Txt::RecordDone.arg(FSelectedEPG->Title));
}

void TfrmEPG::TimelineDblClick()
{
    // A double click plays in the same window whatever the Shift state; only the select click
    // honours Shift.
    PlayTimelineSelection(false);
}

void TfrmEPG::PlayTimelineSelection(bool AForceNew)
{
    const TTimelineItem *selected = FTimeline->Selected();
    if (!selected || !selected->Data.IsValid())
        return;
    // Looked up by channel id, since grid rows do not match list positions.
    const int index = ChannelList().IndexOf(selected->Data.ChannelID);
    if (index >= 0)
        FHost->LoadChannel(index, AForceNew);
}

void TfrmEPG::DoTimelineGetBitmap(TChannelItem *AChannel)
{
    // Nothing without a host logo archive, or when the row already has its bitmap.
    if (!FHost->Logos() || !AChannel->Bitmap.isNull())
        return;
    if (AChannel->Logo.isEmpty() && AChannel->LogoOnline.isEmpty())
        return;
    const int channelNr = AChannel->ChannelNr;
    // One request per channel per fill; the grid may ask again while painting.
    if (FTimelineLogoPending.contains(channelNr))
        return;
    FTimelineLogoPending.insert(channelNr);
    // Captured so an answer arriving after a refill can be recognised and dropped.
    const int fill = FTimelineFill;
    FHost->LoadLogo(AChannel->Logo, AChannel->LogoOnline, this, [this, fill, channelNr](const QImage &AImage) {
        if (fill != FTimelineFill)
            return;   // the grid was filled again meanwhile
        FTimelineLogoPending.remove(channelNr);
        for (int i = 0; i < FTimeline->Count(); ++i) {
            TChannelItem *row = FTimeline->GetChannelItem(i);
            if (row->ChannelNr != channelNr)
                continue;
            // On failure the sources are cleared, so this row makes no further requests within the
            // current fill.
            if (AImage.isNull()) {
                row->Logo.clear();
                row->LogoOnline.clear();
                row->Bitmap = QImage();
            } else {
                row->Bitmap = AImage;
                // Drawn later; a synchronous archive answer arrives inside the render.
                QMetaObject::invokeMethod(this, [this] { FTimeline->RenderGrid(); FTimeline->viewport()->update(); },
                                          Qt::QueuedConnection);
            }
            // A channel has at most one row, so the search stops at the first match.
            break;
        }
    });
}

// ------------------------------------------------------------ search, update, spinner

void TfrmEPG::FindText(const QString &AText)
{
    // Channel and guide pages search themselves; other pages get their OnSearch hook when set.
    switch (tcMain->currentIndex()) {
    case pgChannels:
        FindChannel(AText);
        break;
    case pgGuide:
        FindEPG(AText);
        break;
    default: {
        const int index = tcMain->currentIndex();
        if (index >= 0 && index < static_cast<int>(FPageHooks.size()) && FPageHooks[static_cast<size_t>(index)].OnSearch)
            FPageHooks[static_cast<size_t>(index)].OnSearch(AText);
    }
    }
}

void TfrmEPG::Update(TUpdateInformation AInfo)
{
    switch (AInfo) {
    case TUpdateInformation::uiUser: {
        lblAccountValue->setText(FHost->AccountUserName());
        const QString expires = FHost->AccountExpires();
        // The expiry line stays empty when the host reports no date.
        lblAccountExpires->setText(expires.isEmpty() ? QString() : Txt::ValidUntil + expires);
        // The replay entry follows the account's replay right.
        lbiMediaview->setHidden(!FHost->HasReplay());
        break;
    }
    case TUpdateInformation::uiLogout:
        lblAccountValue->clear();
        lblAccountExpires->clear();
        break;
    case TUpdateInformation::uiChannels:
        // Channels arriving take back one spinner show.
        ShowSpinner(false);
        // Rebuilt now if visible, otherwise marked stale for the next entry to the page.
        if (PageIndex() == pgChannels)
            FillChannels(true);
        else
            FChannelRowsStale = true;
        // The guide is filled here only if it is showing and still empty; otherwise the next page
        // entry refills it.
        if (PageIndex() == pgGuide && FTimeline->Count() == 0)
            FillTimeline();
        break;
    case TUpdateInformation::uiFavorites:
        ShowSpinner(false);
        // The title is updated too, since the favorites action may have been enabled or disabled.
        if (PageIndex() == pgChannels) {
            FillChannels(true);
            UpdatePageTitle();
        } else {
            FChannelRowsStale = true;
        }
        break;
    }
}

void TfrmEPG::ShowSpinner(bool AShow)
{
    // Created on the first show; a hide before then is a no-op.
    if (AShow && !FGifImage) {
        FGifImage = new TGIFImage(layDisplay);
        FGifImage->setObjectName(QStringLiteral("FGifImage"));
        FGifImage->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        FGifImage->resize(SpinnerSize, SpinnerSize);
        FGifImage->LoadFromFile(QStringLiteral(":/pictures/spinner.gif"));
        FGifImage->hide();
    }
    if (!FGifImage)
        return;
    if (AShow) {
        // Shows are counted and each needs a matching hide. Example: two shows and one hide leave
        // it visible.
        ++FSpinnerCount;
        PlaceSpinner();
        FGifImage->show();
        FGifImage->raise();
        FGifImage->Play();
        return;
    }
    // The count stops at zero, so extra hides do no harm.
    FSpinnerCount = std::max(0, FSpinnerCount - 1);
    if (FSpinnerCount > 0)
        return;
    FGifImage->hide();
    FGifImage->Stop();
}

bool TfrmEPG::SpinnerVisible() const
{
    return FGifImage && !FGifImage->isHidden();
}

void TfrmEPG::PlaceSpinner()
{
    // Centred in layDisplay; also called on resize so it stays centred.
    if (FGifImage)
        FGifImage->move((layDisplay->width() - SpinnerSize) / 2, (layDisplay->height() - SpinnerSize) / 2);
}

void TfrmEPG::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    PlaceSpinner();
}

void TfrmEPG::showEvent(QShowEvent *AEvent)
{
    QWidget::showEvent(AEvent);
    // Shown as a window of its own the texts are set once; hosted inside the
    // main window the initial texts stay.
    if (!FTranslated && isWindow()) {
        // Set first, so a later show does not reset the texts again.
        FTranslated = true;
        UpdateTranslation();
    }
}

bool TfrmEPG::HandleTitleEvent(QEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress:
        // Only on the channel page does a click toggle favorites mode, and the click is consumed
        // there.
        if (PageIndex() == pgChannels) {
            FHost->SetShowFavorites(!FHost->ShowFavorites());
            return true;
        }
        return false;
    case QEvent::Enter:
        // The underline and hand cursor appear only when there are favorites to switch to.
        if (PageIndex() == pgChannels && Favorites().Count() > 0) {
            QFont font = lblPage->font();
            font.setUnderline(true);
            lblPage->setFont(font);
            lblPage->setCursor(Qt::PointingHandCursor);
        }
        return false;
    case QEvent::Leave: {
        // Leave always clears the cue, whichever page is shown.
        QFont font = lblPage->font();
        font.setUnderline(false);
        lblPage->setFont(font);
        lblPage->unsetCursor();
        return false;
    }
    default:
        return false;
    }
}

bool TfrmEPG::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    const QEvent::Type type = AEvent->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        // Shift held with any key on this window opens the next video in a window of its own.
        auto *widget = qobject_cast<QWidget *>(AWatched);
        // Only widgets inside this form update the Shift state.
        if (widget && (widget == this || isAncestorOf(widget))) {
            if (type == QEvent::KeyPress)
                FShiftPressed = static_cast<QKeyEvent *>(AEvent)->modifiers() & Qt::ShiftModifier;
            else
                FShiftPressed = false;
        }
    }
    // The channel view's result is returned as is, so drag and drop events it consumes stop there.
    if (AWatched == lvMain->viewport())
        return HandleChannelViewEvent(AEvent);
    if (AWatched == lblPage)
        return HandleTitleEvent(AEvent);
    // The property is set on focus changes and the style is unpolished and repolished so that
    // style sheet rules keyed on the property take effect.
    if (AWatched == edSearch && (type == QEvent::FocusIn || type == QEvent::FocusOut)) {
        rectSearch->setProperty("focused", type == QEvent::FocusIn);
        rectSearch->style()->unpolish(rectSearch);
        rectSearch->style()->polish(rectSearch);
    }
    return QWidget::eventFilter(AWatched, AEvent);
}
