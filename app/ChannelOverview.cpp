#include "app/ChannelOverview.h"

#include "data/ChannelList.h"

#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The control centre's colours: dark panels, light text, one blue accent.
const char *const OverviewStyle = R"(
#ChannelOverview { background-color: #16191e; }
#ChannelOverview QLabel { color: #e6e8eb; }
#ChannelOverview #lblTitle { font-size: 22pt; font-weight: 600; color: #ffffff; }
#ChannelOverview #lblStatus { font-size: 12pt; }
#ChannelOverview #lblStatus[loggedIn="true"] { color: #7fd18b; }
#ChannelOverview #lblStatus[loggedIn="false"] { color: #f0a35e; }
#ChannelOverview #lblNotice { color: #c3c8cf; font-size: 10pt; }
#ChannelOverview #lblSummary { color: #9aa1aa; font-size: 11pt; }
#lvChannels {
    background-color: #1e2228; alternate-background-color: #23282f; color: #e6e8eb;
    border: 1px solid #2c323a; border-radius: 6px; font-size: 11pt; outline: 0;
}
#lvChannels::item { padding: 4px 8px; }
#lvChannels::item:selected { background-color: #2f6fb7; color: #ffffff; }
)";

// Set on the scroll bar itself: the list's own sheet does not reach it.
const char *const ScrollBarStyle = R"(
QScrollBar:vertical { background: #1e2228; width: 12px; margin: 2px; border: none; }
QScrollBar::handle:vertical { background: #3a414b; border-radius: 4px; min-height: 32px; }
QScrollBar::handle:vertical:hover { background: #4b5460; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }
)";

QString Thousands(int AValue)
{
    return QLocale(QLocale::German, QLocale::Germany).toString(AValue);
}

} // namespace

TChannelOverview::TChannelOverview(QWidget *AParent)
    : QWidget(AParent)
{
    setObjectName(QStringLiteral("ChannelOverview"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(OverviewStyle));

    lblTitle = new QLabel(QStringLiteral("Lumaro Max"), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblStatus = new QLabel(this);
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
    lvChannels->verticalScrollBar()->setStyleSheet(QString::fromLatin1(ScrollBarStyle));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 20, 28, 24);
    layout->setSpacing(6);
    layout->addWidget(lblTitle);
    layout->addWidget(lblStatus);
    layout->addWidget(lblNotice);
    layout->addSpacing(4);
    layout->addWidget(lblSummary);
    layout->addWidget(lvChannels, 1);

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
    lvChannels->setUpdatesEnabled(false);
    lvChannels->clear();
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
