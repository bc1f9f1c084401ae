/*
 * A widget that shows the account state, a summary line of channels and guide, and the numbered
 * channel list, all from values the caller pushes in. ShowChannels and ShowGuide store their
 * counts in FChannels, FEvents and FUpdating, and each change ends in UpdateSummary, which
 * rebuilds the line from all three. A double click either hands the row to a connected listener
 * through ChannelActivated or, when none is connected, plays it through the static OpenChannel.
 * OpenChannel reuses the first visible video window or creates one.
 */
#include "app/ChannelOverview.h"

#include "core/Settings.h"
#include "data/ChannelList.h"
#include "playback/VideoForm.h"

#include <QApplication>
#include <QMetaMethod>

#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QString Thousands(int AValue)
{
    // Always formats with the German locale, so 1234 becomes "1.234" whatever the system locale
    // is.
    return QLocale(QLocale::German, QLocale::Germany).toString(AValue);
}

} // namespace

TChannelOverview::TChannelOverview(QWidget *AParent)
    : QWidget(AParent)
{
    setObjectName(QStringLiteral("ChannelOverview"));
    // Lets the style sheet paint the background of this plain QWidget, which it would otherwise
    // skip.
    setAttribute(Qt::WA_StyledBackground);

    lblTitle = new QLabel(QStringLiteral("Lumaro Max"), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblStatus = new QLabel(this);
    // Plain text keeps a user name or notice that contains markup from being rendered as rich
    // text.
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblNotice = new QLabel(this);
    lblNotice->setTextFormat(Qt::PlainText);
    lblNotice->setObjectName(QStringLiteral("lblNotice"));
    lblNotice->setWordWrap(true);
    lblNotice->hide();
    lblSummary = new QLabel(this);
    lblSummary->setTextFormat(Qt::PlainText);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lvChannels = new QListWidget(this);
    lvChannels->setObjectName(QStringLiteral("lvChannels"));
    lvChannels->setAlternatingRowColors(true);
    lvChannels->setUniformItemSizes(true);
    lvChannels->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(lvChannels, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *AItem) {
        // The choice between the signal and OpenChannel is made on each click with
        // isSignalConnected, so a listener connected later takes over.
        const int row = lvChannels->row(AItem);
        // A controller that listens plays the channel itself.
        if (isSignalConnected(QMetaMethod::fromSignal(&TChannelOverview::ChannelActivated)))
            emit ChannelActivated(row);
        else
            OpenChannel(window(), row);
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 20, 28, 24);
    layout->setSpacing(6);
    layout->addWidget(lblTitle);
    layout->addWidget(lblStatus);
    layout->addWidget(lblNotice);
    layout->addSpacing(4);
    layout->addWidget(lblSummary);
    layout->addWidget(lvChannels, 1);

    // Starts signed out, with no notice and a summary of zeros.
    ShowAccount(QString(), false, QString());
    UpdateSummary();
}

void TChannelOverview::ShowAccount(const QString &AUserName, bool ALoggedIn, const QString &ANotice)
{
    lblStatus->setText(ALoggedIn ? QStringLiteral("Angemeldet als %1").arg(AUserName)
                                 : QStringLiteral("Nicht angemeldet"));
    // The style sheet picks the colour from the property; it is read again only
    // when the style is re-applied.
    lblStatus->setProperty("loggedIn", ALoggedIn);
    lblStatus->style()->unpolish(lblStatus);
    lblStatus->style()->polish(lblStatus);
    lblNotice->setText(ANotice);
    lblNotice->setVisible(!ANotice.isEmpty());
}

void TChannelOverview::ShowChannels(const TChannelList &AChannels)
{
    // Updates are off while the list is refilled, so the widget repaints once instead of once per
    // item.
    lvChannels->setUpdatesEnabled(false);
    lvChannels->clear();
    // Width is the digit count of the highest position. With 267 channels it is 3, so position 5
    // becomes two figure spaces followed by "5".
    const int width = QString::number(AChannels.Count()).size();
    for (int i = 0; i < AChannels.Count(); ++i) {
        const TBaseChannel *channel = AChannels[i];
        // Figures keep their column: the position is padded with figure spaces.
        QString position = QString::number(i + 1);
        position = QString(width - position.size(), QChar(0x2007)) + position;
        lvChannels->addItem(position + QStringLiteral("   ") + channel->Name());
    }
    lvChannels->setUpdatesEnabled(true);
    FChannels = AChannels.Count();
    UpdateSummary();
}

void TChannelOverview::ShowGuide(int AEvents, bool AUpdating)
{
    FEvents = AEvents;
    FUpdating = AUpdating;
    UpdateSummary();
}

void TChannelOverview::UpdateSummary()
{
    // Only exactly one channel uses the singular. Zero and larger counts use the plural with
    // thousands grouping, so 1500 gives "1.500 Sender".
    QString text = FChannels == 1 ? QStringLiteral("1 Sender") : QStringLiteral("%1 Sender").arg(Thousands(FChannels));
    text += QStringLiteral("  ·  Programmführer: %1 Sendungen").arg(Thousands(FEvents));
    if (FUpdating)
        text += QStringLiteral(" (wird geladen …)");
    lblSummary->setText(text);
}

QString TChannelOverview::StatusText() const
{
    return lblStatus->text();
}

QString TChannelOverview::SummaryText() const
{
    return lblSummary->text();
}

int TChannelOverview::ChannelRows() const
{
    return lvChannels->count();
}

void TChannelOverview::OpenChannel(QWidget *AOwner, int AIndex)
{
    // The index is checked against the global ChannelList(), not against the rows this widget
    // shows.
    if (AIndex < 0 || AIndex >= ChannelList().Count())
        return;
    TfrmVideo *form = nullptr;
    // Takes the first visible video window in top-level order. Hidden ones are skipped because a
    // closed window can still be listed.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *video = qobject_cast<TfrmVideo *>(w); video && !form && !video->isHidden())
            form = video;
    if (!form) {
        // Owned by the main window, so it goes with it; closing the main
        // window alone ends the program.
        form = new TfrmVideo(AOwner);
        form->setAttribute(Qt::WA_QuitOnClose, false);
        // Only a newly created window is given FillChannelList; a reused one keeps its list.
        form->FillChannelList();
    }
    // The HbbTV setting is applied again on every call, so a reused window picks up a changed
    // setting.
    form->SetUseHbbtv(AppSettings().UseHbbTV());
    form->LoadChannel(AIndex);
    form->raise();
    form->activateWindow();
}
