// The library and smart-EPG pages inside the control centre: page entry and
// the search box reach them, saved searches fill the side menu, notices and
// recordings go through the host.

#include "EPGFormFixture.h"
#include "guide/CriteriaFrame.h"
#include "guide/EPGForm.h"
#include "guide/LibraryHost.h"
#include "guide/LibraryRows.h"
#include "guide/PreviewForm.h"
#include "guide/Timeline.h"
#include "guide/SmartEPGFrame.h"
#include "headend/MiddlewareRoutes.h"
#include "services/QuentaRecorder.h"
#include "support/TestSupport.h"

#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <gtest/gtest.h>

namespace {

class LibraryHostTest : public THeadEndSuite {
protected:
    void SetUp() override
    {
        THeadEndSuite::SetUp();
        // Resets the middleware state before loading the demo channels and a two-day guide, so
        // state left by an earlier test never reaches this one.
        HeadEnd().State<TMiddlewareState>().Reset();
        LoadDemoChannels();
        LoadDemoGuide(2);
    }
    void TearDown() override
    {
        // Clears the recorder's completion hook, the channel list and the EPG buffer, so the next
        // test starts without this test's callback or data.
        QuentaRecorder().OnComplete = nullptr;
        ChannelList().Clear();
        EPGBuffer()->ClearBuffer();
    }
    // Kept as a member so the temporary data directory lasts for the whole test.
    TTempDataDir FData;
};

} // namespace

TEST_F(LibraryHostTest, PagesAreEnteredSearchedAndReportThroughTheHost)
{
    TFakeHost host;
    host.Replay = true;
    TfrmEPG form(&host);
    std::vector<TMediaInfo> played;
    // Collects every media item the pages hand over for playing; the force-new flag is ignored
    // here.
    const TLibraryPages pages = InstallLibraryPages(form, host, [&](const TMediaInfo &AInfo, bool) { played.push_back(AInfo); });
    form.resize(1200, 800);

    // A saved search added through the page appears in the side menu.
    const int entries = form.SideMenu()->count();
    // The menu is counted before the add, so the check holds however many entries the form already
    // has.
    pages.SmartEPG->Add(QStringLiteral("Kriterium 1"));
    EXPECT_EQ(entries + 1, form.SideMenu()->count());
    // The single letter "a" is meant to match titles in the demo guide; the ASSERT_GT below stops
    // the test if it finds nothing.
    pages.SmartEPG->CriteriaRows().front()->edString->setText(QStringLiteral("a"));
    pages.SmartEPG->SaveCriteria();
    ASSERT_GT(pages.SmartEPG->Results()->rowCount(), 0);
    // Stops at the first row that can be recorded, because the loop condition ends once recordable
    // is no longer -1.
    int recordable = -1;
    for (int i = 0; i < pages.SmartEPG->Results()->rowCount() && recordable < 0; ++i)
        if (pages.SmartEPG->Results()->Row(i)->CanRecord)
            recordable = i;
    ASSERT_GE(recordable, 0);
    // With the recorder failing, the host still logs exactly one recording request, and its last
    // notice reports the failure.
    host.RecorderWorks = false;
    pages.SmartEPG->RecordRow(recordable);
    ASSERT_EQ(1u, host.Recordings.size());
    ASSERT_FALSE(host.Notices.empty());
    EXPECT_TRUE(host.Notices.back().endsWith(QStringLiteral("konnte nicht aufgezeichnet werden")));

    // Entering the archive asks the recorder; the search box there filters the replay list.
    QuentaRecorder().SetUserId(QStringLiteral("host-user"));
    form.SelectPage(TfrmEPG::pgArchive);
    EXPECT_EQ(QStringLiteral("Im Filmarchiv liegen noch keine fertigen Aufnahmen."), pages.Archive->EmptyText());
    // The replay list loads asynchronously, so this waits for at least one head-end response
    // before searching.
    ASSERT_TRUE(WaitFor([&] { return pages.Replay->Responses() > 0; }));
    // No title contains this phrase, so the list becomes empty and the empty text quotes the
    // search term.
    form.FindText(QStringLiteral("kein titel heißt so"));
    EXPECT_EQ(0, pages.Replay->Rows()->rowCount());
    EXPECT_TRUE(pages.Replay->EmptyText().contains(QStringLiteral("kein titel heißt so")));

    // The recorder's completion refreshes the recordings page while it is shown.
    form.show();
    form.SelectPage(TfrmEPG::pgRecordings);
    const int recordableShow = recordable;
    const TLibraryRow *row = pages.SmartEPG->Results()->Row(recordableShow);
    // Recording the show from the smart-EPG row makes the recorder complete, which should refresh
    // the visible recordings page to one row.
    ASSERT_TRUE(QuentaRecorder().AddRecording(static_cast<int32_t>(row->ChannelId), row->StartTime));
    EXPECT_EQ(1, pages.Recordings->Rows()->rowCount());
}

TEST_F(LibraryHostTest, TheHostedPreviewWatchesAndRecordsThroughTheHost)
{
    TFakeHost host;
    TfrmEPG form(&host);
    const int channel = 2;
    const TEPGItem next = EPGBuffer()->ItemAfter(ChannelList()[channel]->ID(), Now());
    ASSERT_TRUE(next.IsValid());
    TfrmPreview *preview = ShowHostedPreview(host, form.Timeline(), next, QPoint(50, 400));
    ASSERT_TRUE(preview);
    // A second call for the same item at another point returns the same preview, not a new one.
    EXPECT_EQ(preview, ShowHostedPreview(host, form.Timeline(), next, QPoint(60, 400))) << "one preview at a time";
    preview->Watch();
    ASSERT_EQ(1u, host.Played.size());
    EXPECT_EQ(channel, host.Played[0].Index);
    preview->Record();
    ASSERT_EQ(1u, host.Recordings.size());
    EXPECT_EQ(next.Time, host.Recordings[0].Start);
    EXPECT_EQ(QStringLiteral("\"%1\" wird aufgezeichnet").arg(next.Title), host.Notices.back());
    // The test owns the preview and deletes it itself.
    delete preview;
}
