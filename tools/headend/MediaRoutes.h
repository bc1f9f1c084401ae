#pragma once
// The head-end's stream and licence service: live channels as dynamic DASH
// (and HLS) built from a 64-s loop of generated segments, a VOD stream in DASH
// and HLS, one ClearKey-protected DASH stream and its licence endpoint.
//
// Addresses below the base address:
//   /media/live/<id>/manifest.mpd[?cid=<id>[&DVR&plstart=yyyymmddhhnnss]]
//       dynamic DASH; plstart (UTC) sets the start of the time-shift window;
//       channels the demo line-up marks as encrypted are ClearKey-protected
//   /media/live/<id>/index.m3u8[?...]  the same as HLS (sliding window, always clear)
//   /media/vod/manifest.mpd, /media/vod/master.m3u8   64 s on demand
//   /media/clearkey/manifest.mpd       the on-demand stream, ClearKey ("cenc") protected
//                                      (encrypted as served, see CencPackager.h)
//   /media/radio/stream.m4a            the tone alone, a progressive file (radio)
//   /lspWV?deviceId=...                licence service (ClearKey requests)
//   /_control/licence                  device ids the licence service was asked with
//
// The segments come from tools/headend/make_media.sh, run once into a cache
// folder (LUMARO_MEDIA_DIR, else ".cache/media" of the source tree).

#include <QString>
#include <QStringList>
#include <mutex>
#include <vector>

class THeadEnd;

// The folder with the generated streams.
QString DemoMediaFolder();
// Generates the streams when they are missing (a few seconds, once per
// folder); true when they are present afterwards.
bool EnsureDemoMedia();

// The ClearKey stream's key id and key, hexadecimal.
inline constexpr const char *DemoClearKeyKid = "6c756d61726f2d6b69642d3030303031";
inline constexpr const char *DemoClearKeyKey = "6c756d61726f2d6b65792d3030303031";

// State of the media module, through THeadEnd::State<THeadEndMediaState>().
struct THeadEndMediaState {
    std::mutex Lock;            // guards the fields below
    qint64 AvailabilityStartMs = 0;   // live streams' availabilityStartTime (Unix ms), fixed on first use
    QStringList LicenceDeviceIds;     // "deviceId" of every licence request, in order ("" when absent)

    qint64 AvailabilityStart();
    void RecordLicence(const QString &ADeviceId);
    QStringList DeviceIds();
    void Clear();
};
