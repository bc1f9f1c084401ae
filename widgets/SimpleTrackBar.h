#pragma once
// The flat slider of the video window (position and volume). While the user
// drags, seeking is announced at most every 400 ms, and once more on release,
// so that a drag does not flood the player with seeks.

#include "media/AlphaColor.h"

#include <QWidget>
#include <cstdint>
#include <functional>

class TSimpleTrackBar : public QWidget {
    Q_OBJECT
public:
    static constexpr uint64_t SeekInterval = 400;   // ms between notifications while dragging

    explicit TSimpleTrackBar(QWidget *AParent = nullptr);

    float Percentage() const { return FPercentage; }
    void SetPercentage(float AValue);   // clamped to [0, 1]
    TAlphaColor FillColor() const { return FFillColor; }
    void SetFillColor(TAlphaColor AValue);
    TAlphaColor BackColor() const { return FBackColor; }
    void SetBackColor(TAlphaColor AValue);
    bool IsSeeking() const { return FPressed; }
    bool AllowTrack() const { return FAllowTrack; }
    void SetAllowTrack(bool AValue) { FAllowTrack = AValue; }
    float SliderHeight() const { return FSliderHeight; }
    void SetSliderHeight(float AValue);   // 0: the control's height
    float BallRadius() const { return FBallRadius; }
    void SetBallRadius(float AValue);     // 0: no knob

    // The user chose a position (read Percentage()).
    std::function<void()> OnSeek;

    QSize sizeHint() const override { return QSize(100, 10); }

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;
    void focusOutEvent(QFocusEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    void Seek();

    float FPercentage = 0.5f;
    TAlphaColor FFillColor = 0xFF51AAFF;
    TAlphaColor FBackColor = 0xFFD3D3D3;
    bool FPressed = false;
    bool FAllowTrack = false;
    float FSliderHeight = 5;
    uint64_t FLastTick = 0;
    float FBallRadius = 0;
};
