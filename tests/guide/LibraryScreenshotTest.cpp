// Writes the pictures of the smart-EPG page, the preview over the guide and
// the replay page into the folder named by LUMARO_SCREENSHOT_DIR, filled from
// the sandbox head-end. Without that variable the case is skipped.

#include "EPGFormFixture.h"
#include "guide/EPGForm.h"
#include "guide/LibraryPages.h"
#include "guide/LibraryRows.h"
#include "guide/PreviewForm.h"
#include "guide/SmartEPGFrame.h"
#include "guide/CriteriaFrame.h"
#include "guide/Timeline.h"
#include "services/HttpClient.h"
#include "support/TestSupport.h"
#include "widgets/Style.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

// The operator's pictures are served encrypted; the sandbox serves them
// plainly, so the screenshot fetches them itself.
QImage FetchPlain(QString AUrl)
{
    AUrl.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    const THttpResponse reply = HttpClient().Get(AUrl);
    QImage image;
    image.loadFromData(reply.Body);
    return image;
}

void Save(QWidget &AWidget, const QString &AFile)
{
    // Pending layout and paint events run first, so the grab shows the widget's finished state and
    // not the state before its last changes.
    QApplication::processEvents();
    EXPECT_TRUE(AWidget.grab().save(AFile)) << AFile.toStdString();
}

// SetUp skips the case unless a target folder is named. It then applies the style, switches to the
// German locale, loads the demo channels and three days of guide, and gives the matching guide
// entries a picture address on the sandbox.
class LibraryScreenshot : public THeadEndSuite {
protected:
    void SetUp() override
    {
        THeadEndSuite::SetUp();
        // GTEST_SKIP here skips the test body, and gtest still runs TearDown afterwards.
        FDir = qEnvironmentVariable("LUMARO_SCREENSHOT_DIR");
        if (FDir.isEmpty())
            GTEST_SKIP() << "LUMARO_SCREENSHOT_DIR is not set";
        Style::Apply(*qApp);
        // Dates and day names as the German user sees them.
        FLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        LoadDemoChannels(HeadEnd().BaseUrl());
        LoadDemoGuide(3);
        // The guide documents carry a picture for every programme.
        const QDate today = QtFromDateTime(Now()).date();
        // The locker lives until SetUp returns, so every SetPicture in the loop runs while it is
        // held.
        TEPGLocker lock;
        // Channels with no demo counterpart, and shows with no guide entry, are skipped without
        // error.
        for (int c = 0; c < ChannelList().Count(); ++c)
            if (const TDemoChannel *channel = FindDemoChannel(ChannelList()[c]->ID()))
                for (int d = 0; d < 3; ++d)
                    for (const TDemoShow &show : DemoDay(*channel, today.addDays(d)))
                        if (TEPGClass *event = EPGBuffer()->FindByEventID(channel->Id, show.Serial))
                            event->SetPicture(HeadEnd().BaseUrl() + show.PicturePath());
    }
    // The channel list and guide buffer are process-wide, so they are emptied here to keep them
    // from leaking into the next case.
    void TearDown() override
    {
        ChannelList().Clear();
        EPGBuffer()->ClearBuffer();
        QLocale::setDefault(FLocale);
    }
    QString FDir;
    QLocale FLocale;
    TTempDataDir FData;
};

} // namespace

TEST_F(LibraryScreenshot, SmartEPGWithResults)
{
    TframeSmartEPG page;
    page.OnNotify = [](const QString &) {};
    page.resize(1100, 780);
    // Adding the search gives it one criteria row, which the next lines fill.
    page.Add(QStringLiteral("Ermittler"));
    TframeCriteria *row = page.CriteriaRows().front();
    row->cbProperty->setCurrentIndex(ctDescription);
    row->edString->setText(QStringLiteral("Kommissare"));
    // A second criterion is inserted after the first, which limits the results by time frame from
    // 18:00.
    TframeCriteria *second = page.AddCriterion(row);
    second->cbProperty->setCurrentIndex(ctTimeFrame);
    second->cbTime->setCurrentIndex(2);
    second->edTimeFrom->setTime(QTime(18, 0));
    // Saving collapses the editor and fills the results, and reopening the editor makes both show
    // in the picture.
    page.SaveCriteria();
    page.SetSmartEPGEditor(true);
    // At least three rows are needed, so that row 1 can be selected with a row on each side.
    ASSERT_GT(page.Results()->rowCount(), 2);
    // Only the first six rows get pictures, fetched directly because the guide addresses are
    // https.
    for (int i = 0; i < 6 && i < page.Results()->rowCount(); ++i)
        page.Results()->SetPicture(page.Results()->Row(i)->LogoUrl, FetchPlain(page.Results()->Row(i)->LogoUrl));
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Selecting row 1 makes the selected look appear in the picture.
    page.lvEPG->setCurrentIndex(page.Results()->index(1));
    Save(page, FDir + QStringLiteral("/smart-epg.png"));
}

TEST_F(LibraryScreenshot, PreviewOverTheGuide)
{
    // The fake host turns on replay and real logos and gives a user name, so the guide shows those
    // parts as a signed-in user would see them.
    TFakeHost host;
    host.Replay = true;
    host.RealLogos = true;
    host.UserName = QStringLiteral("demo@lumaro.example");
    TfrmEPG form(&host);
    form.resize(1280, 800);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.SelectPage(TfrmEPG::pgGuide);
    form.FillTimeline();
    TTimeline *grid = form.Timeline();
    ASSERT_GT(grid->Count(), 2);
    TChannelItem *row = grid->GetChannelItem(1);
    // 1.0 / 24 of a day is one hour. The cell chosen is the first one on channel row 1 that ends
    // more than an hour from now.
    TTimelineItem *cell = row->GetItem(row->FirstEndingAfter(Now() + 1.0 / 24));
    // Moves to the first recordable cell from there on. std::min keeps the index in range, so when
    // nothing is recordable the last cell is used.
    for (int i = row->IndexOf(cell); i < row->Count() && !row->GetItem(i)->Data.CanRecord(); ++i)
        cell = row->GetItem(std::min(i + 1, row->Count() - 1));
    grid->SetSelected(cell);
    // The predicate is always false, so this simply waits the full 1.5 s for the channel logos to
    // load.
    WaitFor([] { return false; }, 1500);   // channel logos
    TfrmPreview *preview = ShowEventPreview(grid, cell->Data, form.mapToGlobal(QPoint(520, 620)), nullptr);
    // The background is set by hand from the plain fetch, because the preview's own load would get
    // the encrypted picture.
    preview->imgBackground->setPixmap(QPixmap::fromImage(FetchPlain(cell->Data.Picture)));
    WaitFor([&] { return !preview->imgpreview->pixmap().isNull(); }, 3000);
    QApplication::processEvents();
    // The preview is its own top-level window, so the form's grab lacks it. It is painted into the
    // shot at its position mapped into form coordinates.
    QImage shot = form.grab().toImage();
    QPainter painter(&shot);
    painter.drawPixmap(form.mapFromGlobal(preview->pos()), preview->grab());
    painter.end();
    EXPECT_TRUE(shot.save(FDir + QStringLiteral("/preview.png")));
    // The test owns the preview that ShowEventPreview returned and must delete it.
    delete preview;
}

TEST_F(LibraryScreenshot, ReplayPage)
{
    TframeReplay page;
    page.resize(1100, 780);
    // Waits up to 10 s for the page's first response from the sandbox.
    ASSERT_TRUE(WaitFor([&] { return page.Responses() > 0; }, 10000));
    // The second day button is clicked, and the rows checked below are that day's rows.
    page.FDays[1]->click();
    ASSERT_GT(page.Rows()->rowCount(), 3);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const auto visibleLoaded = [&] {
        // Header rows carry no logo and are not waited for.
        for (int i = 0; i < 6 && i < page.Rows()->rowCount(); ++i)   // the header and five rows
            if (!page.Rows()->Row(i)->Header && !page.Rows()->HasPicture(page.Rows()->Row(i)->LogoUrl))
                return false;
        return true;
    };
    // Asks for a repaint so the visible rows are drawn before their pictures are awaited.
    page.lvMediaview->viewport()->update();
    // The result is ignored, so after 5 s the picture is saved even if some logos are still
    // missing.
    WaitFor(visibleLoaded, 5000);
    page.lvMediaview->setCurrentIndex(page.Rows()->index(1));
    Save(page, FDir + QStringLiteral("/replay.png"));
}
