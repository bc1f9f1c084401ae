// String records of the binary files: what reads as text and what marks the
// reader failed.
#include "data/ByteStream.h"

#include <QStringEncoder>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Writes the count as a 32-bit integer ahead of the bytes; the count need not match the bytes that
// follow, so cut and overlong records can be built.
QByteArray Record(const QByteArray &ABytes, int32_t ACount)
{
    QByteArray data;
    TByteWriter writer(data);
    writer.WriteI32(ACount);
    return data + ABytes;
}

// Each case gives the expected failure state and text; a failed read always yields an empty
// string.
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
        // A fresh reader per case, so the failure of one case cannot affect the next.
        TByteReader reader(c.Data);
        const QString text = reader.ReadString();
        EXPECT_EQ(!reader.Failed(), c.Ok);
        EXPECT_EQ(text, c.Text);
        // Only failed cases check that further reads return zero.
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
    // Reading two texts in a row shows that the position after a damaged text is still right for
    // the next record.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TByteReader reader(c.Data);
        // Leniency must be switched on before the reads it should apply to.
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
    // A null QString is written as a record that reads back as QString().
    writer.WriteString(QString());
    writer.WriteDouble(-0.25);
    writer.WriteI64(-2);
    // The literal holds 16 bytes of UTF-8, so the count prefix is 0x10 stored low byte first.
    EXPECT_EQ(data.left(4), QByteArray::fromHex("10000000"));
    TByteReader reader(data);
    EXPECT_EQ(reader.ReadString(), text);
    EXPECT_EQ(reader.ReadString(), QString());
    EXPECT_EQ(reader.ReadDouble(), -0.25);
    EXPECT_EQ(reader.ReadI64(), -2);
    // AtEnd shows the writer added nothing beyond the four values.
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_FALSE(reader.Failed());
}

// Records read through a memory of recent texts: only the very same bytes
// share a remembered text; anything else reads as ReadString reads it.
TEST(ByteStream, RepeatedTextsAreShared)
{
    // The eight readable records pair identical texts with ones differing in a single character;
    // the ninth claims 17 bytes but only 16 follow.
    const QByteArray data = Record("0000001000000000", 16) + Record("0000001000000001", 16)
                            + Record("0000001000000000", 16) + Record("\xc3\xa4" "b", 3) + Record("\xc3\xa4" "b", 3)
                            + Record("\xc3\xa4" "c", 3) + Record("", 0) + Record("", 0) + Record("0000001000000000", 17);
    TByteReader reader(data);
    TTextMemory memory;
    QStringList texts;
    for (int i = 0; i < 8; ++i)
        texts << reader.ReadString(memory);
    EXPECT_EQ((QStringList{QStringLiteral("0000001000000000"), QStringLiteral("0000001000000001"),
                           QStringLiteral("0000001000000000"), QString::fromUtf8("\xc3\xa4" "b"),
                           QString::fromUtf8("\xc3\xa4" "b"), QString::fromUtf8("\xc3\xa4" "c"), QString(), QString()}),
              texts);
    // isSharedWith proves the memory handed back the earlier string's data instead of building an
    // equal copy.
    EXPECT_TRUE(texts[2].isSharedWith(texts[0]));
    EXPECT_FALSE(texts[1].isSharedWith(texts[0]));
    EXPECT_TRUE(texts[4].isSharedWith(texts[3]));
    EXPECT_FALSE(texts[5].isSharedWith(texts[3]));
    EXPECT_FALSE(reader.Failed());
    // The ninth record's count runs past the end, so the read through the memory returns empty.
    EXPECT_EQ(QString(), reader.ReadString(memory));
    EXPECT_TRUE(reader.Failed()) << "a count past the end fails as ReadString does";
}

// The writer's own encoder must give the bytes Qt's encoder has always put
// into the files: around the ends of its eight-unit steps, at every length
// boundary of UTF-8 and for surrogates, paired or alone.
TEST(ByteStream, WriterEncodesTextsAsQtsEncoderDoes)
{
    const QString ascii = QStringLiteral("Tagesschau um acht");
    const struct {
        const char *Name;
        QString Text;
    } cases[] = {
        {"ASCII of several steps", ascii + ascii + ascii},
        {"umlaut before, at and after a step's end",
         QStringLiteral("abcdefg\u00e4hijklmno\u00f6pqrstuvw\u00fc") + ascii},
        {"last unit of each length", QString::fromUtf16(u"\u007f\u0080\u07ff\u0800\uffff\u00a0")},
        {"DEL and NUL among ASCII", QString::fromUtf16(u"abc\u007fdefgh\u0000ijklmnop", 18)},
        {"a surrogate pair after a step", ascii + QString::fromUtf16(u"\U0001F551") + ascii},
        {"a lone high surrogate", ascii + QString(QChar(0xD83D)) + QStringLiteral("x")},
        {"a lone low surrogate at the end", ascii + QString(QChar(0xDC00))},
        {"byte order mark as text", QString(QChar(0xFEFF)) + ascii},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QByteArray written;
        TByteWriter writer(written);
        writer.WriteString(c.Text);
        // Stateless keeps the encoder from carrying any state between calls, so each text is
        // encoded on its own.
        QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        const QByteArray expected = encoder.encode(c.Text);
        // The written record must be exactly the four count bytes plus the encoder's bytes.
        ASSERT_EQ(4 + expected.size(), written.size());
        EXPECT_EQ(expected, written.mid(4));
        // The count is the UTF-8 byte length, not the number of UTF-16 units.
        EXPECT_EQ(static_cast<int32_t>(expected.size()), TByteReader(written).ReadI32());
    }
}

} // namespace
