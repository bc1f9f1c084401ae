// A double click in the channel overview plays that channel in a video
// window: the first open one, or a new one holding the whole channel list;
// a controller listening to the overview takes the click instead.

#include "support/TestSupport.h"
#include "app/ChannelOverview.h"
#include "core/Settings.h"
#include "data/ChannelList.h"
#include "playback/MediaPlayer.h"
#include "playback/VideoForm.h"

#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Each test starts with channels 10, 20 and 30 in the shared channel list, video services that
// report no features and build a plain media player, and an overview of that list on FMain, with
// no video window open.
class ChannelOverviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetAppSettingsForTest();
        ChannelList().Clear();
        for (int id : {10, 20, 30}) {
            TBaseChannel c;
            c.SetID(id);
            c.SetName(QStringLiteral("Sender %1").arg(id));
            c.SetUrl(QStringLiteral("http://tv.example/%1.mpd").arg(id));
            ChannelList().Add(&c);
        }
        TVideoServices services;
        services.Features = [] { return TFeatures{}; };
        services.CreatePlayer = [](QWidget *AOwner) { return new TMediaPlayer(AOwner); };
        // SetDefaultVideoServices answers the services it replaces, and TearDown puts them back so
        // later tests see the program's own.
        FPrevious = SetDefaultVideoServices(services);
        FMain.resize(400, 300);
        FOverview = new TChannelOverview(&FMain);
        FOverview->ShowChannels(ChannelList());
    }

    void TearDown() override
    {
        // Video windows are deleted here, before FMain goes, so the next test's Windows() starts
        // from none.
        for (TfrmVideo *w : Windows())
            delete w;
        SetDefaultVideoServices(FPrevious);
        ChannelList().Clear();
        ResetAppSettingsForTest();
    }

    static QList<TfrmVideo *> Windows()
    {
        // A video form parented to FMain is still a window of its own, so it is found among the
        // top-level widgets.
        QList<TfrmVideo *> list;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *video = qobject_cast<TfrmVideo *>(w))
                list << video;
        return list;
    }

    void DoubleClick(int ARow)
    {
        auto *list = FOverview->findChild<QListWidget *>(QStringLiteral("lvChannels"));
        // ASSERT_NE in a void helper ends only the helper, and the calling test goes on.
        ASSERT_NE(list, nullptr);
        // The signal is emitted directly, as a double click on that row would emit it.
        emit list->itemDoubleClicked(list->item(ARow));
    }

    TTempDataDir FData;
    TVideoServices FPrevious;
    QWidget FMain;
    TChannelOverview *FOverview = nullptr;
};

TEST_F(ChannelOverviewTest, DoubleClickPlaysTheChannelInOneVideoWindow)
{
    DoubleClick(1);
    ASSERT_EQ(Windows().size(), 1);
    TfrmVideo *video = Windows().first();
    EXPECT_EQ(video->CurrentChannelId(), 20);
    // Row 1 is channel 20, and the new window holds the whole list in overview order.
    EXPECT_EQ(video->ChannelIds(), (std::vector<int64_t>{10, 20, 30}));
    EXPECT_EQ(video->MediaPlayer()->Filename(), QStringLiteral("http://tv.example/20.mpd"));
    // Owned by the main window, so it goes with it.
    EXPECT_EQ(video->parentWidget(), &FMain);

    // The second click reuses the open window instead of opening another.
    DoubleClick(2);
    ASSERT_EQ(Windows().size(), 1);
    EXPECT_EQ(video->CurrentChannelId(), 30);
}

TEST_F(ChannelOverviewTest, AListeningControllerTakesTheClick)
{
    // The spy's connection gives the signal a receiver, and the overview then hands the row out
    // instead of opening a window.
    QSignalSpy activated(FOverview, &TChannelOverview::ChannelActivated);
    DoubleClick(0);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.first().first().toInt(), 0);
    EXPECT_TRUE(Windows().isEmpty());
}

} // namespace
