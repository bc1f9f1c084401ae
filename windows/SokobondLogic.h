#pragma once
// The rules of the molecule puzzle, without pixels: atoms on a grid, the
// player moves one molecule, pushes the ones in its way, and atoms that come
// to touch bond while both still have a free bond. A level is solved when
// every atom has exactly as many bonds as its valence, judged once the slide
// of the last move has ended. The control (TSokobond) draws this state and
// feeds it time and directions.

#include <QPoint>
#include <array>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

using TIntLevel = std::vector<std::vector<int>>;       // [row][column]
using TFloatLevel = std::vector<std::vector<double>>;  // [row][column]

enum class TSokobondDirection { Left, Right, Up, Down };

// Cell contents of the level grid; an atom's valence is its value - 3.
enum TSokobondCell : int {
    scVoid = 0,
    scWall = 1,
    scFloor = 2,
    scHelium = 3,
    scHydrogen = 4,
    scOxygen = 5,
    scNitrogen = 6,
    scCarbon = 7,
};

// Bond digits of FConnection: one decimal digit per direction.
enum TSokobondBond : int {
    sbDown = 1,
    sbRight = 10,
    sbUp = 100,
    sbLeft = 1000,
};

struct TSokobondFact {
    const char *Title;   // empty for the later levels
    const char *Line1;
    const char *Line2;   // may be empty
};

class TSokobondLogic {
public:
    static constexpr int LevelCount = 17;
    static constexpr int FactCount = 14;
    static constexpr int StepMs = 10;       // one logic step per 10 ms
    static constexpr int SlideDistance = 40;// pixels an atom is drawn behind its cell after a move
    static constexpr int SlideSpeed = 2;    // pixels per step: a slide lasts 20 steps
    // A pause longer than this (a suspended machine, a blocked event loop) is
    // not caught up step by step.
    static constexpr uint32_t MaxCatchUpMs = 1000;

    static const std::array<const char *, LevelCount> &Levels();
    static const std::array<TSokobondFact, FactCount> &Facts();

    // Level 0, loaded by the first step.
    TSokobondLogic();

    // Parses a level string and makes it the current grid at once. False, with
    // the state unchanged, for a string that is malformed, has no atom at the
    // player's cell, or has floor on its outer border (an atom could leave the
    // grid).
    bool LoadLevel(std::string_view ALevel);

    // Ask the next step to load the current level again.
    void Reset();
    void NextLevel();       // after the last level back to the first
    void PreviousLevel();   // before the first level to the last
    int Level() const { return FCurLevel; }

    // A move request; taken by a later step, one direction per step.
    void Request(TSokobondDirection ADirection);

    // Time accounting: runs one step per 10 ms elapsed since the last call
    // (tick counts in milliseconds, wrapping). Returns the steps run.
    int Advance(uint32_t ANow);
    void SetLastTime(uint32_t ANow) { FLastTime = ANow; }
    // One logic step.
    void Step();

    // The move itself (pushing and bonding), as a step runs it; false when it
    // is blocked. Used by Step and by solvers that do not animate.
    bool Move(TSokobondDirection ADirection);
    // Ends a running slide at once and judges the level, as the last step of
    // the slide does.
    void FinishSlide();

    bool Win() const { return FWin; }
    bool Running() const { return FRun; }
    bool LoadPending() const { return FLoadPending; }
    QPoint Player() const { return FPlayer; }
    int Rows() const { return int(FLevel.size()); }
    int Columns() const { return FLevel.empty() ? 0 : int(FLevel[0].size()); }
    const TIntLevel &Cells() const { return FLevel; }
    const TIntLevel &Connections() const { return FConnection; }
    const TIntLevel &Molecules() const { return FWhich; }
    const TIntLevel &NewBonds() const { return FBool; }
    const TFloatLevel &Ions() const { return FIon; }
    // Slide offsets of a cell in pixels (drawn this far from the cell).
    int MovementX(int ARow, int AColumn) const { return FMovement[ARow][AColumn]; }
    int MovementY(int ARow, int AColumn) const { return FMovement[Rows() + ARow][AColumn]; }

    static int Valence(int ACell) { return ACell - scHelium; }
    static int BondCount(int AConnection);
    // True when every atom has exactly its valence in bonds.
    bool Solved() const;

private:
    bool IsAtom(int ARow, int AColumn) const { return FLevel[ARow][AColumn] >= scHelium; }
    int FreeBonds(int ARow, int AColumn) const;
    void Bond(int ARow, int AColumn, int ANeighbourRow, int ANeighbourColumn, int AOwnDigit, int ANeighbourDigit);
    void Merge(int AKeep, int ADrop);

    bool FLeft = false, FRight = false, FUp = false, FDown = false;
    uint32_t FLastTime = 0;
    uint32_t FThink = 0;
    QPoint FPlayer{0, 0};
    int FCurLevel = 0;
    TIntLevel FLevel{{scWall}};
    TIntLevel FConnection{{0}};
    TIntLevel FWhich{{0}};
    TIntLevel FMovement{{0}, {0}};
    TIntLevel FBool{{0}};
    TFloatLevel FIon{{-1}};
    bool FWin = false;
    bool FRun = false;
    bool FLoadPending = true;
    std::minstd_rand FRandom;
};
