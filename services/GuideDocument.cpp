#include "services/GuideDocument.h"

#include <QXmlStreamAttributes>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---------------------------------------------------------------------------
// The rules both readers follow

TGuideRules::TGuideRules(int64_t AChannel, TOnGuideShow AOnShow)
    : FChannelText(QString::number(AChannel)), FOnShow(std::move(AOnShow))
{
}

template <class TName, class TAttributes>
void TGuideRules::StartElement(int ADepth, const TName &AName, const TAttributes &AAttributes)
{
    if (FChannelDepth < 0) {
        if (AName == QLatin1StringView("channel") && AAttributes.Is(QLatin1StringView("id"), FChannelText)) {
            FChannelDepth = ADepth;
            FTimeshift = AAttributes.Is(QLatin1StringView("timeshift"), u"true") ? 1 : 0;
        }
        return;
    }
    if (FShowDepth < 0) {
        if (ADepth == FChannelDepth + 1 && AName == QLatin1StringView("show")) {
            FShowDepth = ADepth;
            QString start = std::move(FShow.Start);
            QString end = std::move(FShow.End);
            FShow = TGuideShow();
            FShow.Start = std::move(start);
            FShow.Start.resize(0);
            FShow.End = std::move(end);
            FShow.End.resize(0);
            FFieldsSeen = 0;
            FShow.ExtRef = AAttributes.Get(QLatin1StringView("ext_ref"));
            // Every show of a guide carries the same few rights strings:
            // one shared copy instead of one per show.
            if (!AAttributes.Is(QLatin1StringView("usage-rights"), FLastRights))
                FLastRights = AAttributes.Get(QLatin1StringView("usage-rights"));
            FShow.UsageRights = FLastRights;
            FShow.RecFileId = AAttributes.Get(QLatin1StringView("recFileId"));
            FShow.GnId = AAttributes.Get(QLatin1StringView("gnId"));
        }
        return;
    }
    if (FFieldDepth >= 0 || ADepth != FShowDepth + 1)
        return;
    TField field = TField::None;
    if (AName == QLatin1StringView("title"))
        field = TField::Title;
    else if (AName == QLatin1StringView("description"))
        field = TField::Description;
    else if (AName == QLatin1StringView("short-description"))
        field = TField::ShortDescription;
    else if (AName == QLatin1StringView("imageurl"))
        field = TField::ImageUrl;
    else if (AName == QLatin1StringView("start"))
        field = TField::Start;
    else if (AName == QLatin1StringView("end"))
        field = TField::End;
    const unsigned bit = 1u << static_cast<unsigned>(field);
    // The first child of a name is the one that counts.
    if (field == TField::None || (FFieldsSeen & bit))
        return;
    FFieldsSeen |= bit;
    FField = field;
    FFieldDepth = ADepth;
}

void TGuideRules::EndElement(int ADepth)
{
    if (FFieldDepth == ADepth) {
        FFieldDepth = -1;
        FField = TField::None;
    } else if (FShowDepth == ADepth) {
        FShowDepth = -1;
        ++FShowCount;
        if (FOnShow)
            FOnShow(FShow);
    } else if (FChannelDepth == ADepth) {
        FChannelDepth = -1;
    }
}

QString *TGuideRules::Target()
{
    switch (FField) {
    case TField::Title: return &FShow.Title;
    case TField::Description: return &FShow.Description;
    case TField::ShortDescription: return &FShow.ShortDescription;
    case TField::ImageUrl: return &FShow.ImageUrl;
    case TField::Start: return &FShow.Start;
    case TField::End: return &FShow.End;
    case TField::None: break;
    }
    return nullptr;
}

void TGuideRules::Text(QStringView AText)
{
    QString *target = Target();
    if (!target)
        return;
    // Text mostly comes as one piece: take it whole instead of growing an
    // empty string.
    if (target->isEmpty() && !KeepsRoom())
        *target = AText.toString();
    else
        target->append(AText);
}

void TGuideRules::TextUtf8(const char *AText, qsizetype ASize)
{
    QString *target = Target();
    if (!target)
        return;
    if (target->isEmpty() && !KeepsRoom()) {
        *target = QString::fromUtf8(AText, ASize);
        return;
    }
    for (qsizetype i = 0; i < ASize; ++i) {
        if (static_cast<unsigned char>(AText[i]) >= 0x80) {
            target->append(QString::fromUtf8(AText, ASize));
            return;
        }
    }
    target->append(QLatin1StringView(AText, ASize));
}

// ---------------------------------------------------------------------------
// TGuideReader

namespace {

// The current element's attributes, fetched from Qt's reader only when a rule
// asks (most elements are not looked at).
class TQtAttributes {
public:
    explicit TQtAttributes(const QXmlStreamReader &AReader)
        : FReader(AReader)
    {
    }

    bool Is(QLatin1StringView AName, QStringView AValue) const { return Attributes().value(AName) == AValue; }
    QString Get(QLatin1StringView AName) const { return Attributes().value(AName).toString(); }

private:
    const QXmlStreamAttributes &Attributes() const
    {
        if (!FAttributes)
            FAttributes = FReader.attributes();
        return *FAttributes;
    }

    const QXmlStreamReader &FReader;
    mutable std::optional<QXmlStreamAttributes> FAttributes;
};

} // namespace

TGuideReader::TGuideReader(int64_t AChannel, TOnShow AOnShow)
    : FRules(AChannel, std::move(AOnShow))
{
}

void TGuideReader::AddData(const char *AData, size_t ASize)
{
    if (FFailed || FFinished || ASize == 0)
        return;
    FReader.addData(QByteArray(AData, static_cast<qsizetype>(ASize)));
    Pump();
}

void TGuideReader::AddData(const QByteArray &AData)
{
    if (FFailed || FFinished || AData.isEmpty())
        return;
    FReader.addData(AData);
    Pump();
}

void TGuideReader::Finish()
{
    if (FFinished)
        return;
    FFinished = true;
    // Trailing text after the root element may still be unread; the document
    // is whole once its root element has closed.
    if (!FFailed && !FRootClosed)
        FFailed = true;
}

void TGuideReader::Pump()
{
    for (;;) {
        switch (FReader.readNext()) {
        case QXmlStreamReader::StartElement:
            ++FDepth;
            FRules.StartElement(FDepth, FReader.name(), TQtAttributes(FReader));
            break;
        case QXmlStreamReader::EndElement:
            FRules.EndElement(FDepth);
            if (--FDepth == 0)
                FRootClosed = true;
            break;
        case QXmlStreamReader::Characters:
            if (FRules.WantsText())
                FRules.Text(FReader.text());
            break;
        case QXmlStreamReader::EndDocument:
            return;
        case QXmlStreamReader::Invalid:
            // Running out of data in the middle is normal while the reply is
            // still arriving; anything else ends the document here.
            if (FReader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                FFailed = true;
            return;
        default:
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// The plain form

namespace {

// Characters a plain document may hold as they are: tab, line feed, printable
// ASCII and the rest of Unicode without C1 controls, surrogates,
// non-characters and the byte order mark. Everything Qt's reader might treat
// differently (carriage returns, which it normalises; controls it may refuse)
// is left to it.
bool PlainCodePoint(char32_t ACode)
{
    if (ACode < 0x80)
        return ACode == u'\t' || ACode == u'\n' || (ACode >= 0x20 && ACode < 0x7F);
    if (ACode < 0xA0 || (ACode >= 0xD800 && ACode <= 0xDFFF) || (ACode >= 0xFDD0 && ACode <= 0xFDEF)
        || ACode == 0xFEFF)
        return false;
    return (ACode & 0xFFFE) != 0xFFFE && ACode <= 0x10FFFF;
}

// The document's bytes are valid UTF-8 of plain code points only.
bool PlainBytes(const unsigned char *AFrom, const unsigned char *ATo)
{
    const unsigned char *p = AFrom;
    while (p < ATo) {
#if defined(__SSE2__)
        // Sixteen bytes at a time while they are printable ASCII: a signed
        // comparison puts the bytes from 0x80 up below 0x20 as well.
        const __m128i space = _mm_set1_epi8(0x20);
        const __m128i del = _mm_set1_epi8(0x7F);
        while (ATo - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const int stop = _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del)));
            if (stop) {
                p += __builtin_ctz(static_cast<unsigned>(stop));
                break;
            }
            p += 16;
        }
        if (p == ATo)
            break;
#endif
        const unsigned c = *p;
        if (c < 0x80) {
            if (!PlainCodePoint(c))
                return false;
            ++p;
            continue;
        }
        int more;
        char32_t code;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (ATo - p <= more)
            return false;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        // Overlong forms decode below their length's first code point.
        static constexpr char32_t Least[] = {0, 0x80, 0x800, 0x10000};
        if (code < Least[more] || !PlainCodePoint(code))
            return false;
        p += more + 1;
    }
    return true;
}

bool IsSpace(char AChar)
{
    return AChar == ' ' || AChar == '\t' || AChar == '\n';
}

bool IsNameStart(char AChar)
{
    return (AChar >= 'a' && AChar <= 'z') || (AChar >= 'A' && AChar <= 'Z') || AChar == '_';
}

bool IsNameChar(char AChar)
{
    return IsNameStart(AChar) || (AChar >= '0' && AChar <= '9') || AChar == '-' || AChar == '.';
}

// One reference after its "&": the predefined entities and character
// references to plain code points. AUnits receives the character as UTF-16.
bool ReadReference(const char *&AAt, const char *AEnd, char16_t AUnits[2], int &ACount)
{
    const auto word = [&](const char *AWord) {
        const size_t n = std::strlen(AWord);
        if (static_cast<size_t>(AEnd - AAt) < n || std::memcmp(AAt, AWord, n) != 0)
            return false;
        AAt += n;
        return true;
    };
    ACount = 1;
    if (word("lt;"))
        AUnits[0] = u'<';
    else if (word("gt;"))
        AUnits[0] = u'>';
    else if (word("amp;"))
        AUnits[0] = u'&';
    else if (word("apos;"))
        AUnits[0] = u'\'';
    else if (word("quot;"))
        AUnits[0] = u'"';
    else if (AAt < AEnd && *AAt == '#') {
        ++AAt;
        const bool hex = AAt < AEnd && *AAt == 'x';
        if (hex)
            ++AAt;
        char32_t code = 0;
        int digits = 0;
        for (; AAt < AEnd && *AAt != ';'; ++AAt, ++digits) {
            const char c = *AAt;
            int value;
            if (c >= '0' && c <= '9')
                value = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                value = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                value = c - 'A' + 10;
            else
                return false;
            // An eighth digit is past the last code point in either base
            // (leading zeros aside, which are left to Qt's reader).
            if (digits == 7)
                return false;
            code = code * (hex ? 16 : 10) + value;
        }
        if (AAt == AEnd || digits == 0 || !PlainCodePoint(code))
            return false;
        ++AAt;
        if (code >= 0x10000) {
            AUnits[0] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            AUnits[1] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
            ACount = 2;
        } else {
            AUnits[0] = static_cast<char16_t>(code);
        }
    } else {
        return false;
    }
    return true;
}

// Decodes text with references (already checked) into a string.
QString DecodeText(const char *AFrom, const char *ATo)
{
    QString result;
    const char *p = AFrom;
    while (p < ATo) {
        const char *amp = static_cast<const char *>(std::memchr(p, '&', ATo - p));
        const char *stop = amp ? amp : ATo;
        if (stop > p)
            result.append(QString::fromUtf8(p, stop - p));
        if (!amp)
            break;
        p = amp + 1;
        char16_t units[2];
        int count = 0;
        ReadReference(p, ATo, units, count);
        result.append(QStringView(units, count));
    }
    return result;
}

struct TPlainAttribute {
    QLatin1StringView Name;
    const char *Value;
    const char *ValueEnd;
    bool Ascii;   // printable ASCII without references: the bytes are the text
};

class TPlainAttributes {
public:
    explicit TPlainAttributes(const std::vector<TPlainAttribute> &AList)
        : FList(AList)
    {
    }

    bool Is(QLatin1StringView AName, QStringView AValue) const
    {
        const TPlainAttribute *a = Find(AName);
        if (!a)
            return AValue.isEmpty();
        if (a->Ascii)
            return QLatin1StringView(a->Value, a->ValueEnd - a->Value) == AValue;
        return DecodeText(a->Value, a->ValueEnd) == AValue;
    }

    QString Get(QLatin1StringView AName) const
    {
        const TPlainAttribute *a = Find(AName);
        if (!a)
            return QString();
        if (a->Ascii)
            return QString::fromLatin1(a->Value, a->ValueEnd - a->Value);
        return DecodeText(a->Value, a->ValueEnd);
    }

private:
    const TPlainAttribute *Find(QLatin1StringView AName) const
    {
        for (const TPlainAttribute &a : FList)
            if (a.Name == AName)
                return &a;
        return nullptr;
    }

    const std::vector<TPlainAttribute> &FList;
};

class TPlainScanner {
public:
    TPlainScanner(const char *AData, size_t ASize, TGuideRules &ARules)
        : FAt(AData), FEnd(AData + ASize), FRules(ARules)
    {
    }

    bool Run()
    {
        if (!PlainBytes(reinterpret_cast<const unsigned char *>(FAt), reinterpret_cast<const unsigned char *>(FEnd)))
            return false;
        if (Follows("<?xml") && !Declaration())
            return false;
        SkipSpace();
        if (FAt == FEnd || *FAt != '<' || !RootElement())
            return false;
        SkipSpace();
        return FAt == FEnd;
    }

private:
    bool Follows(const char *AText) const
    {
        const size_t n = std::strlen(AText);
        return static_cast<size_t>(FEnd - FAt) >= n && std::memcmp(FAt, AText, n) == 0;
    }

    bool Take(const char *AText)
    {
        if (!Follows(AText))
            return false;
        FAt += std::strlen(AText);
        return true;
    }

    bool SkipSpace()
    {
        const char *from = FAt;
        while (FAt < FEnd && IsSpace(*FAt))
            ++FAt;
        return FAt != from;
    }

    // "=" with optional white space around it.
    bool Equals()
    {
        SkipSpace();
        if (!Take("="))
            return false;
        SkipSpace();
        return true;
    }

    // <?xml version="1.0"?>, with encoding="UTF-8" (any case) or without.
    bool Declaration()
    {
        FAt += 5;
        if (!SkipSpace() || !Take("version") || !Equals() || !(Take("\"1.0\"") || Take("'1.0'")))
            return false;
        const bool space = SkipSpace();
        if (space && Take("encoding")) {
            if (!Equals() || FAt == FEnd || (*FAt != '"' && *FAt != '\''))
                return false;
            const char quote = *FAt;
            if (FEnd - FAt < 7 || FAt[6] != quote
                || QLatin1StringView(FAt + 1, 5).compare(QLatin1StringView("utf-8"), Qt::CaseInsensitive) != 0)
                return false;
            FAt += 7;
            SkipSpace();
        }
        return Take("?>");
    }

    // An ASCII name without a prefix, not starting with "xml", of a length
    // any reader takes (Qt's refuses names past 4096 characters).
    bool Name(QLatin1StringView &AName)
    {
        constexpr qsizetype LongestName = 1024;
        const char *from = FAt;
        if (FAt == FEnd || !IsNameStart(*FAt))
            return false;
        while (FAt < FEnd && IsNameChar(*FAt))
            ++FAt;
        AName = QLatin1StringView(from, FAt - from);
        return AName.size() <= LongestName && !AName.startsWith(QLatin1StringView("xml"), Qt::CaseInsensitive);
    }

    // Text between markup, or an attribute's value: references must be
    // well-formed and lead to plain characters. In a value, a reference to
    // a tab or a line feed escapes the normalisation of white space; such
    // values are left to Qt's reader as well.
    bool References(const char *AFrom, const char *ATo, bool AInValue)
    {
        const char *p = AFrom;
        while (const char *amp = static_cast<const char *>(std::memchr(p, '&', ATo - p))) {
            p = amp + 1;
            char16_t units[2];
            int count;
            if (!ReadReference(p, ATo, units, count) || (AInValue && units[0] < 0x20))
                return false;
        }
        return true;
    }

    // The attributes up to the end of a start tag; FAt stays after it.
    bool Attributes(bool &AEmpty)
    {
        FAttributes.clear();
        FNames.clear();
        AEmpty = false;
        for (;;) {
            const bool space = SkipSpace();
            if (FAt == FEnd)
                return false;
            if (*FAt == '>') {
                ++FAt;
                return true;
            }
            if (*FAt == '/') {
                if (!Take("/>"))
                    return false;
                AEmpty = true;
                return true;
            }
            TPlainAttribute a;
            if (!space || !Name(a.Name) || !Equals() || FAt == FEnd || (*FAt != '"' && *FAt != '\''))
                return false;
            const char quote = *FAt++;
            a.Value = FAt;
            a.ValueEnd = static_cast<const char *>(std::memchr(FAt, quote, FEnd - FAt));
            if (!a.ValueEnd)
                return false;
            // White space in a value is normalised by the reader; values
            // with it are left to Qt's.
            a.Ascii = true;
            for (const char *v = a.Value; v < a.ValueEnd; ++v) {
                const unsigned char c = static_cast<unsigned char>(*v);
                if (c == '<' || c == '\t' || c == '\n')
                    return false;
                if (c == '&' || c >= 0x80)
                    a.Ascii = false;
            }
            if (!a.Ascii && !References(a.Value, a.ValueEnd, true))
                return false;
            if (!NewAttribute(a.Name))
                return false;
            FAttributes.push_back(a);
            FAt = a.ValueEnd + 1;
        }
    }

    // False for a name the element has already. A guide's elements have a
    // few attributes; a reply with thousands on one element must not cost
    // time in the square of their number.
    bool NewAttribute(QLatin1StringView AName)
    {
        constexpr size_t FewAttributes = 16;
        if (FAttributes.size() < FewAttributes) {
            for (const TPlainAttribute &other : FAttributes)
                if (other.Name == AName)
                    return false;
            return true;
        }
        if (FNames.empty())
            for (const TPlainAttribute &other : FAttributes)
                FNames.insert(std::string_view(other.Name.data(), static_cast<size_t>(other.Name.size())));
        return FNames.insert(std::string_view(AName.data(), static_cast<size_t>(AName.size()))).second;
    }

    // Character data between two tags.
    bool CharacterData(const char *AFrom, const char *ATo)
    {
        // "]]>" may not stand in text.
        for (const char *p = AFrom; const char *gt = static_cast<const char *>(std::memchr(p, '>', ATo - p));
             p = gt + 1) {
            if (gt - AFrom >= 2 && gt[-1] == ']' && gt[-2] == ']')
                return false;
        }
        if (!FRules.WantsText())
            return References(AFrom, ATo, false);
        const char *p = AFrom;
        for (;;) {
            const char *amp = static_cast<const char *>(std::memchr(p, '&', ATo - p));
            const char *stop = amp ? amp : ATo;
            if (stop > p)
                FRules.TextUtf8(p, stop - p);
            if (!amp)
                return true;
            p = amp + 1;
            char16_t units[2];
            int count;
            if (!ReadReference(p, ATo, units, count))
                return false;
            FRules.Text(QStringView(units, count));
        }
    }

    // The root element and everything in it; FAt is at its "<".
    bool RootElement()
    {
        FOpen.clear();
        for (;;) {
            ++FAt;
            QLatin1StringView name;
            if (FAt < FEnd && *FAt == '/') {
                ++FAt;
                if (!Name(name) || FOpen.empty() || FOpen.back() != name)
                    return false;
                SkipSpace();
                if (!Take(">"))
                    return false;
                FRules.EndElement(static_cast<int>(FOpen.size()));
                FOpen.pop_back();
                if (FOpen.empty())
                    return true;
            } else {
                bool empty;
                if (!Name(name) || !Attributes(empty))
                    return false;
                const int depth = static_cast<int>(FOpen.size()) + 1;
                FRules.StartElement(depth, name, TPlainAttributes(FAttributes));
                if (empty) {
                    FRules.EndElement(depth);
                    if (FOpen.empty())
                        return true;
                } else {
                    FOpen.push_back(name);
                }
            }
            const char *lt = static_cast<const char *>(std::memchr(FAt, '<', FEnd - FAt));
            if (!lt || (lt > FAt && !CharacterData(FAt, lt)))
                return false;
            FAt = lt;
        }
    }

    const char *FAt;
    const char *const FEnd;
    TGuideRules &FRules;
    std::vector<QLatin1StringView> FOpen;
    std::vector<TPlainAttribute> FAttributes;
    std::unordered_set<std::string_view> FNames;   // of FAttributes, once there are many
};

} // namespace

bool ReadPlainGuideDocument(const char *AData, size_t ASize, int64_t AChannel, const TOnGuideShow &AOnShow,
                            int &ATimeshift)
{
    TGuideRules rules(AChannel, AOnShow);
    TPlainScanner scanner(AData, ASize, rules);
    if (!scanner.Run())
        return false;
    ATimeshift = rules.Timeshift();
    return true;
}
