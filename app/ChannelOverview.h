#pragma once
// What the main window shows until the control centre takes its place: who is
// signed in, how many channels the line-up gave, how much guide is stored, and
// the channel list in its order. It only displays what the main window hands
// it; it reads no service itself.

#include <QWidget>

class QLabel;
class QListWidget;
class TChannelList;

class TChannelOverview : public QWidget {
    Q_OBJECT
public:
    explicit TChannelOverview(QWidget *AParent = nullptr);

    // AUserName empty: nobody is signed in. ANotice (may be empty) says why,
    // or what the user can do about it.
    void ShowAccount(const QString &AUserName, bool ALoggedIn, const QString &ANotice);
    void ShowChannels(const TChannelList &AChannels);
    // AEvents: programmes in the EPG store; AUpdating: a download is running.
    void ShowGuide(int AEvents, bool AUpdating);

    // Plays the channel at that list position in the first open video
    // window, opening one owned by AOwner when none is open.
    static void OpenChannel(QWidget *AOwner, int AIndex);

    QString StatusText() const;
    QString SummaryText() const;
    int ChannelRows() const;

signals:
    // A double click on a channel row (its list position).
    void ChannelActivated(int AIndex);

private:
    void UpdateSummary();

    QLabel *lblTitle = nullptr;
    QLabel *lblStatus = nullptr;
    QLabel *lblNotice = nullptr;
    QLabel *lblSummary = nullptr;
    QListWidget *lvChannels = nullptr;
    int FChannels = 0;
    int FEvents = 0;
    bool FUpdating = false;
};
