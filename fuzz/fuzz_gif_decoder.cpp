// The GIF decoder of the wait indicator reads documents it did not write
// (the inspection tool decodes any file). Any document must load or fail
// cleanly, every frame must render, and a saved document must load again
// into the same frames.

#include "FuzzSupport.h"
#include "media/GIFData.h"

#include <QBuffer>
#include <algorithm>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    // Smaller than the program's limits so that one input stays well inside
    // the time-out; the limit checks themselves run all the same.
    TGIFData::TLimits limits;
    limits.MaxScreenPixels = qint64(1) << 20;
    limits.MaxFramePixels = qint64(1) << 22;
    TGIFData::SetLimits(limits);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    TGIFData gif;
    const bool loaded = gif.LoadFromData(FuzzBytes(AData, ASize));
    // The first frames and the last, in order (composition depends on the
    // previous frame), then a jump back to the start.
    const int frames = gif.FrameCount();
    QImage first;
    for (int i = 0; i < std::min(frames, 6); ++i) {
        QImage image = gif.Render(i);
        FuzzCheck(image.width() == gif.ScreenWidth() && image.height() == gif.ScreenHeight(),
                  "a rendered frame does not cover the logical screen");
        if (i == 0)
            first = image;
    }
    if (frames > 6)
        gif.Render(frames - 1);
    gif.Render(frames);
    if (frames > 0)
        FuzzCheck(gif.Render(0) == first, "the first frame renders differently the second time");

    QBuffer saved;
    saved.open(QIODevice::ReadWrite);
    if (!gif.SaveToStream(saved))
        return 0;
    TGIFData reread;
    FuzzCheck(reread.LoadFromData(saved.data()) == loaded, "a saved GIF loads with another result");
    FuzzCheck(reread.FrameCount() == frames, "frames lost by a save and load");
    FuzzCheck(reread.EqualsTo(gif), "a saved GIF differs after loading");
    if (frames > 0)
        FuzzCheck(reread.Render(0) == first, "a saved GIF renders differently");
    return 0;
}
