#pragma once
// The painted pieces of the about window's landscape: the evening sky with its
// hills and the turbine's mast, the turning rotor, the sun that hides the
// puzzle, and the strip of ground in front.

#include <QWidget>
#include <functional>

class TAboutLandscape : public QWidget {
public:
    explicit TAboutLandscape(QWidget *AParent);
    // Where the rotor's hub sits, so the mast meets it.
    void SetHub(const QPointF &AHub) { FHub = AHub; update(); }

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    QPointF FHub;
};

class TAboutRotor : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal Angle READ Angle WRITE SetAngle)
public:
    explicit TAboutRotor(QWidget *AParent);
    qreal Angle() const { return FAngle; }
    void SetAngle(qreal AValue);

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    qreal FAngle = 0;
};

class TAboutSun : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb GlowColor = 0x90FFF000;

    explicit TAboutSun(QWidget *AParent);
    // Counts double clicks up to the one that opens the puzzle.
    int Tag() const { return FTag; }
    void SetTag(int AValue) { FTag = AValue; }
    std::function<void()> OnDoubleClick;

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *AEvent) override;

private:
    int FTag = 0;
};

class TAboutGround : public QWidget {
public:
    explicit TAboutGround(QWidget *AParent);

protected:
    void paintEvent(QPaintEvent *AEvent) override;
};

// A glow of AColor around AWidget while the mouse is over it.
void AddHoverGlow(QWidget *AWidget, const QColor &AColor);
