// lumaro-inspect gif <file.gif> <dir>: decodes a GIF with the program's own
// decoder and writes every composed frame as <dir>/frame_<n>.png, so that
// support and the tests can compare it with another decoder.
#include "tools/inspect/Commands.h"

#include <cstdio>

#include "media/GIFData.h"

#include <QDir>
#include <QImage>

// Exactly two arguments, the GIF and the output directory; anything else is wrong usage with exit
// code 2.
int InspectGif(const QStringList &AArgs)
{
    if (AArgs.size() != 2) {
        std::fprintf(stderr, "usage: lumaro-inspect gif <file.gif> <dir>\n");
        return 2;
    }
    TGIFData Data;
    QFile File(AArgs[0]);
    if (!File.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "lumaro-inspect gif: cannot open %s\n", qPrintable(AArgs[0]));
        return 1;
    }
    // A failed load is only reported here: whatever frames the decoder kept are still printed and
    // written, and the failure shows in the exit code at the end.
    const bool Loaded = Data.LoadFromStream(File);
    if (!Loaded)
        std::fprintf(stderr, "lumaro-inspect gif: %s\n", qPrintable(Data.LastError()));
    if (!QDir().mkpath(AArgs[1])) {
        std::fprintf(stderr, "lumaro-inspect gif: cannot create %s\n", qPrintable(AArgs[1]));
        return 1;
    }
    std::printf("screen %dx%d, %d frames, loop count %d\n", Data.ScreenWidth(), Data.ScreenHeight(),
                Data.FrameCount(), Data.LoopCount());
    for (int I = 0; I < Data.FrameCount(); ++I) {
        const TGIFFrame *Frame = Data.GetFrame(I);
        std::printf("frame %d: %d,%d %dx%d delay %d ms disposal %d%s%s\n", I, Frame->Left(), Frame->Top(),
                    Frame->Width(), Frame->Height(), Frame->Delay(), int(Frame->Disposal()),
                    Frame->HasTransparency() ? " transparent" : "", Frame->Interlaced() ? " interlaced" : "");
        // Frame files are numbered from 0 without padding, so frame 10 is frame_10.png; a failing
        // write stops the loop at once with exit code 1.
        const QString Name = QDir(AArgs[1]).filePath(QStringLiteral("frame_%1.png").arg(I));
        if (!Data.Render(I).save(Name, "PNG")) {
            std::fprintf(stderr, "lumaro-inspect gif: cannot write %s\n", qPrintable(Name));
            return 1;
        }
    }
    // Exit code 1 when the load failed, even though every frame was written.
    return Loaded ? 0 : 1;
}
