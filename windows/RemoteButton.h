#pragma once
// One key of the virtual remote, painted in the remote's own look: a dark
// rounded key with a symbol, a caption or a coloured bar. The symbol and the
// caption grow and shrink with the key, since the whole remote scales.

#include <QAbstractButton>
#include <QColor>

class QPainter;

enum class TRemoteGlyph {
    None, Pause, Play, Stop, Rewind, Reload, FastForward, Up, Down, Left, Right, Plus, Minus
};

class TRemoteButton : public QAbstractButton {
    Q_OBJECT
public:
    TRemoteButton(int ATag, TRemoteGlyph AGlyph, QWidget *AParent);

    int Tag() const { return FTag; }
    TRemoteGlyph Glyph() const { return FGlyph; }
    // A colour key is a plain bar of this colour.
    void SetBarColor(const QColor &AColor) { FBarColor = AColor; update(); }
    // Round keys (digits, OK) instead of rounded squares.
    void SetRound(bool AValue) { FRound = AValue; update(); }

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void enterEvent(QEnterEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;

private:
    void PaintGlyph(QPainter &APainter, const QRectF &ABox) const;
    // The ring that shows which key Enter or Space would press.
    void PaintFocus(QPainter &APainter, const QRectF &ABox, double ARadius) const;

    int FTag;
    TRemoteGlyph FGlyph;
    QColor FBarColor;
    bool FRound = false;
    bool FHover = false;
};
