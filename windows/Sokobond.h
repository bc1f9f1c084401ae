#pragma once
// The molecule puzzle's control: draws the state of TSokobondLogic, turns
// clicks into move requests and runs the logic from a 25 ms timer. The logic
// counts real time in 10 ms steps, so the speed of play does not depend on how
// regularly the timer fires.

#include "windows/SokobondLogic.h"

#include <QWidget>

class QPainter;
class QTimer;

class TSokobond : public QWidget {
    Q_OBJECT
public:
    static constexpr int TimerInterval = 25;

    explicit TSokobond(QWidget *AOwner = nullptr);

    void NextLevel();
    void PreviousLevel();
    void Reset();

    bool Active() const;
    void SetActive(bool AValue);
    int Level() const { return FLogic.Level(); }
    bool Win() const { return FLogic.Win(); }

    TSokobondLogic &Logic() { return FLogic; }
    const TSokobondLogic &Logic() const { return FLogic; }

    // Size of one cell and the top-left corner of the centred grid.
    double CellSize() const;
    QPointF GridOrigin() const;
    // The cell under a point of the control (may lie outside the grid).
    QPoint CellAt(const QPointF &APoint) const;
    // Requests a move towards ACell: along the axis with the larger distance
    // to the player, nothing for the player's own cell.
    void RequestTowards(const QPoint &ACell);
    // Requests a move in ADirection (the window's arrow keys).
    void RequestMove(TSokobondDirection ADirection);

    // Runs the logic for the time passed since the last tick and repaints.
    void GameTick();

    QSize sizeHint() const override { return QSize(640, 480); }

protected:
    void mousePressEvent(QMouseEvent *AEvent) override;
    void paintEvent(QPaintEvent *AEvent) override;

private:
    void PaintGrid(QPainter &APainter);
    void PaintBonds(QPainter &APainter);
    void PaintAtoms(QPainter &APainter);
    void PaintTexts(QPainter &APainter);
    QPointF AtomCentre(int ARow, int AColumn) const;
    // The level and the hint of the bottom line, for screen readers.
    void UpdateAccessibleText();

    TSokobondLogic FLogic;
    QTimer *FTimer = nullptr;
};
