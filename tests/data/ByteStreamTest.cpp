// String records of the binary files: what reads as text and what marks the
// reader failed.
#include "data/ByteStream.h"

#include <gtest/gtest.h>

namespace {

QByteArray Record(const QByteArray &ABytes, int32_t ACount)
{
    QByteArray data;
    TByteWriter writer(data);
    writer.WriteI32(ACount);
    return data + ABytes;
}

TEST(ByteStream, StringRecords)
{
    struct {
        const char *Name;
        QByteArray Data;
        bool Ok;
        QString Text;
    } cases[] = {
        {"plain", Record("abc", 3), true, "abc"},
        {"umlaut", Record("\xc3\xa4", 2), true, QString::fromUtf8("\xc3\xa4")},
        {"leading U+FEFF is kept", Record("\xef\xbb\xbfx", 4), true, QString(QChar(0xFEFF)) + "x"},
        {"zero count", Record("", 0), true, ""},
        {"negative count reads empty", Record("", -7), true, ""},
        {"count beyond the end", Record("ab", 3), false, ""},
        {"count cut", QByteArray("\x03\x00", 2), false, ""},
        {"overlong", Record("\xc0\xaf", 2), false, ""},
        {"surrogate", Record("\xed\xa0\x80", 3), false, ""},
        {"sequence cut by the count", Record("a\xc3\xa4", 2), false, ""},
        {"above U+10FFFF", Record("\xf4\x90\x80\x80", 4), false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TByteReader reader(c.Data);
        const QString text = reader.ReadString();
        EXPECT_EQ(!reader.Failed(), c.Ok);
        EXPECT_EQ(text, c.Text);
        if (!c.Ok)
            EXPECT_EQ(reader.ReadU8(), 0);   // sticky: nothing more is read
    }
}

// The guide file reads texts leniently: a damaged text costs only its bad
// bytes, the next text is read as if nothing happened, a cut record still
// fails.
TEST(ByteStream, LenientStringRecords)
{
    struct {
        const char *Name;
        QByteArray Data;
        bool Ok;
        QString First, Second;
    } cases[] = {
        {"bad bytes, then a good text", Record("a\xff\xfe", 3) + Record("ok", 2), true,
         QString::fromUtf16(u"a\uFFFD\uFFFD"), "ok"},
        {"leading U+FEFF is kept", Record("\xef\xbb\xbfx", 4) + Record("\xc3\xa4", 2), true,
         QString(QChar(0xFEFF)) + "x", QString::fromUtf8("\xc3\xa4")},
        {"leading U+FEFF with bad bytes", Record("\xef\xbb\xbf\xff", 4) + Record("y", 1), true,
         QString(QChar(0xFEFF)) + QChar(0xFFFD), "y"},
        {"count beyond the end", Record("ab", 3), false, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TByteReader reader(c.Data);
        reader.SetLenientText(true);
        const QString first = reader.ReadString();
        const QString second = reader.ReadString();
        EXPECT_EQ(!reader.Failed(), c.Ok);
        EXPECT_EQ(first, c.First);
        EXPECT_EQ(second, c.Second);
    }
}

TEST(ByteStream, WriterRoundTrip)
{
    QByteArray data;
    TByteWriter writer(data);
    const QString text = QString::fromUtf8("Gr\xc3\xbc\xc3\x9f""e \xe2\x82\xac \xf0\x9f\x93\xba");
    writer.WriteString(text);
    writer.WriteString(QString());
    writer.WriteDouble(-0.25);
    writer.WriteI64(-2);
    EXPECT_EQ(data.left(4), QByteArray::fromHex("10000000"));
    TByteReader reader(data);
    EXPECT_EQ(reader.ReadString(), text);
    EXPECT_EQ(reader.ReadString(), QString());
    EXPECT_EQ(reader.ReadDouble(), -0.25);
    EXPECT_EQ(reader.ReadI64(), -2);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_FALSE(reader.Failed());
}

} // namespace
