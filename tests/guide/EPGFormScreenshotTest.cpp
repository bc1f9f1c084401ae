// Pictures of the control centre for the documentation, filled from the
// sandbox's line-up (logos served by the in-process head-end) and guide. Runs
// only when LUMARO_SCREENSHOT_DIR names the folder to write to.

#include "EPGFormFixture.h"

#include "guide/EPGForm.h"
#include "guide/Timeline.h"
#include "support/TestSupport.h"
#include "widgets/Style.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QListView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class EPGFormScreenshotTest : public THeadEndSuite {};

TEST_F(EPGFormScreenshotTest, ChannelAndGuidePages)
{
    const QString folder = qEnvironmentVariable("LUMARO_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "LUMARO_SCREENSHOT_DIR is not set";
    TTempDataDir data;
    Style::Apply(*qApp);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    LoadDemoChannels(HeadEnd().BaseUrl());
    LoadDemoGuide(2);
    Favorites().Clear();
    for (int i : {0, 2, 5})
        Favorites().Add(ChannelList().Item(i)->ID());

    TFakeHost host;
    host.RealLogos = true;
    host.UserName = "demo@lumaro.example";
    host.Expires = "31.12.2027";
    host.Replay = true;
    TfrmEPG form(&host);
    form.resize(1100, 640);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.Update(TUpdateInformation::uiUser);
    form.Update(TUpdateInformation::uiChannels);
    form.ChannelView()->setCurrentIndex(form.ChannelModel()->index(1));
    // Logos arrive from the head-end one by one.
    WaitFor([&] {
        for (int i = 0; i < 10; ++i)
            if (form.ChannelLogo(*form.ChannelModel()->Row(i)).isNull())
                return false;
        return true;
    }, 10000);
    QApplication::processEvents();
    EXPECT_TRUE(form.grab().save(QDir(folder).filePath("control-centre-channels.png")));

    form.SelectPage(TfrmEPG::pgGuide);
    QApplication::processEvents();
    EXPECT_TRUE(form.grab().save(QDir(folder).filePath("control-centre-guide.png")));
    EPGBuffer()->ClearBuffer();
    ChannelList().Clear();
    Favorites().Clear();
}

} // namespace
