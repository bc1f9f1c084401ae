#pragma once
// The sandbox's demo line-up: about 250 German channels in several packages,
// deterministic (the same table on every run), so that guides, logos and
// streams generated from it by the other head-end modules always agree.
//
// Addresses the line-up hands to the client, all below the head-end's base
// address (for instance "http://127.0.0.1:7123"):
//   stream   base + "/media/live/<id>/manifest.mpd?cid=<id>"
//            (served by the media module; the address carries a query because
//            the client appends "&DVR&plstart=..." for replays)
//   logo     base + "/logos/<id>.png" (served by the middleware module)
//   licence  base + "/lspWV" for encrypted channels (the client appends
//            "?deviceId=..."), absent for free channels

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// Path patterns below the base address; "%1" is the channel id in decimal.
inline constexpr const char *DemoLiveStreamPattern = "/media/live/%1/manifest.mpd?cid=%1";
inline constexpr const char *DemoLogoPattern = "/logos/%1.png";
inline constexpr const char *DemoLicencePath = "/lspWV";
// The one encrypted channel whose stream names only the Widevine key system
// (no ClearKey): without a Widevine module in the web engine it cannot play,
// which is how a real protected channel looks on such a machine.
inline constexpr int64_t DemoWidevineChannelId = 546;

struct TDemoChannel {
    int64_t Id = 0;       // the number of the line-up's "cid" ("c" + Id)
    QString Name;         // display name as the line-up gives it
    int Position = 0;     // the line-up's "pos"
    QString Package;      // id ("pid") of the package that carries it
    QString Genre;        // "Vollprogramm", "Nachrichten", "Sport", "Kinder", "Doku",
                          // "Musik", "Film", "Serie", "Regional", "Shopping",
                          // "International", "Religion", "Lifestyle"
    bool Replay = false;  // the line-up's "replay": offers seven-day catch-up
    bool Encrypted = false; // has a Widevine licence address
    bool HD = false;
};

// Every demo channel, ordered by position; positions and ids are unique.
const std::vector<TDemoChannel> &DemoChannels();

// The channel with that id, or nullptr.
const TDemoChannel *FindDemoChannel(int64_t AId);

// Package ids in the order the line-up lists them ("basis", "hd", ...).
QStringList DemoPackageIds();

// Addresses of one channel below ABase (no trailing "/").
QString DemoStreamUrl(const QString &ABase, int64_t AId);
QString DemoLogoUrl(const QString &ABase, int64_t AId);
QString DemoLicenceUrl(const QString &ABase);

// The line-up JSON the account service answers "packages" with, holding the
// given packages (empty list: all) in package order:
// {"provider": "Torvix", "packages": [{"pid": ..., "channels": [{"cid": "c27",
// "pos": 1, "name": ..., "logo": ..., "url": ..., "licenseUrl": ..., "replay": true}]}]}
// "licenseUrl" appears for encrypted channels only. Deterministic byte for byte.
QByteArray DemoLineupJson(const QString &ABase, const QStringList &APackages = QStringList());
// The same as a JSON object, for services that add members of their own.
QJsonObject DemoLineupObject(const QString &ABase, const QStringList &APackages = QStringList());
