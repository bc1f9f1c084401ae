/*
 * Holds the main window's decisions as free functions and a controller over referenced data
 * objects, with no widget involved. GuideState gathers the settings, the store and the channel
 * list into a TGuideState, which GuideIsOutdated judges. HandleNewPackage drives a line-up import
 * and reaches the window only through TPackageHooks. The Save methods write one file each, and
 * SaveKeepingDamaged first copies aside a file that failed to load. The controller owns none of
 * the objects it refers to, so they must outlive it.
 */
#include "app/MainController.h"

#include "core/Settings.h"
#include "data/ChannelList.h"
#include "data/EPGBuffer.h"
#include "data/Favorites.h"
#include "data/RegionOrder.h"
#include "platform/Platform.h"
#include "services/QuentaRecorder.h"
#include "services/Torvix.h"

#include <QCryptographicHash>
#include <QFile>
#include <cstring>

bool GuideIsOutdated(const TGuideState &AState)
{
    // DateOf(Now) - 1 is yesterday 00:00. An update yesterday afternoon passes this test; one from
    // the day before yesterday fails it.
    if (AState.LastUpdate < DateOf(AState.Now) - 1 || AState.StoredChannels == 0 || AState.LastPassHadFailures)
        return true;
    // With an empty channel list, this part never asks for a download.
    return AState.HasChannels && !AState.FirstChannelRunsNow;
}

QString RecorderUserId(const QString &AUserName)
{
    // The name is hashed as UTF-8 bytes, so the same name gives the same id on every system.
    return QString::fromLatin1(QCryptographicHash::hash(AUserName.toUtf8(), QCryptographicHash::Md5).toHex());
}

TMainController::TMainController(TChannelList &AChannels, TFavorites &AFavorites, TEPGBuffer &AStore,
                                 TSettings &ASettings, TTorvix &AAccount, TQuentaRecorder &ARecorder,
                                 const QString &ADataFolder)
    : FChannels(AChannels), FFavorites(AFavorites), FStore(AStore), FSettings(ASettings), FAccount(AAccount),
      FRecorder(ARecorder), FDataFolder(ADataFolder)
{
}

TGuideState TMainController::GuideState() const
{
    TGuideState state;
    state.LastUpdate = FSettings.GracenoteUpdate();
    state.Now = Now();
    state.StoredChannels = FStore.ChannelCount();
    state.HasChannels = FChannels.Count() > 0;
    if (state.HasChannels)
        state.FirstChannelRunsNow = FStore.ItemAt(FChannels[0]->ID(), state.Now).IsValid();
    state.LastPassHadFailures = FLastPassHadFailures;
    return state;
}

bool TMainController::HandleNewPackage(const TPackageHooks &AHooks)
{
    const int countBefore = FChannels.Count();
    bool newChannels = false;
    const bool imported = FChannels.ImportFromJson(FAccount.Packages(), newChannels);
    if (imported) {
        QString state;
        // The region is asked for only on the first import into an empty list. A cancelled choice
        // or a missing hook leaves the imported order.
        if (countBefore == 0 && AHooks.AskRegion && AHooks.AskRegion(state)) {
            SortByRegion(FChannels, state);
            newChannels = true;
        }
        if (newChannels && AHooks.ChannelsChanged)
            AHooks.ChannelsChanged();
        // The user id is set again on every successful import, so it follows whichever account
        // delivered the line-up.
        FRecorder.SetUserId(RecorderUserId(FAccount.UserName()));
        // FFirstTune limits the restore of the last channel to once per run. It is cleared even
        // when the stored index is out of range.
        if (FFirstTune) {
            FFirstTune = false;
            const int last = FSettings.LastChannel();
            if (last >= 0 && last < FChannels.Count() && AHooks.RestoreChannel)
                AHooks.RestoreChannel(last);
        }
    }
    // Runs even when nothing was imported, so a failed import can still start an overdue guide
    // download.
    if (GuideNeedsUpdate() && AHooks.StartGuideUpdate)
        AHooks.StartGuideUpdate();
    return imported;
}

void TMainController::GuidePassCompleted(int AFailedTransfers)
{
    FLastPassHadFailures = AFailedTransfers > 0;
    // A pass that lost channels is no fresh guide: without a time of the last
    // download the next start fetches the guide again, instead of leaving
    // those channels empty for a day.
    FSettings.SetGracenoteUpdate(FLastPassHadFailures ? 0 : Now());
    FSettings.UpdateFile();
    SaveChannels();
}

bool TMainController::MoveChannel(int AFrom, int ATo, bool AFavoritesMode)
{
    const int count = AFavoritesMode ? FFavorites.Count() : FChannels.Count();
    // Both indices are checked against the list that the mode moves in, so a favourites move from
    // index 5 with 3 favourites is refused.
    if (AFrom < 0 || AFrom >= count || ATo < 0 || ATo >= count)
        return false;
    if (AFavoritesMode) {
        FFavorites.Move(AFrom, ATo);
        return SaveFavorites();
    }
    FChannels.Move(AFrom, ATo);
    return SaveChannels();
}

bool TMainController::SetShowFavorites(bool AValue)
{
    // Asking for favourites while none exist becomes off. That returns false when off was already
    // stored.
    if (AValue && FFavorites.Count() == 0)
        AValue = false;
    if (AValue == FSettings.ShowFavorites())
        return false;
    FSettings.SetShowFavorites(AValue);
    FSettings.UpdateFile();
    return true;
}

bool TMainController::SaveStore()
{
    const QString fileName = FilePath(DataFiles::EpgStore);
    bool saved = false;
    // Any exception from the store's save counts as a failed save and is only logged.
    try {
        saved = FStore.Save(fileName);
    } catch (...) {
    }
    if (!saved)
        Platform::DebugOutput(QStringLiteral("Error saving: ") + fileName);
    return saved;
}

bool TMainController::SaveFavorites()
{
    return SaveKeepingDamaged(DataFiles::Favorites, FFavoritesLoadFailed,
                              [this](const QString &AFileName) { return FFavorites.SaveToFile(AFileName); });
}

bool TMainController::SaveChannels()
{
    return SaveKeepingDamaged(DataFiles::Channels, FChannelsLoadFailed,
                              [this](const QString &AFileName) { return FChannels.SaveToFile(AFileName); });
}

void TMainController::SaveAll(const std::function<void()> &AStoreFirst)
{
    if (AStoreFirst)
        AStoreFirst();
    SaveStore();
    SaveFavorites();
    SaveChannels();
    FSettings.UpdateFile();
}

void TMainController::SetLoadFailed(const char *AFileName, bool AFailed)
{
    // Compares by content, so any string equal to a DataFiles name matches. Other names are
    // ignored.
    if (std::strcmp(AFileName, DataFiles::Channels) == 0)
        FChannelsLoadFailed = AFailed;
    else if (std::strcmp(AFileName, DataFiles::Favorites) == 0)
        FFavoritesLoadFailed = AFailed;
}

bool TMainController::SaveKeepingDamaged(const char *AFileName, bool &ALoadFailed,
                                         const std::function<bool(const QString &)> &ASave)
{
    const QString fileName = FilePath(AFileName);
    // The original is copied aside only while the load-failed flag is set, so after one successful
    // save later saves no longer replace the ".bad" copy.
    if (ALoadFailed && QFile::exists(fileName)) {
        const QString keep = fileName + QStringLiteral(".bad");
        // QFile::copy does not overwrite an existing file, so an older ".bad" copy is removed
        // first.
        QFile::remove(keep);
        QFile::copy(fileName, keep);
    }
    const bool saved = ASave(fileName);
    // Only a successful save clears the flag. After a failure, the next save copies the file aside
    // again.
    if (saved)
        ALoadFailed = false;
    else
        Platform::DebugOutput(QStringLiteral("Error saving: ") + fileName);
    return saved;
}

int FindCommandLineChannel(const TChannelList &AChannels, const QString &AName)
{
    const QString name = AName.trimmed();
    if (name.isEmpty())
        return -1;
    bool number = false;
    const int position = name.toInt(&number);
    // Any text that parses as an integer is a position, never a name. On a short list "0" or "999"
    // gives -1, even if a channel has that name.
    if (number)
        return position >= 1 && position <= AChannels.Count() ? position - 1 : -1;
    for (int i = 0; i < AChannels.Count(); ++i)
        if (AChannels[i]->Name().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString GuideProgressText(int ADone, int ATotal, int AFailed)
{
    QString text = QStringLiteral("Programmführer: %1 von %2 Sendern geladen").arg(ADone).arg(ATotal);
    if (AFailed > 0)
        text += QStringLiteral(", %1 fehlgeschlagen").arg(AFailed);
    return text;
}

QString GuideFailureText(int AFailed)
{
    return AFailed == 1
        ? QStringLiteral("Programminformationen importiert; ein Sender konnte nicht geladen werden.")
        : QStringLiteral("Programminformationen importiert; %1 Sender konnten nicht geladen werden.").arg(AFailed);
}
