/*
 * Test helpers that fill the shared channel list and guide store from the demo line-up and demo
 * guide, plus a recording double of IControlCentreHost. LoadDemoChannels has to run before
 * LoadDemoGuide, because the guide loop walks the channels already listed and looks up each one's
 * demo data by its ID. TFakeHost keeps every request in public vectors, and tests read and set its
 * fields directly. Its favourites switch can call back into a form through OnFavoritesChanged, in
 * the way a main window would.
 */
#pragma once
// The sandbox's demo line-up and guide put straight into the channel list and
// the guide store, without the network, plus a host double for the control
// centre that records what the window asked of it.

#include "data/ChannelList.h"
#include "data/EPGBuffer.h"
#include "data/Favorites.h"
#include "guide/ControlCentreHost.h"
#include "headend/DemoGuide.h"
#include "headend/DemoLineup.h"

#include <QDate>
#include <vector>

// Loads the demo line-up (every package) into the channel list.
inline void LoadDemoChannels(const QString &ABase = QStringLiteral("http://127.0.0.1:9"))
{
    // Clearing first means nothing from an earlier load stays in the list next to the demo
    // line-up.
    ChannelList().Clear();
    ChannelList().LoadFromJson(DemoLineupJson(ABase));
}

// Adds ADays days of the demo guide, from today, for every listed channel.
inline void LoadDemoGuide(int ADays)
{
    // Days are counted from today's date: d = 0 is today, so ADays = 2 gives today and tomorrow
    // for each channel.
    EPGBuffer()->ClearBuffer();
    const QDate today = QtFromDateTime(Now()).date();
    for (int c = 0; c < ChannelList().Count(); ++c) {
        const TDemoChannel *channel = FindDemoChannel(ChannelList().Item(c)->ID());
        // A listed channel with no demo entry gets no programmes and is skipped.
        if (!channel)
            continue;
        for (int d = 0; d < ADays; ++d)
            for (const TDemoShow &show : DemoDay(*channel, today.addDays(d))) {
                TEPGClass entry;
                entry.SetEPGChannelID(channel->Id);
                entry.SetEventID(static_cast<uint32_t>(show.Serial));
                entry.SetTime(DateTimeFromQt(show.Start));
                // Minutes times OneMinute gives the duration as a TDateTime day fraction, e.g. 45
                // minutes becomes 45 / 1440 of a day.
                entry.SetDuration(show.DurationMinutes() * OneMinute);
                entry.SetTitle(show.Title);
                entry.SetEvent(show.Subtitle);
                entry.SetDescription(show.Description);
                entry.SetExtRef(show.ExtRef());
                entry.SetGnID(show.GnId());
                entry.SetUsageRights(show.UsageRights());
                entry.SetRecFileId(show.RecFileId());
                EPGBuffer()->AddEntry(&entry, true);
            }
    }
}

class TFakeHost : public IControlCentreHost {
public:
    bool ShowFavorites() const override { return FavoritesMode; }
    void SetShowFavorites(bool AValue) override
    {
        FavoritesMode = AValue;
        // Every call is counted, even one that sets the same value, so a test can check how many
        // switches were asked for.
        ++FavoriteSwitches;
        if (OnFavoritesChanged)
            OnFavoritesChanged();
    }
    void LoadChannel(int AIndex, bool AForceNew) override { Played.push_back({AIndex, AForceNew}); }
    void MoveChannel(int AFrom, int ATo) override
    {
        Moves.push_back({AFrom, ATo});
        // Besides recording the move, this applies it to the shared channel list, so the form sees
        // the new order when it refills.
        ChannelList().Move(AFrom, ATo);
    }
    void OpenMediaView(const QString &AUrl, bool) override { Portals.push_back(AUrl); }
    void Notify(const QString &AMessage) override { Notices.push_back(AMessage); }
    bool AddRecording(int64_t AChannelId, TDateTime AStartTime) override
    {
        Recordings.push_back({AChannelId, AStartTime});
        // RecorderWorks lets a test make the recording fail without changing the recorded request.
        return RecorderWorks;
    }
    // The host counts as logged in only while UserName is set.
    bool IsLoggedIn() const override { return !UserName.isEmpty(); }
    QString AccountUserName() const override { return UserName; }
    QString AccountExpires() const override { return Expires; }
    bool HasReplay() const override { return Replay; }
    TLogoArchive *Logos() const override { return Archive; }
    void LoadLogo(const QString &ALogo, const QString &ALogoOnline, QObject *AOwner,
                  const std::function<void(const QImage &)> &ADone) override
    {
        // The local logo name is logged, or the online one when the local name is empty.
        LogoRequests.push_back(ALogo.isEmpty() ? ALogoOnline : ALogo);
        // There are three modes. RealLogos passes the request to the base implementation, and
        // AnswerLogos answers at once. With neither set, ADone is never called.
        if (RealLogos)
            IControlCentreHost::LoadLogo(ALogo, ALogoOnline, AOwner, ADone);
        else if (AnswerLogos)
            ADone(AnswerLogos(ALogo));
    }
    void ShowPreview(const TEPGItem &AEvent, const QPoint &) override { Previews.push_back(AEvent); }

    struct TPlay {
        int Index;
        bool ForceNew;
    };
    struct TMove {
        int From, To;
    };
    struct TRecording {
        int64_t Channel;
        TDateTime Start;
    };
    bool FavoritesMode = false;
    int FavoriteSwitches = 0;
    std::function<void()> OnFavoritesChanged;
    bool RecorderWorks = true;
    bool Replay = false;
    bool RealLogos = false;
    TLogoArchive *Archive = nullptr;
    // Answers logo requests at once when set (a null image: cannot be read).
    std::function<QImage(const QString &)> AnswerLogos;
    std::vector<QString> LogoRequests;
    QString UserName;
    QString Expires;
    std::vector<TPlay> Played;
    std::vector<TMove> Moves;
    std::vector<QString> Portals;
    std::vector<QString> Notices;
    std::vector<TRecording> Recordings;
    std::vector<TEPGItem> Previews;
};
