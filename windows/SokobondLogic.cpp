/*
 * Holds the puzzle rules and state as parallel grids of the same shape: FLevel for cell kinds,
 * FConnection for bond digits, FWhich for molecule ids (1 is the player's molecule), FBool for
 * bonds made by the running move, FIon for rotation angles, and FMovement for slide offsets.
 * Advance turns elapsed time into fixed 10 ms steps. Each Step does exactly one thing: it loads a
 * pending level, advances a running slide, or runs one queued Move. Move pushes whole molecules
 * and then bonds the atoms it moved; bonding merges molecule ids. The level is judged only after
 * the slide ends.
 */
#include "windows/SokobondLogic.h"

#include <algorithm>

namespace {

// Column and row count as letters ("a" = 1), the player's column and row as
// letters ("a" = 0), then one digit per cell, row by row.
const std::array<const char *, TSokobondLogic::LevelCount> GLevels = {
    "gcbb111111114222411111111",
    "gedd01111101124211122222114252211111111",
    "hedc1111111114222241122622211222242111111111",
    "ifec111111111122242221142272241122222221122242221111111111",
    "hebb1111111114222221122525211222224111111111",
    "iefc111111111142222241122626221142222241111111111",
    "ifgc111111111122422221142722521122222241122422221111111111",
    "ifdc111111111142222241122622221122225221142222221111111111",
    "jgdd1111111111142242224112222222211227226221122222224114222222211111111111",
    "jgfd1111111111122422422114222222411222772221142222224112242242211111111111",
    "ieed111111111142232241122232221122252221111111111",
    "hfdc111111111212222112242221111225211422225111111111",
    "hffe111111111211222114224241122222211322263111111111",
    "hfbb111111111522414112122221122422411252222111111111",
    "igfd111111111142322411122122241122127211122222321142222221111111111",
    "ighb111111111112122261124222221162222241122222411142122221111111111",
    "hfgd111111111222114112422221122422511252242111111111",
};

// One fact per level, by level index; levels 14 to 16 have none.
const std::array<TSokobondFact, TSokobondLogic::FactCount> GFacts = {{
    {"H₂ – Wasserstoff", "Wasserstoff ist das leichteste und häufigste Element im Universum.",
     "Sterne wie die Sonne gewinnen ihre Energie, indem sie ihn zu Helium verschmelzen."},
    {"H₂O – Wasser", "Ein Sauerstoffatom hält zwei Wasserstoffatome im Winkel von etwa 104,5 Grad.",
     "Eis ist leichter als flüssiges Wasser und schwimmt deshalb oben."},
    {"NH₃ – Ammoniak", "Ammoniak riecht stechend und ist ein Grundstoff für Düngemittel.",
     "Das Haber-Bosch-Verfahren gewinnt es aus Stickstoff und Wasserstoff."},
    {"CH₄ – Methan", "Methan ist der Hauptbestandteil von Erdgas.",
     "Als Treibhausgas wirkt es viel stärker als Kohlendioxid."},
    {"H₂O₂ – Wasserstoffperoxid", "Verdünnt dient es zum Bleichen und Desinfizieren.",
     "Es zerfällt langsam in Wasser und Sauerstoff."},
    {"N₂H₄ – Hydrazin", "Hydrazin treibt die Steuerdüsen vieler Satelliten an.", ""},
    {"CH₃OH – Methanol", "Methanol ist der einfachste Alkohol.",
     "Schon kleine Mengen sind giftig, weil der Körper daraus Formaldehyd bildet."},
    {"NH₂OH – Hydroxylamin", "Hydroxylamin ist ein Zwischenprodukt bei der Herstellung von Nylon.", ""},
    {"CH₃NH₂ – Methylamin", "Methylamin riecht nach Fisch.",
     "Es ist ein Baustein vieler Arzneistoffe und Pflanzenschutzmittel."},
    {"C₂H₆ – Ethan", "Ethan ist nach Methan der zweitgrößte Bestandteil von Erdgas.",
     "Aus ihm wird Ethen gewonnen, der Grundstoff von Polyethylen."},
    {"", "Helium ist ein Edelgas und geht keine Bindungen ein.",
     "Nach Wasserstoff ist es das zweithäufigste Element im Universum."},
    {"", "Eine Bindung entsteht, wenn zwei Atome ein Elektronenpaar teilen.",
     "Die Wertigkeit sagt, wie viele solcher Paare ein Atom eingehen kann."},
    {"", "Stickstoff macht etwa 78 Prozent der Luft aus, die wir atmen.", ""},
    {"", "Ein Tropfen Wasser enthält rund 1,7 Trilliarden Moleküle.", ""},
}};

// Returns -1 for anything that is not a lowercase letter, which LoadLevel rejects as a count below
// its minimum. LetterCount('c', 1) is 3; LetterCount('c', 0) is 2.
int LetterCount(char ALetter, int AOffset)
{
    return ALetter >= 'a' && ALetter <= 'z' ? ALetter - 'a' + AOffset : -1;
}

} // namespace

const std::array<const char *, TSokobondLogic::LevelCount> &TSokobondLogic::Levels()
{
    return GLevels;
}

const std::array<TSokobondFact, TSokobondLogic::FactCount> &TSokobondLogic::Facts()
{
    return GFacts;
}

// Random starting angles for the bond dots come from this generator; it is seeded once per object.
TSokobondLogic::TSokobondLogic()
    : FRandom(std::random_device{}())
{
}

// Adds up the decimal digits, one per direction. For example 1011 gives 1 + 0 + 1 + 1 = 3 bonds
// (left, right and down).
int TSokobondLogic::BondCount(int AConnection)
{
    int count = 0;
    for (; AConnection > 0; AConnection /= 10)
        count += AConnection % 10;
    return count;
}

int TSokobondLogic::FreeBonds(int ARow, int AColumn) const
{
    return Valence(FLevel[ARow][AColumn]) - BondCount(FConnection[ARow][AColumn]);
}

// Helium has valence 0 and no bonds, so it always counts as done. A grid with no atoms is solved.
bool TSokobondLogic::Solved() const
{
    for (int row = 0; row < Rows(); ++row) {
        for (int column = 0; column < Columns(); ++column) {
            if (IsAtom(row, column) && FreeBonds(row, column) != 0)
                return false;
        }
    }
    return true;
}

bool TSokobondLogic::LoadLevel(std::string_view ALevel)
{
    // Checked before the four header letters are read.
    if (ALevel.size() < 4)
        return false;
    const int columns = LetterCount(ALevel[0], 1);
    const int rows = LetterCount(ALevel[1], 1);
    const int playerColumn = LetterCount(ALevel[2], 0);
    const int playerRow = LetterCount(ALevel[3], 0);
    // A 3 x 3 grid needs exactly 4 + 9 = 13 characters. A longer or shorter string is rejected, as
    // is a player position outside the grid.
    if (columns < 1 || rows < 1 || playerColumn < 0 || playerRow < 0 || playerColumn >= columns ||
        playerRow >= rows || ALevel.size() != size_t(4 + rows * columns))
        return false;

    TIntLevel cells(rows, std::vector<int>(columns));
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const char digit = ALevel[4 + row * columns + column];
            if (digit < '0' || digit > '7')
                return false;
            const int value = digit - '0';
            const bool border = row == 0 || column == 0 || row == rows - 1 || column == columns - 1;
            // The border may only be void or wall. Atoms therefore start inside it, and since Move
            // never enters void or wall, every neighbour Move looks at stays inside the grid.
            if (border && value >= scFloor)
                return false;
            cells[row][column] = value;
        }
    }
    if (cells[playerRow][playerColumn] < scHelium)
        return false;

    // Nothing is changed before all checks pass, so a rejected string leaves the running level
    // intact. FCurLevel, FThink and FLastTime are kept as they are.
    FLeft = FRight = FUp = FDown = false;
    FRun = false;
    FWin = false;
    FLoadPending = false;
    FLevel = std::move(cells);
    FConnection.assign(rows, std::vector<int>(columns, 0));
    FWhich.assign(rows, std::vector<int>(columns, 0));
    FBool.assign(rows, std::vector<int>(columns, 0));
    // Twice the rows: the first half holds x offsets, the second half y offsets (see MovementY).
    FMovement.assign(2 * rows, std::vector<int>(columns, 0));
    // -1 marks cells without an atom; Step turns only angles of 0 or more.
    FIon.assign(rows, std::vector<double>(columns, -1));
    FPlayer = QPoint(playerColumn, playerRow);
    std::uniform_int_distribution<int> angle(0, 358);
    // Each atom starts as its own molecule. The player's atom gets 1 and the rest get 2, 3, ... in
    // row order.
    int nextId = 2;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (!IsAtom(row, column))
                continue;
            FIon[row][column] = angle(FRandom);
            FWhich[row][column] = row == playerRow && column == playerColumn ? 1 : nextId++;
        }
    }
    return true;
}

void TSokobondLogic::Reset()
{
    // The level being left is no longer solved, or a second space or click
    // before the next step would skip the level just asked for.
    FWin = false;
    FLoadPending = true;
    // Adding one step's time makes the very next Advance run at least one step, so the load
    // happens on the next tick.
    FThink += StepMs;
}

void TSokobondLogic::NextLevel()
{
    // From the last level (16) back to 0.
    FCurLevel = FCurLevel >= LevelCount - 1 ? 0 : FCurLevel + 1;
    Reset();
}

void TSokobondLogic::PreviousLevel()
{
    FCurLevel = FCurLevel <= 0 ? LevelCount - 1 : FCurLevel - 1;
    Reset();
}

// Only flags are set, so repeating a request before it is taken counts once.
void TSokobondLogic::Request(TSokobondDirection ADirection)
{
    switch (ADirection) {
    case TSokobondDirection::Left: FLeft = true; break;
    case TSokobondDirection::Right: FRight = true; break;
    case TSokobondDirection::Up: FUp = true; break;
    case TSokobondDirection::Down: FDown = true; break;
    }
}

// Unsigned subtraction also gives the right elapsed time when the tick count wraps. With FLastTime
// 1200 and ANow 1234, FThink grows by 34: 3 steps run and 4 ms carry over.
int TSokobondLogic::Advance(uint32_t ANow)
{
    FThink += ANow - FLastTime;
    FLastTime = ANow;
    // After the clamp, one call runs at most 100 steps.
    FThink = std::min(FThink, MaxCatchUpMs);
    int steps = 0;
    while (FThink >= uint32_t(StepMs)) {
        FThink -= StepMs;
        Step();
        ++steps;
    }
    return steps;
}

void TSokobondLogic::Step()
{
    if (FLoadPending) {
        if (!LoadLevel(GLevels[FCurLevel])) {
            // Only a damaged table gets here: a walled-in helium atom, nothing to do.
            LoadLevel("ccbb111131111");
        }
        FLoadPending = false;
        return;
    }
    // A won level is frozen: no rotation, no moves. Queued requests stay queued until a load
    // clears them.
    if (FWin)
        return;

    // 0.4 degrees per 10 ms step gives 40 degrees per second.
    for (auto &row : FIon) {
        for (double &angle : row) {
            if (angle >= 0) {
                angle += 0.4;
                if (angle >= 360)
                    angle -= 360;
            }
        }
    }

    // While atoms slide, requests wait. With offsets of 40 and a speed of 2, they reach zero after
    // 20 steps; the 21st step finds nothing sliding and finishes the slide.
    if (FRun) {
        bool sliding = false;
        for (auto &row : FMovement) {
            for (int &offset : row) {
                if (offset == 0)
                    continue;
                sliding = true;
                offset = offset > 0 ? std::max(0, offset - SlideSpeed) : std::min(0, offset + SlideSpeed);
            }
        }
        if (!sliding)
            FinishSlide();
        return;
    }

    // Only one direction is taken per step, in the order left, right, up, down. The others stay
    // set for steps after the new slide.
    if (FLeft) {
        FLeft = false;
        Move(TSokobondDirection::Left);
    } else if (FRight) {
        FRight = false;
        Move(TSokobondDirection::Right);
    } else if (FUp) {
        FUp = false;
        Move(TSokobondDirection::Up);
    } else if (FDown) {
        FDown = false;
        Move(TSokobondDirection::Down);
    }
}

// Clearing FBool lets PaintBonds draw the bonds this move made.
void TSokobondLogic::FinishSlide()
{
    for (auto &row : FMovement)
        std::fill(row.begin(), row.end(), 0);
    for (auto &row : FBool)
        std::fill(row.begin(), row.end(), 0);
    FRun = false;
    FWin = Solved();
}

bool TSokobondLogic::Move(TSokobondDirection ADirection)
{
    int dx = 0, dy = 0;
    switch (ADirection) {
    case TSokobondDirection::Left: dx = -1; break;
    case TSokobondDirection::Right: dx = 1; break;
    case TSokobondDirection::Up: dy = -1; break;
    case TSokobondDirection::Down: dy = 1; break;
    }
    const int rows = Rows();
    const int columns = Columns();
    // The player's cell must hold an atom of molecule 1; otherwise nothing moves.
    if (FPlayer.y() < 0 || FPlayer.y() >= rows || FPlayer.x() < 0 || FPlayer.x() >= columns ||
        FWhich[FPlayer.y()][FPlayer.x()] != 1)
        return false;

    // The moving set grows while its atoms run into other molecules; each
    // molecule joins once, so it stays as small as the number of molecules.
    std::vector<int> moving{1};
    // Any blocked atom ends the move with false before any grid has been written, so a blocked
    // move changes nothing. A target occupied by another molecule only adds that molecule to the
    // moving set.
    for (size_t index = 0; index < moving.size(); ++index) {
        const int id = moving[index];
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                if (FWhich[row][column] != id)
                    continue;
                const int targetRow = row + dy;
                const int targetColumn = column + dx;
                // Void and wall both have values up to scWall, so both block.
                if (targetRow < 0 || targetRow >= rows || targetColumn < 0 || targetColumn >= columns ||
                    FLevel[targetRow][targetColumn] <= scWall)
                    return false;
                const int other = FWhich[targetRow][targetColumn];
                if (other != 0 && std::find(moving.begin(), moving.end(), other) == moving.end())
                    moving.push_back(other);
            }
        }
    }

    // Front first, so that no atom lands on one that has not left yet.
    std::vector<QPoint> moved;
    // Rows are walked from the bottom when moving down and columns from the right when moving
    // right. The front atoms are copied first, and their old cells are emptied only after that.
    for (int i = 0; i < rows; ++i) {
        const int row = dy > 0 ? rows - 1 - i : i;
        for (int j = 0; j < columns; ++j) {
            const int column = dx > 0 ? columns - 1 - j : j;
            if (FWhich[row][column] == 0 ||
                std::find(moving.begin(), moving.end(), FWhich[row][column]) == moving.end())
                continue;
            const int targetRow = row + dy;
            const int targetColumn = column + dx;
            FWhich[targetRow][targetColumn] = FWhich[row][column];
            FLevel[targetRow][targetColumn] = FLevel[row][column];
            FConnection[targetRow][targetColumn] = FConnection[row][column];
            FIon[targetRow][targetColumn] = FIon[row][column];
            FBool[targetRow][targetColumn] = 0;
            // The offset points back to the cell the atom came from. Moving right gives an x
            // offset of -40, which shrinks to 0 during the slide.
            FMovement[targetRow][targetColumn] = -SlideDistance * dx;
            FMovement[rows + targetRow][targetColumn] = -SlideDistance * dy;
            if (FPlayer == QPoint(column, row))
                FPlayer = QPoint(targetColumn, targetRow);
            FWhich[row][column] = 0;
            // The cell an atom leaves becomes plain floor.
            FLevel[row][column] = scFloor;
            FConnection[row][column] = 0;
            FIon[row][column] = -1;
            FBool[row][column] = 0;
            FMovement[row][column] = 0;
            FMovement[rows + row][column] = 0;
            moved.push_back(QPoint(targetColumn, targetRow));
        }
    }
    FRun = true;

    struct TNeighbour {
        int Dy, Dx, Own, Other;
    };
    static const TNeighbour Neighbours[] = {
        {-1, 0, sbUp, sbDown},
        {1, 0, sbDown, sbUp},
        {0, -1, sbLeft, sbRight},
        {0, 1, sbRight, sbLeft},
    };
    // Only moved atoms look for partners, including those of pushed molecules. Two atoms that were
    // already side by side and did not move do not bond now.
    for (const QPoint &cell : moved) {
        const int row = cell.y();
        const int column = cell.x();
        for (const TNeighbour &n : Neighbours) {
            // Stops once this atom has no free bond left, so no atom gets more bonds than its
            // valence.
            if (FreeBonds(row, column) <= 0)
                break;
            const int otherRow = row + n.Dy;
            const int otherColumn = column + n.Dx;
            // Atoms of the same molecule do not bond again. Since Bond merges the two molecules,
            // each pair bonds at most once per move.
            if (!IsAtom(otherRow, otherColumn) || FWhich[otherRow][otherColumn] == FWhich[row][column] ||
                FreeBonds(otherRow, otherColumn) <= 0)
                continue;
            Bond(row, column, otherRow, otherColumn, n.Own, n.Other);
        }
    }
    return true;
}

// Adds the direction digits on both sides, marks the bond as fresh for drawing, and joins the two
// molecules.
void TSokobondLogic::Bond(int ARow, int AColumn, int ANeighbourRow, int ANeighbourColumn, int AOwnDigit,
                          int ANeighbourDigit)
{
    FConnection[ARow][AColumn] += AOwnDigit;
    FConnection[ANeighbourRow][ANeighbourColumn] += ANeighbourDigit;
    // The upper atom of a vertical bond and the left atom of a horizontal one
    // carry the mark, since they are the ones that draw the bond.
    if (AOwnDigit == sbDown)
        FBool[ARow][AColumn] += 1;
    else if (AOwnDigit == sbUp)
        FBool[ANeighbourRow][ANeighbourColumn] += 1;
    else if (AOwnDigit == sbRight)
        FBool[ARow][AColumn] += 10;
    else
        FBool[ANeighbourRow][ANeighbourColumn] += 10;
    // If either side is the player's molecule, id 1 survives, so the player keeps control of the
    // grown molecule.
    const int own = FWhich[ARow][AColumn];
    const int other = FWhich[ANeighbourRow][ANeighbourColumn];
    if (other == 1)
        Merge(1, own);
    else
        Merge(own, other);
}

// Relabels every cell of ADrop, so all atoms of the joined molecules share one id.
void TSokobondLogic::Merge(int AKeep, int ADrop)
{
    for (auto &row : FWhich)
        std::replace(row.begin(), row.end(), ADrop, AKeep);
}
