/*
 * Builds the replay, archive, scheduled-recordings and smart-EPG pages on the control centre form
 * and routes their callbacks to the host, and opens an event preview wired the same way. The page
 * and preview callbacks hold raw pointers to the host and to the pages, so the host must outlive
 * them. The form hook and the recorder hook hold QPointers instead, so they do nothing once the
 * form or a page is gone. The recorder's completion handler is chained: the handler set before
 * still runs first, then both recordings pages refresh.
 */
#include "guide/LibraryHost.h"

#include "guide/ControlCentreHost.h"
#include "guide/EPGForm.h"
#include "guide/PreviewForm.h"
#include "guide/SmartEPGFrame.h"
#include "services/QuentaRecorder.h"

#include <QPointer>

TLibraryPages InstallLibraryPages(TfrmEPG &AForm, IControlCentreHost &AHost, const TLoadMediaEvent &ALoadMedia)
{
    TLibraryPages pages;
    IControlCentreHost *host = &AHost;
    // One copy of the host pointer serves every page's OnNotify, so notices from all pages reach
    // the same host.
    const auto notify = [host](const QString &AMessage) { host->Notify(AMessage); };

    pages.Replay = new TframeReplay(&AForm);
    pages.Replay->OnLoadMedia = ALoadMedia;
    TframeReplay *replay = pages.Replay;
    // The search box filters the replay list on all three library pages.
    const auto searchReplay = [replay](const QString &AText) { replay->Search(AText); };
    // Entering the replay page re-captions its day buttons. The shared search box filters the
    // replay list.
    AForm.SetPage(TfrmEPG::pgMediaview, replay, {[replay] { replay->EnterPage(); }, searchReplay});

    pages.Archive = new TframeRecordings(TframeRecordings::TKind::Archive, &AForm);
    pages.Recordings = new TframeRecordings(TframeRecordings::TKind::Scheduled, &AForm);
    // Archive and scheduled pages get the same play and notice hooks and the same replay search;
    // only the page slot differs.
    for (TframeRecordings *page : {pages.Archive, pages.Recordings}) {
        page->OnLoadMedia = ALoadMedia;
        page->OnNotify = notify;
        AForm.SetPage(page == pages.Archive ? TfrmEPG::pgArchive : TfrmEPG::pgRecordings, page,
                      {[page] { page->EnterPage(); }, searchReplay});
    }

    pages.SmartEPG = new TframeSmartEPG(&AForm);
    TframeSmartEPG *smart = pages.SmartEPG;
    smart->OnNotify = notify;
    smart->OnAddRecording = [host](int64_t AChannel, TDateTime AStart) { return host->AddRecording(AChannel, AStart); };
    QPointer<TfrmEPG> form(&AForm);
    // The smart page may ask for a side bar rebuild after the form is destroyed; the QPointer then
    // turns the call into a no-op.
    smart->OnRebuildSideBar = [form](TframeSmartEPG *, bool ADeleted) {
        if (form)
            form->RebuildSideBar(ADeleted);
    };
    AForm.SetPage(TfrmEPG::pgSmartEPG, smart, {{}, [smart](const QString &AText) { smart->DoSearch(AText); }});
    // Hands the form count, item, add and load accessors so the side menu's saved searches go
    // through the smart page.
    AForm.SetSmartEPG({[smart] { return smart->Count(); }, [smart](int AIndex) { return smart->GetItem(AIndex); },
                       [smart](const QString &ATitle) { smart->Add(ATitle); },
                       [smart](int AIndex) { smart->Load(AIndex); }});

    QPointer<TframeRecordings> archive(pages.Archive), recordings(pages.Recordings);
    TQuentaRecorder &recorder = QuentaRecorder();
    // The earlier handler is captured by value and called first; the pages refresh only while
    // their QPointers still hold them.
    recorder.OnComplete = [previous = recorder.OnComplete, archive, recordings](TQuentaRecorder *ASender) {
        if (previous)
            previous(ASender);
        if (archive)
            archive->RecorderChanged();
        if (recordings)
            recordings->RecorderChanged();
    };
    return pages;
}

TfrmPreview *ShowHostedPreview(IControlCentreHost &AHost, QWidget *ATimeline, const TEPGItem &AEvent,
                               const QPoint &AGlobalPos)
{
    IControlCentreHost *host = &AHost;
    // The preview takes its channel logos from the host.
    TfrmPreview *preview = ShowEventPreview(ATimeline, AEvent, AGlobalPos, AHost.Logos());
    preview->OnLoadChannel = [host](int AIndex, bool AForceNew) { host->LoadChannel(AIndex, AForceNew); };
    preview->OnNotify = [host](const QString &AMessage) { host->Notify(AMessage); };
    preview->OnAddRecording = [host](int64_t AChannel, TDateTime AStart) { return host->AddRecording(AChannel, AStart); };
    return preview;
}
