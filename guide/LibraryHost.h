#pragma once
// Puts the library pages and the smart-EPG page into the control centre and
// wires them to its host: notices, recordings and playing go through the
// host, the side menu's saved searches through the smart-EPG page.

#include "guide/LibraryPages.h"

#include <QPoint>

class IControlCentreHost;
class TfrmEPG;
class TframeSmartEPG;
class TfrmPreview;
struct TEPGItem;

struct TLibraryPages {
    TframeReplay *Replay = nullptr;
    TframeRecordings *Archive = nullptr;
    TframeRecordings *Recordings = nullptr;
    TframeSmartEPG *SmartEPG = nullptr;
};

// ALoadMedia plays a replay or a finished recording (the main window's
// LoadMedia). The recorder's completion refreshes the recordings pages while
// they are shown; a completion handler set before keeps running first.
TLibraryPages InstallLibraryPages(TfrmEPG &AForm, IControlCentreHost &AHost, const TLoadMediaEvent &ALoadMedia);

// The event preview for AEvent of the control centre's grid ATimeline, with
// watching, recording, notices and logos going through AHost (what a host's
// ShowPreview does).
TfrmPreview *ShowHostedPreview(IControlCentreHost &AHost, QWidget *ATimeline, const TEPGItem &AEvent,
                               const QPoint &AGlobalPos);
