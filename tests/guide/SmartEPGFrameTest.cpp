// The smart-EPG page: new searches, saving with the title fallback, loading,
// the result rows, the phrase search over them, and saved searches kept when
// "smartepg.db" was damaged.

#include "data/ByteStream.h"
#include "data/ChannelList.h"
#include "guide/CriteriaFrame.h"
#include "guide/LibraryRows.h"
#include "guide/SmartEPGFrame.h"
#include "support/AccessibilitySupport.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// There is no head-end here: the fixture builds its own channels and guide entries and a temporary
// data folder for the search file.
class SmartEPGFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ChannelList().Clear();
        EPGBuffer()->ClearBuffer();
        AddChannel(1, "Das Erste");
        AddChannel(2, "Krimikanal");
        // Midnight tomorrow. Every programme lies in the future, and the 20:00 start of "Krimi am
        // Abend" gives the row's time text.
        const TDateTime start = DateOf(Now()) + 1;   // tomorrow
        AddEvent(1, 1, start + EncodeTime(20, 15, 0, 0), 90, "Tatort", "Der Fall", "Kommissare ermitteln");
        AddEvent(1, 2, start + EncodeTime(21, 45, 0, 0), 45, "Tagesthemen", "", "Nachrichten");
        AddEvent(2, 3, start + EncodeTime(20, 0, 0, 0), 60, "Krimi am Abend", "Folge 2", "Spannung", true);
        // Channel 3 is not in the list, so this programme must never appear among results.
        AddEvent(3, 4, start + EncodeTime(20, 0, 0, 0), 60, "Krimi ohne Sender", "", "");
    }
    void TearDown() override
    {
        ChannelList().Clear();
        EPGBuffer()->ClearBuffer();
    }
    static void AddChannel(int64_t AId, const char *AName)
    {
        TBaseChannel c;
        c.SetID(AId);
        c.SetName(QString::fromUtf8(AName));
        ChannelList().Add(&c);
    }
    static void AddEvent(int64_t AChannel, uint32_t AId, TDateTime AStart, int AMinutes, const char *ATitle,
                         const char *AEvent, const char *ADescription, bool ARecordable = false)
    {
        TEPGClass e;
        e.SetEPGChannelID(AChannel);
        e.SetEventID(AId);
        e.SetTime(AStart);
        e.SetDuration(AMinutes * OneMinute);
        e.SetTitle(QString::fromUtf8(ATitle));
        e.SetEvent(QString::fromUtf8(AEvent));
        e.SetDescription(QString::fromUtf8(ADescription));
        // The picture address is http. Result rows report it as https, as the first test expects
        // for event 3.
        e.SetPicture(QStringLiteral("http://bilder.example/%1.png").arg(AId));
        // Only the recordable event gets the allowing rights string; the rest get "0".
        e.SetUsageRights(ARecordable ? QStringLiteral("0000001000000000") : QStringLiteral("0"));
        EPGBuffer()->AddEntry(&e, true);
    }
    // DataFolder() is joined without a separator, so its value must end in one.
    QString DbFile() const { return FData.DataFolder() + QStringLiteral("smartepg.db"); }

    TTempDataDir FData;
};

// Collects each result row's Detail field, which holds the programme title.
QStringList Titles(const TframeSmartEPG &AFrame)
{
    QStringList titles;
    for (const TLibraryRow &row : AFrame.Results()->Rows())
        titles << row.Detail;
    return titles;
}

} // namespace

TEST_F(SmartEPGFrameTest, ANewSearchOpensEmptyAndFindsOnlyOnceSavedWithCriteria)
{
    TframeSmartEPG frame;
    int rebuilds = 0;
    // Counts sidebar rebuilds and checks that none of them reports a deletion.
    frame.OnRebuildSideBar = [&](TframeSmartEPG *, bool ADeleted) {
        EXPECT_FALSE(ADeleted);
        ++rebuilds;
    };
    EXPECT_FALSE(frame.SmartEPGEditor()) << "collapsed at start";
    // Adding opens the editor with one default row: any field, "contains", empty text, and no
    // results yet.
    frame.Add(QStringLiteral("Kriterium 1"));
    EXPECT_EQ(1, rebuilds);
    EXPECT_TRUE(frame.Available());
    EXPECT_TRUE(frame.SmartEPGEditor());
    ASSERT_EQ(1u, frame.CriteriaRows().size());
    const TframeCriteria *row = frame.CriteriaRows().front();
    EXPECT_EQ(QStringLiteral("Beliebiges Feld"), row->cbProperty->currentText());
    EXPECT_EQ(QStringLiteral("enthält"), row->cbStringContain->currentText());
    EXPECT_TRUE(row->edString->text().isEmpty());
    EXPECT_EQ(0, frame.Results()->rowCount());
    EXPECT_EQ(QStringLiteral("Kriterium 1"), frame.edCriteriaTitle->text());

    frame.CriteriaRows().front()->edString->setText(QStringLiteral("Krimi"));
    // "Krimi" in any field matches "Krimi am Abend" and "Krimi ohne Sender". Only the first is
    // kept, as channel 3 is not listed.
    frame.SaveCriteria();
    EXPECT_EQ(2, rebuilds);
    EXPECT_FALSE(frame.SmartEPGEditor()) << "saving collapses the editor";
    EXPECT_EQ(QStringList{QStringLiteral("Krimi am Abend")}, Titles(frame))
        << "the programme of a channel outside the list is left out";
    const TLibraryRow &result = frame.Results()->Rows().front();
    EXPECT_TRUE(result.CanRecord);
    EXPECT_EQ(2, result.ChannelId);
    EXPECT_EQ(QStringLiteral("https://bilder.example/3.png"), result.LogoUrl);
    // The channel text is the channel name, three tabs, a clock sign and a space. It ends with the
    // start and end, 20:00 + 60 min = 21:00.
    EXPECT_TRUE(result.Channel.startsWith(QString::fromUtf8("Krimikanal\t\t\t\U0001F551 ")));
    EXPECT_TRUE(result.Channel.endsWith(QStringLiteral(" 20:00 - 21:00")));
    // The row text is the episode name and the description, with one blank line between them.
    EXPECT_EQ(QStringLiteral("Folge 2\r\n\r\nSpannung"), result.Text);

    // The file holds the search; a new frame reads it back.
    TframeSmartEPG again;
    ASSERT_EQ(1, again.Count());
    EXPECT_EQ(QStringLiteral("Kriterium 1"), again.GetItem(0));
    EXPECT_EQ(QStringLiteral("Krimi"), again.SearchList()[0]->GetItem(0)->SearchString);
}

TEST_F(SmartEPGFrameTest, AnEmptyTitleTakesTheFirstSearchText)
{
    TframeSmartEPG frame;
    // Load(-1) shows a new, unnamed search without adding it to the list.
    frame.Load(-1);
    frame.SetSmartEPGEditor(true);
    TframeCriteria *first = frame.CriteriaRows().front();
    TframeCriteria *second = frame.AddCriterion(first);
    first->cbProperty->setCurrentIndex(ctTitle);
    second->edString->setText(QStringLiteral("Tatort"));   // a later row's text is not taken
    first->edString->setText(QStringLiteral("Krimi"));
    // With an empty title, the search is named after the first row's text, "Krimi". Both rows are
    // saved, the first as a title criterion.
    frame.SaveCriteria();
    ASSERT_EQ(1, frame.Count());
    EXPECT_EQ(QStringLiteral("Krimi"), frame.GetItem(0));
    EXPECT_EQ(2, frame.SearchList()[0]->Count());
    EXPECT_EQ(ctTitle, frame.SearchList()[0]->GetItem(0)->_Type);

    // No title and no text: nothing is saved.
    frame.Load(-1);
    // Fresh rows with neither title nor text add nothing, and the count stays at one.
    frame.SaveCriteria();
    EXPECT_EQ(1, frame.Count());
}

TEST_F(SmartEPGFrameTest, ASearchSavedWithoutACurrentOneIsShownAndSavedAgainInPlace)
{
    TframeSmartEPG frame;
    frame.Load(-1);
    frame.CriteriaRows().front()->edString->setText(QStringLiteral("Krimi"));
    frame.SaveCriteria();
    EXPECT_TRUE(frame.Available());
    EXPECT_EQ(1, frame.Results()->rowCount());
    frame.SetSmartEPGEditor(true);
    frame.edCriteriaTitle->setText(QStringLiteral("Krimis"));
    // The renamed search replaces the saved one and is not added a second time.
    frame.SaveCriteria();
    ASSERT_EQ(1, frame.Count());
    EXPECT_EQ(QStringLiteral("Krimis"), frame.GetItem(0));
}

TEST_F(SmartEPGFrameTest, RowsAreAddedAfterTheirRowAndTheLastOneStays)
{
    TframeSmartEPG frame;
    frame.Add(QStringLiteral("Kriterium 1"));
    TframeCriteria *first = frame.CriteriaRows().front();
    // Deleting the only row is refused.
    first->btnDelete->click();
    EXPECT_EQ(1u, frame.CriteriaRows().size()) << "the last row stays";
    // Each click inserts directly after the first row, so the row added second ends up in the
    // middle.
    first->btnAdd->click();
    first->btnAdd->click();
    ASSERT_EQ(3u, frame.CriteriaRows().size());
    TframeCriteria *last = frame.CriteriaRows().back();
    TframeCriteria *middle = frame.CriteriaRows()[1];
    EXPECT_EQ(first, frame.CriteriaRows().front());
    EXPECT_NE(middle->objectName(), last->objectName());
    EXPECT_TRUE(middle->objectName().startsWith(QLatin1Char('_')));
    // The editor's maximum height is TopHeight plus 35 plus 35 per row. Three rows give TopHeight
    // + 140.
    EXPECT_EQ(TframeSmartEPG::TopHeight + 35 + 3 * 35, frame.expBody->maximumHeight());
    for (int i = 0; i < 3; ++i)
        first->btnAdd->click();
    // With six rows the height stops at four rows, TopHeight + 175.
    EXPECT_EQ(TframeSmartEPG::TopHeight + 35 + 4 * 35, frame.expBody->maximumHeight()) << "four rows at most are visible";
    middle->btnDelete->click();
    EXPECT_EQ(5u, frame.CriteriaRows().size());
    // Deleting the middle row removes exactly that row and leaves five.
    EXPECT_EQ(frame.CriteriaRows().end(), std::find(frame.CriteriaRows().begin(), frame.CriteriaRows().end(), middle));
}

TEST_F(SmartEPGFrameTest, LoadingTheShownSearchAgainRebuildsNothing)
{
    {
        TframeSmartEPG frame;
        frame.Add(QStringLiteral("Krimi"));
        frame.CriteriaRows().front()->edString->setText(QStringLiteral("Krimi"));
        frame.SaveCriteria();
        frame.Add(QStringLiteral("Leer"));
    }
    TframeSmartEPG frame;
    frame.Load(0);
    ASSERT_EQ(1, frame.Results()->rowCount());
    TframeCriteria *row = frame.CriteriaRows().front();
    row->edString->setText(QStringLiteral("ungespeichert"));
    // Loading the search already shown keeps the same row widgets and their unsaved text.
    frame.Load(0);
    EXPECT_EQ(row, frame.CriteriaRows().front());
    EXPECT_EQ(QStringLiteral("ungespeichert"), row->edString->text());
    // Another search replaces the rows; unsaved edits are gone.
    frame.Load(1);
    EXPECT_EQ(0, frame.Results()->rowCount());
    frame.Load(0);
    EXPECT_EQ(QStringLiteral("Krimi"), frame.CriteriaRows().front()->edString->text());
}

TEST_F(SmartEPGFrameTest, DeletingTheShownSearchEmptiesThePage)
{
    TframeSmartEPG frame;
    frame.Add(QStringLiteral("Eins"));
    frame.Add(QStringLiteral("Zwei"));
    bool deleted = false;
    frame.OnRebuildSideBar = [&](TframeSmartEPG *, bool ADeleted) { deleted = ADeleted; };
    // An index outside the list reports no deletion.
    frame.Delete(7);
    EXPECT_FALSE(deleted);
    // The button deletes the search on show, "Zwei", and leaves the page empty with no search
    // available.
    frame.btnDelete->click();
    EXPECT_TRUE(deleted);
    EXPECT_EQ(1, frame.Count());
    EXPECT_EQ(QStringLiteral("Eins"), frame.GetItem(0));
    EXPECT_FALSE(frame.Available());
    EXPECT_TRUE(frame.edCriteriaTitle->text().isEmpty());
}

TEST_F(SmartEPGFrameTest, TheRecordButtonOfARecordableRowSchedulesIt)
{
    TframeSmartEPG frame;
    frame.Add(QStringLiteral("Krimi"));
    frame.CriteriaRows().front()->edString->setText(QStringLiteral("Krimi"));
    frame.SaveCriteria();
    ASSERT_EQ(1, frame.Results()->rowCount());
    std::vector<std::pair<int64_t, TDateTime>> asked;
    frame.OnAddRecording = [&](int64_t AChannel, TDateTime AStart) {
        asked.push_back({AChannel, AStart});
        return true;
    };
    QStringList notices;
    frame.OnNotify = [&](const QString &AText) { notices << AText; };
    frame.resize(900, 700);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    const QRect rowRect = frame.lvEPG->visualRect(frame.Results()->index(0));
    auto *delegate = static_cast<TLibraryDelegate *>(frame.lvEPG->itemDelegate());
    // A click beside the button selects the row and records nothing.
    QTest::mouseClick(frame.lvEPG->viewport(), Qt::LeftButton, {}, rowRect.center());
    EXPECT_TRUE(asked.empty());
    // Only a click inside the delegate's record area calls OnAddRecording, with channel 2 and the
    // row's start time. The handler returns true, so the "wird aufgezeichnet" notice follows.
    QTest::mouseClick(frame.lvEPG->viewport(), Qt::LeftButton, {}, delegate->RecordRect(rowRect).center());
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ(2, asked[0].first);
    EXPECT_EQ(frame.Results()->Rows().front().StartTime, asked[0].second);
    EXPECT_EQ(QStringList{QStringLiteral("\"Krimi am Abend\" wird aufgezeichnet")}, notices);
}

TEST_F(SmartEPGFrameTest, DoSearchMovesToTheNextMatchingRowWithoutWrapping)
{
    TframeSmartEPG frame;
    frame.Add(QStringLiteral("Alles"));
    TframeCriteria *row = frame.CriteriaRows().front();
    // "Does not contain" with a phrase no programme has matches every programme on a listed
    // channel, so all three listed rows come back.
    row->cbStringContain->setCurrentIndex(ccDontContain);
    row->edString->setText(QStringLiteral("nichts davon"));
    frame.SaveCriteria();
    ASSERT_EQ(3, frame.Results()->rowCount());   // Tatort, Tagesthemen, Krimi am Abend
    // Matching ignores case and takes in the row's title as well as its channel text, as
    // "krimikanal" shows.
    frame.DoSearch(QStringLiteral("TATORT"));
    EXPECT_EQ(0, frame.lvEPG->currentIndex().row()) << "no selection: the first row counts";
    frame.DoSearch(QStringLiteral("krimikanal"));
    EXPECT_EQ(2, frame.lvEPG->currentIndex().row());
    // "Tagesthemen" matches but sits before the selected row 2, so the selection stays.
    frame.DoSearch(QStringLiteral("nachrichten"));
    EXPECT_EQ(2, frame.lvEPG->currentIndex().row()) << "only rows after the selection, no wrap-around";
}

TEST_F(SmartEPGFrameTest, ADamagedFileIsKeptBeforeTheFirstSaveAndTheUserToldOnce)
{
    TSearchList good;
    auto *list = good.Add(new TCriteriaList);
    list->SetTitle(QStringLiteral("Gerettet"));
    auto *c = new TCriteria;
    c->_Type = ctTitle;
    c->SearchString = QStringLiteral("Tatort");
    list->Add(c);
    // A second search whose record is cut short: it and everything after it is lost to the reader.
    const QByteArray damaged = good.SaveToBytes() + QByteArray::fromHex("05000000") + QByteArray("\x09\0\0\0Verl", 8);
    QDir().mkpath(FData.DataFolder());
    WriteAll(DbFile(), damaged);

    QStringList notices;
    TframeSmartEPG frame;
    frame.OnNotify = [&](const QString &AText) { notices << AText; };
    // Only the search from before the damaged record is loaded.
    ASSERT_EQ(1, frame.Count());
    EXPECT_EQ(QStringLiteral("Gerettet"), frame.GetItem(0));
    EXPECT_TRUE(notices.isEmpty()) << "nothing is replaced before a save";

    // The first save copies the damaged file to ".bad" unchanged, tells the user once, and writes
    // a sound file with both searches.
    frame.Add(QStringLiteral("Neu"));
    ASSERT_EQ(1, notices.size());
    EXPECT_TRUE(notices[0].contains(QStringLiteral("beschädigt")));
    EXPECT_EQ(DbFile() + QStringLiteral(".bad"), frame.DamagedCopy());
    EXPECT_EQ(damaged, ReadAll(frame.DamagedCopy()));
    TSearchList reread;
    ASSERT_TRUE(reread.LoadFromFile(DbFile()));
    EXPECT_EQ(2, reread.Count());

    // Later saves in the same frame leave both the notice count and the copy alone.
    frame.Add(QStringLiteral("Noch eine"));
    EXPECT_EQ(1, notices.size()) << "told once";
    EXPECT_EQ(damaged, ReadAll(frame.DamagedCopy()));

    // A second damaged start never overwrites the copy kept before.
    const QByteArray second = ReadAll(DbFile()) + QByteArray("\xff\xff\xff\x7f", 4);
    WriteAll(DbFile(), second);
    TframeSmartEPG later;
    later.OnNotify = [](const QString &) {};
    later.Add(QStringLiteral("Später"));
    // ".bad" is taken, so the next copy goes to ".bad2" and the first copy keeps the old bytes.
    EXPECT_EQ(DbFile() + QStringLiteral(".bad2"), later.DamagedCopy());
    EXPECT_EQ(second, ReadAll(later.DamagedCopy()));
    EXPECT_EQ(damaged, ReadAll(DbFile() + QStringLiteral(".bad")));
}

TEST_F(SmartEPGFrameTest, ASoundFileIsNeverCopiedAside)
{
    {
        // The first frame writes a sound file, so the second frame's save has nothing to set
        // aside.
        TframeSmartEPG frame;
        frame.Add(QStringLiteral("Eins"));
    }
    TframeSmartEPG frame;
    frame.Add(QStringLiteral("Zwei"));
    EXPECT_TRUE(frame.DamagedCopy().isEmpty());
    EXPECT_FALSE(QFile::exists(DbFile() + QStringLiteral(".bad")));
}

TEST_F(SmartEPGFrameTest, EveryControlOfTheEditorAndItsRowsHasAnAccessibleName)
{
    TframeSmartEPG frame;
    frame.resize(900, 600);
    frame.show();
    frame.Add(QStringLiteral("Kriterium 1"));
    ASSERT_EQ(1u, frame.CriteriaRows().size());
    TframeCriteria *row = frame.CriteriaRows().front();
    // Each property shows its own panel of controls.
    for (int i = 0; i < row->cbProperty->count(); ++i) {
        row->cbProperty->setCurrentIndex(i);
        EXPECT_EQ("", UnnamedControls(&frame)) << row->cbProperty->itemText(i).toStdString();
    }
    EXPECT_EQ(QStringLiteral("Kriterium hinzufügen"), row->btnAdd->toolTip()) << "the button shows only a sign";
    EXPECT_EQ(QStringLiteral("Suche speichern"),
              QAccessible::queryAccessibleInterface(frame.btnSave)->text(QAccessible::Name));

    row->cbProperty->setCurrentIndex(0);
    row->edString->setText(QStringLiteral("Krimi"));
    frame.SaveCriteria();
    // Saving collapses the editor and lists results, and the result rows' controls need names too.
    EXPECT_EQ("", UnnamedControls(&frame)) << "with the editor collapsed and results listed";
}
