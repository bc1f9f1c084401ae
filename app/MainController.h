#pragma once
// What the main window decides, without a widget: whether the guide must be
// downloaded, the recordings' user id, the line-up import with its follow-up
// steps, moving channels, and which files are written in which order. It works
// on the instances it is given, so tests build their own.

#include "platform/DateTime.h"

#include <QString>
#include <functional>

class TChannelList;
class TEPGBuffer;
class TFavorites;
class TQuentaRecorder;
class TSettings;
class TTorvix;

// The files of the data folder, named in one place.
namespace DataFiles {
inline constexpr const char *Settings = "settings.ini";
inline constexpr const char *Channels = "channels.xml";
inline constexpr const char *Favorites = "favorites.xml";
inline constexpr const char *EpgStore = "epgbuffer.db";
} // namespace DataFiles

// What the guide decision looks at.
struct TGuideState {
    TDateTime LastUpdate = 0;        // "General"/"GracenoteUpdate", 0: never
    TDateTime Now = 0;
    int StoredChannels = 0;          // channels the store holds programmes for
    bool HasChannels = false;        // the channel list is not empty
    bool FirstChannelRunsNow = false;// the store has a programme running now for the list's first channel
    bool LastPassHadFailures = false;// the last pass of this run lost transfers
};

// A download is due when the last one was before yesterday 00:00, when the
// store is empty, when the last pass lost transfers, or when the list's first
// channel has nothing running now.
bool GuideIsOutdated(const TGuideState &AState);

// The recordings' user id: lower-case hexadecimal MD5 of the UTF-8 user name.
QString RecorderUserId(const QString &AUserName);

// The channel a command line names: "3" is the third of the list, any other
// text the first channel whose name matches it regardless of case. -1 when
// none does.
int FindCommandLineChannel(const TChannelList &AChannels, const QString &AName);

class TMainController {
public:
    // The steps of a line-up delivery that need the window. AskRegion returns
    // true with a state name when the user chose one; RestoreChannel plays the
    // list index given.
    struct TPackageHooks {
        std::function<bool(QString &AStateName)> AskRegion;
        std::function<void()> ChannelsChanged;
        std::function<void(int AIndex)> RestoreChannel;
        std::function<void()> StartGuideUpdate;
    };

    // ADataFolder ends with "/" (GetDataFolder()).
    TMainController(TChannelList &AChannels, TFavorites &AFavorites, TEPGBuffer &AStore, TSettings &ASettings,
                    TTorvix &AAccount, TQuentaRecorder &ARecorder, const QString &ADataFolder);

    QString FilePath(const char *AFileName) const { return FDataFolder + QLatin1String(AFileName); }

    // The guide decision on the current settings, store and list.
    TGuideState GuideState() const;
    bool GuideNeedsUpdate() const { return GuideIsOutdated(GuideState()); }

    // A line-up delivery: imports the account client's line-up, asks for the
    // region when the list was empty, sets the recordings' user id, restores
    // the last channel once per run; then, imported or not, starts a guide
    // download when one is due. True when the line-up was imported.
    bool HandleNewPackage(const TPackageHooks &AHooks);
    bool FirstTune() const { return FFirstTune; }
    void SetFirstTune(bool AValue) { FFirstTune = AValue; }

    // A finished guide pass: records its time (and whether transfers were
    // lost, so the next delivery downloads again) and saves the channel list,
    // whose replay flags the pass has just set. The store is saved by the
    // caller, off the user-interface thread.
    void GuidePassCompleted(int AFailedTransfers);
    bool LastPassHadFailures() const { return FLastPassHadFailures; }

    // Moves within the favourites (saving only "favorites.xml") when
    // AFavoritesMode, otherwise within the channel list (saving only
    // "channels.xml"). False for an index outside the list or a failed save.
    bool MoveChannel(int AFrom, int ATo, bool AFavoritesMode);

    // "General"/"ShowFavorites" with its rule: on with no favourites stays
    // off. True when the stored value changed (nothing is written otherwise).
    bool SetShowFavorites(bool AValue);

    // The shutdown order that keeps the files consistent with each other:
    // guide store, favourites, channel list, settings. AStoreFirst runs before
    // (waits for a background save of the store).
    void SaveAll(const std::function<void()> &AStoreFirst = nullptr);
    bool SaveStore();
    bool SaveFavorites();
    bool SaveChannels();

    // Marks a file whose load stopped at a fault: it is copied aside
    // ("<name>.bad") before the first save replaces it.
    void SetLoadFailed(const char *AFileName, bool AFailed);

private:
    bool SaveKeepingDamaged(const char *AFileName, bool &ALoadFailed, const std::function<bool(const QString &)> &ASave);

    TChannelList &FChannels;
    TFavorites &FFavorites;
    TEPGBuffer &FStore;
    TSettings &FSettings;
    TTorvix &FAccount;
    TQuentaRecorder &FRecorder;
    QString FDataFolder;
    bool FFirstTune = true;
    bool FLastPassHadFailures = false;
    bool FChannelsLoadFailed = false;
    bool FFavoritesLoadFailed = false;
};

// "Programmführer: 120 von 267 Sendern geladen" (", 2 fehlgeschlagen" when some failed).
QString GuideProgressText(int ADone, int ATotal, int AFailed);
// The toast after a pass in which channels failed.
QString GuideFailureText(int AFailed);
