// The composed frames, pixel for pixel, against an independent decoder
// (ImageMagick's "convert -coalesce"), on a corpus built here: transparency,
// every disposal method, interlacing, local colour tables, odd rectangles,
// full LZW tables and a truncated file.
//
// Where this program deliberately composes differently, the reference frame
// is adjusted to the program's rule before comparing, and the case says why:
// ImageMagick leaves uncovered and restored areas transparent, the program
// fills them with the palette's background colour unless the frame has
// transparency; a file without colour tables gets the program's 3-3-2 table;
// ImageMagick refuses a truncated file, the program keeps what it decoded, so
// that case compares with the reference frames of the complete file.

#include "support/GIFTestWriter.h"
#include "media/GIFData.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>

namespace {

std::vector<QRgb> Palette(int ACount, int ASeed)
{
    std::vector<QRgb> Out;
    QRandomGenerator Random{quint32(ASeed)};
    for (int I = 0; I < ACount; ++I)
        Out.push_back(qRgb(Random.bounded(256), Random.bounded(256), Random.bounded(256)));
    return Out;
}

TTestFrame Pattern(int ALeft, int ATop, int AWidth, int AHeight, int AColors, int ASeed, int ADisposal = 1,
                   int ATransIndex = -1)
{
    TTestFrame F;
    F.Left = ALeft;
    F.Top = ATop;
    F.Width = AWidth;
    F.Height = AHeight;
    F.Disposal = ADisposal;
    F.TransIndex = ATransIndex;
    QRandomGenerator Random{quint32(ASeed)};
    for (int I = 0; I < AWidth * AHeight; ++I)
        F.Pixels.push_back(quint8(Random.bounded(AColors)));
    return F;
}

// Reference frames lose nothing but the colour of transparent pixels.
QString FirstDifference(const QImage &AOurs, const QImage &AReference)
{
    if (AOurs.size() != AReference.size())
        return QStringLiteral("size %1x%2 vs %3x%4").arg(AOurs.width()).arg(AOurs.height())
            .arg(AReference.width()).arg(AReference.height());
    for (int Y = 0; Y < AOurs.height(); ++Y)
        for (int X = 0; X < AOurs.width(); ++X) {
            const QRgb A = AOurs.pixel(X, Y), B = AReference.pixel(X, Y);
            if (A != B && (qAlpha(A) != 0 || qAlpha(B) != 0))
                return QStringLiteral("pixel %1,%2: %3 vs %4").arg(X).arg(Y)
                    .arg(A, 8, 16, QChar('0')).arg(B, 8, 16, QChar('0'));
        }
    return {};
}

using TAdjust = std::function<void(QImage &AReference, int AFrame, const TGIFData &AData)>;

// The program fills what the reference leaves transparent with the
// background colour of the palette (opaque frames only).
void TransparentToBackground(QImage &AReference, int AFrame, const TGIFData &AData)
{
    const TGIFFrame *Frame = AData.GetFrame(AFrame);
    const QRgb Back = Frame->Data().Palette[size_t(Frame->BackgroundIndex())];
    for (int Y = 0; Y < AReference.height(); ++Y)
        for (int X = 0; X < AReference.width(); ++X)
            if (qAlpha(AReference.pixel(X, Y)) == 0)
                AReference.setPixel(X, Y, Back);
}

struct TCorpusCase {
    const char *Name;
    TTestGif Gif;
    int CutBytes = 0;     // bytes removed from the end
    TAdjust Adjust;
};

std::vector<TCorpusCase> Corpus()
{
    std::vector<TCorpusCase> Out;
    {
        TTestGif G{12, 10, Palette(8, 1)};
        G.Frames = {Pattern(0, 0, 12, 10, 8, 10, 1, 0), Pattern(0, 0, 12, 10, 8, 11, 1, 0),
                    Pattern(2, 1, 7, 6, 8, 12, 1, 3)};
        Out.push_back({"transparency", G});
    }
    {
        TTestGif G{14, 12, Palette(16, 2)};
        G.Frames = {Pattern(0, 0, 14, 12, 16, 20, 0), Pattern(2, 2, 5, 4, 16, 21, 1),
                    Pattern(6, 1, 3, 3, 16, 22, 0), Pattern(0, 5, 4, 4, 16, 23, 1, 5)};
        Out.push_back({"disposal none and leave", G});
    }
    {
        TTestGif G{13, 11, Palette(8, 3)};
        G.Frames = {Pattern(0, 0, 13, 11, 8, 30, 1, 0), Pattern(1, 1, 6, 5, 8, 31, 2, 0),
                    Pattern(4, 3, 5, 5, 8, 32, 2, 0), Pattern(0, 0, 3, 3, 8, 33, 1, 0)};
        Out.push_back({"disposal restore background, transparent", G});
    }
    {
        TTestGif G{13, 11, Palette(8, 4)};
        G.Frames = {Pattern(0, 0, 13, 11, 8, 40, 1), Pattern(1, 1, 6, 5, 8, 41, 3),
                    Pattern(4, 3, 5, 5, 8, 42, 3, 2), Pattern(8, 8, 3, 3, 8, 43, 1)};
        Out.push_back({"disposal restore previous", G});
    }
    {
        // Restored to the opaque background colour, where the reference
        // makes the area transparent.
        TTestGif G{10, 10, Palette(4, 5)};
        G.Background = 3;
        G.Frames = {Pattern(0, 0, 10, 10, 4, 50, 1), Pattern(2, 2, 4, 4, 4, 51, 2), Pattern(7, 7, 2, 2, 4, 52, 1)};
        Out.push_back({"disposal restore background, opaque", G, 0, TransparentToBackground});
    }
    {
        TTestGif G{11, 13, Palette(16, 6)};
        G.Frames = {Pattern(0, 0, 11, 13, 16, 60), Pattern(1, 2, 9, 7, 16, 61), Pattern(3, 0, 5, 1, 16, 62),
                    Pattern(0, 4, 11, 9, 16, 63, 1, 4)};
        for (TTestFrame &F : G.Frames)
            F.Interlaced = true;
        Out.push_back({"interlaced", G});
    }
    {
        TTestGif G{16, 16, Palette(4, 7)};
        TTestFrame Two = Pattern(0, 0, 16, 16, 2, 71);
        Two.LocalPalette = Palette(2, 72);
        TTestFrame Full = Pattern(0, 0, 16, 16, 256, 73);
        Full.LocalPalette = Palette(256, 74);
        TTestFrame Sixteen = Pattern(3, 5, 9, 7, 16, 75, 1, 9);
        Sixteen.LocalPalette = Palette(16, 76);
        G.Frames = {Pattern(0, 0, 16, 16, 4, 70), Two, Full, Sixteen};
        Out.push_back({"local colour tables", G});
    }
    {
        TTestGif G{17, 11, Palette(8, 8)};
        G.Frames = {Pattern(0, 0, 17, 11, 8, 80), Pattern(15, 9, 5, 4, 8, 81), Pattern(16, 10, 1, 1, 8, 82),
                    Pattern(3, 4, 1, 7, 8, 83), Pattern(0, 10, 17, 1, 8, 84)};
        Out.push_back({"odd rectangles", G});
    }
    {
        // The screen around a smaller first frame takes the background colour.
        TTestGif G{15, 9, Palette(8, 9)};
        G.Background = 6;
        G.Frames = {Pattern(4, 2, 5, 4, 8, 90), Pattern(0, 0, 3, 3, 8, 91)};
        Out.push_back({"first frame smaller than the screen", G, 0, TransparentToBackground});
    }
    {
        TTestGif G{13, 11, Palette(8, 12)};
        G.Frames = {Pattern(0, 0, 13, 11, 8, 120, 1), Pattern(1, 1, 6, 5, 8, 121, 4),
                    Pattern(4, 3, 5, 5, 8, 122, 7), Pattern(8, 8, 3, 3, 8, 123, 1)};
        Out.push_back({"reserved disposals", G});
    }
    {
        TTestGif G{40, 40, Palette(256, 10)};
        TTestFrame Noise = Pattern(0, 0, 40, 40, 256, 100);
        TTestFrame Deferred = Pattern(0, 0, 40, 40, 256, 101);
        Deferred.DeferredClear = true;
        G.Frames = {Noise, Deferred};
        Out.push_back({"full code tables", G});
    }
    {
        TTestGif G{12, 10, Palette(8, 11)};
        G.Frames = {Pattern(0, 0, 12, 10, 8, 110, 1, 0), Pattern(0, 0, 12, 10, 8, 111, 1, 0)};
        Out.push_back({"truncated", G, 24});
    }
    return Out;
}

class GIFReferenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FConvert = QStandardPaths::findExecutable(QStringLiteral("convert"));
        if (FConvert.isEmpty())
            GTEST_SKIP() << "ImageMagick's convert is not installed (scripts/setup.sh installs it)";
        ASSERT_TRUE(FDir.isValid());
    }

    // Frames of the reference decoder, in order.
    std::vector<QImage> Reference(const QString &AFile, const QString &APrefix)
    {
        QProcess Convert;
        Convert.start(FConvert, {AFile, QStringLiteral("-coalesce"),
                                 QStringLiteral("PNG32:%1_%d.png").arg(APrefix)});
        Convert.waitForFinished(60000);
        std::vector<QImage> Frames;
        for (int I = 0;; ++I) {
            QImage Frame(QStringLiteral("%1_%2.png").arg(APrefix).arg(I));
            if (Frame.isNull())
                break;
            Frames.push_back(Frame.convertToFormat(QImage::Format_ARGB32));
        }
        return Frames;
    }

    QString FConvert;
    QTemporaryDir FDir;
};

} // namespace

TEST_F(GIFReferenceTest, ComposedFramesMatchTheReference)
{
    int Index = 0;
    for (const TCorpusCase &C : Corpus()) {
        SCOPED_TRACE(C.Name);
        QByteArray Bytes = BuildGif(C.Gif);
        Bytes.chop(C.CutBytes);
        const QString File = FDir.filePath(QStringLiteral("case%1.gif").arg(Index));
        const QString Prefix = FDir.filePath(QStringLiteral("case%1").arg(Index));
        ++Index;
        {
            QFile Out(File);
            ASSERT_TRUE(Out.open(QIODevice::WriteOnly));
            Out.write(Bytes);
        }
        TGIFData Data;
        ASSERT_TRUE(Data.LoadFromData(Bytes));
        if (C.CutBytes > 0) {
            QFile Whole(File + QStringLiteral(".whole.gif"));
            ASSERT_TRUE(Whole.open(QIODevice::WriteOnly));
            Whole.write(BuildGif(C.Gif));
            Whole.close();
            const std::vector<QImage> Complete = Reference(Whole.fileName(), Prefix + QStringLiteral("w"));
            ASSERT_EQ(size_t(Data.FrameCount()), Complete.size());
            const int Last = Data.FrameCount() - 1;
            for (int I = 0; I < Last; ++I)
                EXPECT_EQ(FirstDifference(Data.Render(I), Complete[size_t(I)]).toStdString(), "") << "frame " << I;
            // The cut frame: its first row arrived; where data was missing,
            // index 0 (transparent here) shows the frame before.
            const QImage Before = Data.Render(Last - 1), Partial = Data.Render(Last);
            const QImage &Full = Complete[size_t(Last)];
            int Arrived = 0;
            for (int Y = 0; Y < Partial.height(); ++Y)
                for (int X = 0; X < Partial.width(); ++X) {
                    const QRgb P = Partial.pixel(X, Y);
                    EXPECT_TRUE(P == Full.pixel(X, Y) || P == Before.pixel(X, Y)) << X << "," << Y;
                    Arrived += P == Full.pixel(X, Y) && (Y == 0 || P != Before.pixel(X, Y)) ? 1 : 0;
                }
            EXPECT_GE(Arrived, Partial.width());
            EXPECT_NE(FirstDifference(Partial, Full).toStdString(), "");   // something is missing
            continue;
        }
        std::vector<QImage> Expected = Reference(File, Prefix);
        ASSERT_EQ(size_t(Data.FrameCount()), Expected.size());
        ASSERT_GT(Data.FrameCount(), 0);
        for (int I = 0; I < Data.FrameCount(); ++I)
            if (C.Adjust)
                C.Adjust(Expected[size_t(I)], I, Data);

        // In playing order (from the cache) and backwards (composed afresh).
        for (int I = 0; I < Data.FrameCount(); ++I)
            EXPECT_EQ(FirstDifference(Data.Render(I), Expected[size_t(I)]).toStdString(), "") << "frame " << I;
        TGIFData Fresh;
        ASSERT_TRUE(Fresh.LoadFromData(Bytes));
        for (int I = Fresh.FrameCount() - 1; I >= 0; --I)
            EXPECT_EQ(FirstDifference(Fresh.Render(I), Expected[size_t(I)]).toStdString(), "") << "afresh " << I;
    }
}

TEST_F(GIFReferenceTest, TheSpinnerResourceMatchesTheReference)
{
    QFile Resource(QStringLiteral(":/pictures/spinner.gif"));
    ASSERT_TRUE(Resource.open(QIODevice::ReadOnly));
    const QByteArray Bytes = Resource.readAll();
    const QString File = FDir.filePath(QStringLiteral("spinner.gif"));
    {
        QFile Out(File);
        ASSERT_TRUE(Out.open(QIODevice::WriteOnly));
        Out.write(Bytes);
    }
    const std::vector<QImage> Expected = Reference(File, FDir.filePath(QStringLiteral("spinner")));
    TGIFData Data;
    ASSERT_TRUE(Data.LoadFromData(Bytes));
    ASSERT_EQ(size_t(Data.FrameCount()), Expected.size());
    for (int I = 0; I < Data.FrameCount(); ++I)
        EXPECT_EQ(FirstDifference(Data.Render(I), Expected[size_t(I)]).toStdString(), "") << "frame " << I;
}

// Without any colour table the reference decoder invents its own colours;
// the program's are the 3-3-2 table, checked against the index bits.
TEST(GIFGeneratedPalette, IndicesMapToThreeThreeTwoColours)
{
    TTestGif G{16, 16};
    G.GlobalSizeBits = 7;
    TTestFrame F = Pattern(0, 0, 16, 16, 256, 5);
    F.MinCodeSize = 8;
    G.Frames = {F};
    TGIFData Data;
    ASSERT_TRUE(Data.LoadFromData(BuildGif(G)));
    const QImage Frame = Data.Render(0);
    for (int I = 0; I < 256; ++I) {
        const int Index = F.Pixels[size_t(I)];
        const QRgb Expected = qRgb(((Index >> 5) & 7) * 255 / 7, ((Index >> 2) & 7) * 255 / 7, (Index & 3) * 255 / 3);
        ASSERT_EQ(Frame.pixel(I % 16, I / 16), Expected) << "index " << Index;
    }
}
