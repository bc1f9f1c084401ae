#pragma once
// What the control centre needs from the window that hosts it (the main
// window). Playback, channel order, the account and notices belong to the
// host; the control centre only hands over channel indexes and events. Tests
// implement it with fixed answers.

#include "platform/DateTime.h"

#include <QImage>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>

class TLogoArchive;
struct TEPGItem;

// The reason the control centre is told to refresh.
enum class TUpdateInformation { uiUser, uiLogout, uiChannels, uiFavorites };

class IControlCentreHost {
public:
    virtual ~IControlCentreHost() = default;

    // Favourites mode of the channel page. Setting it makes the host call
    // TfrmEPG::Update with uiFavorites.
    virtual bool ShowFavorites() const = 0;
    virtual void SetShowFavorites(bool AValue) = 0;

    // Plays the channel at AIndex of the channel list; AForceNew opens a new
    // video window.
    virtual void LoadChannel(int AIndex, bool AForceNew) = 0;
    // Moves a row of the shown channel list (all channels, or the favourites
    // in favourites mode) from AFrom to ATo and saves the new order.
    virtual void MoveChannel(int AFrom, int ATo) = 0;
    // Opens a broadcaster portal page.
    virtual void OpenMediaView(const QString &AUrl, bool AForceNew) = 0;
    // A short notice (toast) for the user.
    virtual void Notify(const QString &AMessage) = 0;

    // Schedules a network recording; false when the recorder could not be
    // reached or refused it.
    virtual bool AddRecording(int64_t AChannelId, TDateTime AStartTime) = 0;

    // The account block: user name, the account's end date text (may be
    // empty) and whether the account offers seven-day replay.
    virtual bool IsLoggedIn() const = 0;
    virtual QString AccountUserName() const = 0;
    virtual QString AccountExpires() const = 0;
    virtual bool HasReplay() const = 0;

    // The logo archive, or nullptr when the program has none.
    virtual TLogoArchive *Logos() const = 0;
    // Fetches a channel logo from ALogo or ALogoOnline (archive entry or web
    // address) and hands the decoded picture to ADone on the user-interface
    // thread; a null image when it could not be read. The default goes
    // through the download manager.
    virtual void LoadLogo(const QString &ALogo, const QString &ALogoOnline, QObject *AOwner,
                          const std::function<void(const QImage &)> &ADone);

    // Shows the event preview for AEvent with its left edge at AGlobalPos's x
    // and its bottom at its y. The default does nothing until the preview
    // window exists.
    virtual void ShowPreview(const TEPGItem &AEvent, const QPoint &AGlobalPos);
};
