#pragma once
// A control that plays an animated GIF: it composes frames through its
// document (TGIFData), waits each frame's delay less the time spent
// rendering it, and draws the current frame by its wrap mode.

#include "media/GIFData.h"

#include <QBrush>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>

class TGIFImage;

enum class TImageWrapMode { Original, Fit, Stretch, Tile, Center, Place };

// The document of a TGIFImage; tells its control when it was loaded or cleared.
class TGIFImageData : public TGIFData {
public:
    explicit TGIFImageData(TGIFImage *AOwner) : FOwner(AOwner) {}

protected:
    void Changed() override;

private:
    TGIFImage *FOwner;
};

class TGIFImage : public QWidget {
    Q_OBJECT
public:
    explicit TGIFImage(QWidget *AParent = nullptr);
    ~TGIFImage() override;

    bool LoadFromStream(QIODevice &AStream) { return FGIFData.LoadFromStream(AStream); }
    bool LoadFromData(const QByteArray &AData) { return FGIFData.LoadFromData(AData); }
    bool LoadFromFile(const QString &AFileName) { return FGIFData.LoadFromFile(AFileName); }
    bool SaveToStream(QIODevice &AStream) const { return FGIFData.SaveToStream(AStream); }
    bool SaveToFile(const QString &AFileName) const { return FGIFData.SaveToFile(AFileName); }

    void Play();
    void Stop();
    bool IsPlaying() const { return FPlayer.isActive(); }

    bool AutoPlay() const { return FAutoPlay; }
    void SetAutoPlay(bool AValue) { FAutoPlay = AValue; }
    int ActiveFrame() const { return FActiveFrame; }
    void SetActiveFrame(int AValue);
    bool DisableInterpolation() const { return FDisableInterpolation; }
    void SetDisableInterpolation(bool AValue);
    QBrush Fill() const { return FFill; }
    void SetFill(const QBrush &AValue);
    TGIFImageData &GIFData() { return FGIFData; }
    const TGIFImageData &GIFData() const { return FGIFData; }
    bool Loop() const { return FLoop; }
    void SetLoop(bool AValue) { FLoop = AValue; }
    double Speed() const { return FSpeed; }
    void SetSpeed(double AValue);   // at least 0.1
    TImageWrapMode WrapMode() const { return FWrapMode; }
    void SetWrapMode(TImageWrapMode AValue);

    // The composed current frame and the time until the next one.
    const QImage &Bitmap() const { return FBitmap; }
    int TimerInterval() const { return FPlayer.interval(); }
    // Where the frame lands inside ARect for the wrap mode (Tile: the first tile).
    QRectF TargetRect(const QRectF &ARect, qreal AScreenScale) const;

    std::function<void()> OnPlay;
    std::function<void()> OnStop;
    std::function<void()> OnChange;

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;
    void hideEvent(QHideEvent *AEvent) override;

private:
    friend class TGIFImageData;
    void DataChanged();
    void Tick();
    void RenderActive();

    bool FAutoPlay = true;
    int FActiveFrame = 0;
    bool FDisableInterpolation = false;
    QBrush FFill{Qt::white, Qt::NoBrush};
    TGIFImageData FGIFData;
    QTimer FPlayer;
    bool FLoop = true;
    double FSpeed = 1.0;
    TImageWrapMode FWrapMode = TImageWrapMode::Fit;
    QImage FBitmap;
};
