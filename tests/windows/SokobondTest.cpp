// The molecule puzzle's rules step by step, its level table, its control and
// its window, also for keyboard users and screen readers.
#include "windows/Sokobond.h"
#include "windows/SokobondForm.h"

#include <QAccessible>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <unordered_set>

namespace {

using TDir = TSokobondDirection;

// Loads a fixture level and fails the test when it does not parse.
TSokobondLogic Loaded(const char *ALevel)
{
    TSokobondLogic logic;
    EXPECT_TRUE(logic.LoadLevel(ALevel)) << ALevel;
    return logic;
}

// A move as the game plays it: requested, taken by a step, slid to the end.
void Play(TSokobondLogic &ALogic, TDir ADirection)
{
    ALogic.Request(ADirection);
    ALogic.Step();
    for (int i = 0; i < 100 && ALogic.Running(); ++i)
        ALogic.Step();
}

// Everything that decides the future of a position. Molecules are the
// connected parts of the bond graph, so the bonds and the player's atoms
// stand for the molecule ids.
std::string StateKey(const TSokobondLogic &ALogic)
{
    std::string key;
    for (int row = 0; row < ALogic.Rows(); ++row) {
        for (int column = 0; column < ALogic.Columns(); ++column) {
            key += char('0' + ALogic.Cells()[row][column]);
            key += std::to_string(ALogic.Connections()[row][column]);
            key += ALogic.Molecules()[row][column] == 1 ? '*' : ',';
        }
    }
    return key;
}

// Breadth-first search over moves; the number of moves of a shortest
// solution, or -1 when none is found before AStateBound positions were seen.
int SolveByMoves(const TSokobondLogic &AStart, size_t AStateBound)
{
    std::unordered_set<std::string> seen{StateKey(AStart)};
    std::deque<std::pair<TSokobondLogic, int>> queue{{AStart, 0}};
    while (!queue.empty()) {
        auto [position, depth] = std::move(queue.front());
        queue.pop_front();
        for (TDir direction : {TDir::Left, TDir::Right, TDir::Up, TDir::Down}) {
            TSokobondLogic next = position;
            if (!next.Move(direction))
                continue;
            next.FinishSlide();
            if (next.Win())
                return depth + 1;
            if (!seen.insert(StateKey(next)).second)
                continue;
            if (seen.size() > AStateBound)
                return -1;
            queue.emplace_back(std::move(next), depth + 1);
        }
    }
    return -1;
}

} // namespace

TEST(SokobondLevels, EveryLevelParsesAndIsSolvable)
{
    // The largest level needs about 54,000 positions; the bound leaves room
    // for redesigns without letting a broken level search for minutes.
    constexpr size_t StateBound = 500000;
    for (int level = 0; level < TSokobondLogic::LevelCount; ++level) {
        SCOPED_TRACE(level + 1);
        TSokobondLogic logic;
        ASSERT_TRUE(logic.LoadLevel(TSokobondLogic::Levels()[level]));
        EXPECT_FALSE(logic.Solved()) << "solved before the first move";
        EXPECT_GT(SolveByMoves(logic, StateBound), 0);
    }
}

TEST(SokobondLevels, FactsHaveTextAndTitlesOnlyForTheFirstTen)
{
    for (int i = 0; i < TSokobondLogic::FactCount; ++i) {
        SCOPED_TRACE(i + 1);
        const TSokobondFact &fact = TSokobondLogic::Facts()[i];
        EXPECT_EQ(*fact.Title != 0, i < 10);
        EXPECT_NE(*fact.Line1, 0);
    }
}

TEST(SokobondLogic, RejectsLevelsThatDoNotParseOrAreOpen)
{
    const struct {
        const char *Name;
        const char *Level;
    } cases[] = {
        {"too short", "ec"},
        {"cells missing", "ecbb11111142411111"},
        {"cells left over", "ecbb1111114241111111"},
        {"digit out of range", "ecbb111111484111111"},
        {"player outside", "ecfb111111424111111"},
        {"player not on an atom", "ecbb111111224111111"},
        {"floor on the border", "ecbb111111424211111"},
        {"atom on the border", "ecbb111111424111141"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TSokobondLogic logic;
        ASSERT_TRUE(logic.LoadLevel("ecbb111111424111111"));
        EXPECT_FALSE(logic.LoadLevel(c.Level));
        EXPECT_EQ(logic.Columns(), 5) << "a rejected level leaves the grid alone";
    }
}

TEST(SokobondLogic, PushesAndBlockedPushes)
{
    const struct {
        const char *Name;
        const char *Level;
        TDir Direction;
        bool Moves;
        QPoint Player;
        const char *Row;   // cells of row 1 after the move
    } cases[] = {
        {"into free floor", "fcbb111111142221111111", TDir::Right, true, {2, 1}, "124221"},
        {"pushes a helium atom", "gcbb111111114322211111111", TDir::Right, true, {2, 1}, "1243221"},
        {"pushes a row of atoms", "gcbb111111114332211111111", TDir::Right, true, {2, 1}, "1243321"},
        {"against a wall", "fceb111111122241111111", TDir::Right, false, {4, 1}, "122241"},
        {"pushed atom against a wall", "fcdb111111122431111111", TDir::Right, false, {3, 1}, "122431"},
        {"only the last pushed atom blocked", "fcbb111111143331111111", TDir::Right, false, {1, 1}, "143331"},
        {"into the void", "fceb111111122240111111", TDir::Right, false, {4, 1}, "122240"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TSokobondLogic logic = Loaded(c.Level);
        EXPECT_EQ(logic.Move(c.Direction), c.Moves);
        EXPECT_EQ(logic.Running(), c.Moves);
        EXPECT_EQ(logic.Player(), c.Player);
        std::string row;
        for (int cell : logic.Cells()[1])
            row += char('0' + cell);
        EXPECT_EQ(row, c.Row);
    }
}

TEST(SokobondLogic, PushedMoleculeBlockedByItsOtherPart)
{
    // #######
    // #E.h..#   the helium player pushes the upper hydrogen onto the lower
    // #...h##   one's column, where the two bond; pushing the pair on, its
    // #######   lower atom would enter the wall while the rest of the way is free.
    TSokobondLogic logic = Loaded("gdbb1111111132422112224111111111");
    Play(logic, TDir::Right);
    Play(logic, TDir::Right);
    ASSERT_EQ(logic.Connections()[1][4], int(sbDown));
    ASSERT_EQ(logic.Player(), QPoint(3, 1));
    const TIntLevel before = logic.Cells();
    EXPECT_FALSE(logic.Move(TDir::Right));
    EXPECT_FALSE(logic.Running());
    EXPECT_EQ(logic.Player(), QPoint(3, 1));
    EXPECT_EQ(logic.Cells(), before);
}

TEST(SokobondLogic, BondingRules)
{
    const struct {
        const char *Name;
        const char *Level;
        TDir Direction;
        int PlayerConnection;   // FConnection of the player's atom after the move
        bool Merged;            // the other atom joined the player's molecule
        bool Win;
    } cases[] = {
        // #H.h#: hydrogen meets the hydrogen of another molecule.
        {"hydrogen to hydrogen", "ecbb111111424111111", TDir::Right, sbRight, true, true},
        // #.Hh#: neighbours from the start are not bonded; moving away leaves them so.
        {"starting neighbours stay apart", "eccb111111244111111", TDir::Left, 0, false, false},
        // #H.e#: helium has no free bond.
        {"helium never", "ecbb111111423111111", TDir::Right, 0, false, false},
        // #Hh.#: a pushed atom touching the pusher bonds with it.
        {"pushed partner bonds", "ecbb111111442111111", TDir::Right, sbRight, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TSokobondLogic logic = Loaded(c.Level);
        EXPECT_EQ(logic.Connections()[1][1] + logic.Connections()[1][2] + logic.Connections()[1][3], 0)
            << "nothing is bonded at the start";
        Play(logic, c.Direction);
        const QPoint player = logic.Player();
        EXPECT_EQ(logic.Connections()[player.y()][player.x()], c.PlayerConnection);
        int playerAtoms = 0;
        for (const auto &row : logic.Molecules())
            playerAtoms += int(std::count(row.begin(), row.end(), 1));
        EXPECT_EQ(playerAtoms, c.Merged ? 2 : 1);
        EXPECT_EQ(logic.Win(), c.Win);
    }
}

TEST(SokobondLogic, FullAtomsBondNoMore)
{
    // ########
    // #H.h..h#  the player's hydrogen takes one partner; once both are full,
    // ########  sliding the pair up to the third hydrogen bonds nothing more.
    TSokobondLogic logic = Loaded("hcbb111111111424224111111111");
    Play(logic, TDir::Right);
    EXPECT_EQ(logic.Connections()[1][2], int(sbRight));
    EXPECT_EQ(logic.Connections()[1][3], int(sbLeft));
    EXPECT_FALSE(logic.Win()) << "the third hydrogen is still free";
    Play(logic, TDir::Right);
    Play(logic, TDir::Right);
    EXPECT_EQ(logic.Connections()[1][5], int(sbLeft)) << "the pair slid on unchanged";
    EXPECT_EQ(logic.Connections()[1][6], 0);
    EXPECT_FALSE(logic.Win());
}

TEST(SokobondLogic, WinOnlyAfterTheSlideEnds)
{
    TSokobondLogic logic = Loaded("ecbb111111424111111");
    logic.Request(TDir::Right);
    logic.Step();
    ASSERT_TRUE(logic.Running());
    EXPECT_EQ(logic.MovementX(1, 2), -40);
    EXPECT_TRUE(logic.Solved()) << "the bond exists as soon as the atoms meet";
    int steps = 0;
    while (logic.Running() && steps < 100) {
        EXPECT_FALSE(logic.Win()) << "after " << steps << " slide steps";
        logic.Step();
        ++steps;
    }
    // 20 steps of 2 pixels, and one more that finds nothing left to slide.
    EXPECT_EQ(steps, 21);
    EXPECT_TRUE(logic.Win());
}

TEST(SokobondLogic, StepsFollowRealTime)
{
    TSokobondLogic logic;
    logic.SetLastTime(1000);
    EXPECT_EQ(logic.Advance(1025), 2);
    EXPECT_EQ(logic.Advance(1030), 1) << "the 5 ms left over count";
    EXPECT_EQ(logic.Advance(1030), 0);
    logic.SetLastTime(0xFFFFFFF0u);
    EXPECT_EQ(logic.Advance(0x0000000Eu), 3) << "across the tick counter's wrap";
    EXPECT_EQ(logic.Advance(0x0000000Eu + 3600000u), int(TSokobondLogic::MaxCatchUpMs / 10))
        << "an hour away is not played through";
}

TEST(SokobondLogic, LevelsWrapAroundAndReload)
{
    TSokobondLogic logic;
    logic.Step();
    TSokobondLogic first = Loaded(TSokobondLogic::Levels()[0]);
    EXPECT_EQ(logic.Cells(), first.Cells());

    for (int i = 0; i < TSokobondLogic::LevelCount - 1; ++i)
        logic.NextLevel();
    EXPECT_EQ(logic.Level(), 16);
    logic.NextLevel();
    EXPECT_EQ(logic.Level(), 0);
    logic.PreviousLevel();
    EXPECT_EQ(logic.Level(), 16);
    logic.Step();
    EXPECT_EQ(logic.Cells(), Loaded(TSokobondLogic::Levels()[16]).Cells());

    // A restart puts moved atoms back and forgets a pending move.
    TSokobondLogic played;
    played.Step();
    Play(played, TDir::Right);
    ASSERT_NE(played.Cells(), first.Cells());
    played.Request(TDir::Left);
    played.Reset();
    EXPECT_EQ(played.Advance(0), 1) << "a reset runs at the next tick";
    EXPECT_EQ(played.Cells(), first.Cells());
    played.Step();
    EXPECT_EQ(played.Player(), first.Player());
}

TEST(SokobondControl, ClicksRequestMovesTowardsTheCell)
{
    TSokobond control;
    control.SetActive(false);
    control.resize(640, 480);
    control.Logic().Step();   // level 1: #H...h# with the player at column 1
    const double s = control.CellSize();
    const QPointF origin = control.GridOrigin();
    auto centreOf = [&](int AColumn, int ARow) {
        return QPoint(int(origin.x() + (AColumn + 0.5) * s), int(origin.y() + (ARow + 0.5) * s));
    };
    EXPECT_EQ(control.CellAt(centreOf(4, 1)), QPoint(4, 1));

    QTest::mouseClick(&control, Qt::LeftButton, {}, centreOf(1, 1));   // the player's own cell
    control.Logic().Step();
    EXPECT_FALSE(control.Logic().Running());

    QTest::mouseClick(&control, Qt::LeftButton, {}, centreOf(5, 2));   // right and one down: right wins
    control.Logic().Step();
    EXPECT_TRUE(control.Logic().Running());
    EXPECT_EQ(control.Logic().Player(), QPoint(2, 1));

    control.Logic().FinishSlide();
    Play(control.Logic(), TDir::Right);
    Play(control.Logic(), TDir::Right);
    ASSERT_TRUE(control.Win());
    QTest::mouseClick(&control, Qt::LeftButton, {}, centreOf(0, 0));
    EXPECT_EQ(control.Level(), 1) << "a click on a solved level goes on";
    control.Logic().Step();
    EXPECT_FALSE(control.Logic().Running()) << "the click's direction is not played in the new level";
}

TEST(SokobondControl, WindowKeysRestartAndContinue)
{
    TfrmSokobond form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Sokobond"));
    TSokobond *control = form.Sokobond();
    control->SetActive(false);
    control->Logic().Step();
    Play(control->Logic(), TDir::Right);

    QTest::keyClick(&form, Qt::Key_Space);
    EXPECT_EQ(control->Level(), 0) << "space only continues a solved level";
    QTest::keyClick(&form, Qt::Key_R, Qt::ShiftModifier);
    EXPECT_TRUE(control->Logic().LoadPending());
    control->Logic().Step();
    Play(control->Logic(), TDir::Right);
    Play(control->Logic(), TDir::Right);
    Play(control->Logic(), TDir::Right);
    ASSERT_TRUE(control->Win());
    QTest::keyClick(&form, Qt::Key_Space);
    EXPECT_EQ(control->Level(), 1);
    // Space again, or a click, before the next level is even loaded: the
    // level just left no longer counts as solved.
    EXPECT_FALSE(control->Win());
    QTest::keyClick(&form, Qt::Key_Space);
    QTest::mouseClick(control, Qt::LeftButton);
    EXPECT_EQ(control->Level(), 1);
}

TEST(SokobondControl, TimerRunsTheLogic)
{
    TSokobond control;
    EXPECT_TRUE(control.Active());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !control.Logic().LoadPending(); }, 2000));
    control.SetActive(false);
    EXPECT_FALSE(control.Active());
}

TEST(SokobondControl, KeyboardAlonePlaysAndClosesThePuzzle)
{
    QPointer<TfrmSokobond> form = new TfrmSokobond();
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    TSokobond *control = form->Sokobond();
    control->SetActive(false);
    TSokobondLogic &logic = control->Logic();
    logic.Step();   // level 1: #H...h# with the player at column 1
    auto press = [&](Qt::Key AKey) {
        QTest::keyClick(form, AKey);
        logic.Step();
        for (int i = 0; i < 100 && logic.Running(); ++i)
            logic.Step();
    };

    press(Qt::Key_Down);   // into the wall
    press(Qt::Key_Left);   // into the wall
    EXPECT_EQ(logic.Player(), QPoint(1, 1));
    press(Qt::Key_Right);
    EXPECT_EQ(logic.Player(), QPoint(2, 1));
    press(Qt::Key_Left);
    EXPECT_EQ(logic.Player(), QPoint(1, 1));
    for (int i = 0; i < 3; ++i)
        press(Qt::Key_Right);
    ASSERT_TRUE(control->Win());

    // Screen readers hear what the picture says at the top and the bottom.
    control->GameTick();
    QAccessibleInterface *access = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Molekül-Puzzle"));
    EXPECT_EQ(access->text(QAccessible::Description),
              QStringLiteral("Level: 1/17. Drücken Sie die Leertaste, um das nächste Level zu starten."));
    QTest::keyClick(form, Qt::Key_Space);
    EXPECT_EQ(control->Level(), 1);
    EXPECT_EQ(access->text(QAccessible::Description), QStringLiteral("Level: 2/17. Drücken Sie 'r' für einen Neustart"));

    // Escape closes the window and frees it.
    QTest::keyClick(form, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.isNull(); }));
    delete form.data();
}
