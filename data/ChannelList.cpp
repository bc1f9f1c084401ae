/*
 * Keeps the subscriber's channels as heap-owned TBaseChannel objects in a vector and moves them
 * between three forms: the line-up JSON, the "channels.xml" text and memory. LoadFromJson parses a
 * line-up into the list, updating channels found by id and appending the rest, then stable-sorts
 * by position. ImportFromJson first loads into a scratch list, so a faulty line-up never touches
 * this one, and then merges by id. LoadFromStream reads the XML with the same id matching, and
 * SaveToBytes writes it back with characters XML cannot carry filtered out. Each loader builds its
 * id-to-index hash from the current items before reading, so the first of equal ids is the one
 * updated.
 */
#include "data/ChannelList.h"

#include "platform/Platform.h"
#include "core/ServiceUrls.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>
#include <limits>

// ---------------------------------------------------------------- TBaseChannel

void TBaseChannel::Clear()
{
    FName.clear();
    FLogo.clear();
    FLogoOnline.clear();
    FUrl.clear();
    FLicenseUrl.clear();
    FProvider.clear();
    FEncrypted = false;
    FRadio = false;
    // The id -1 is what IsEmpty() tests; FPosition and FReplay are not reset here.
    FID = -1;
}

void TBaseChannel::Assign(const TBaseChannel *ASource)
{
    if (!ASource) {
        Clear();
        return;
    }
    if (ASource == this)
        return;
    // Unlike Clear, this copies position and replay as well, so a channel taken from a line-up
    // carries its replay flag until ImportFromJson puts the old one back.
    FID = ASource->FID;
    FName = ASource->FName;
    FLogo = ASource->FLogo;
    FLogoOnline = ASource->FLogoOnline;
    FReplay = ASource->FReplay;
    FPosition = ASource->FPosition;
    FUrl = ASource->FUrl;
    FLicenseUrl = ASource->FLicenseUrl;
    FEncrypted = ASource->FEncrypted;
    FRadio = ASource->FRadio;
    FProvider = ASource->FProvider;
}

QString TBaseChannel::ReplayUrl(TDateTime ATime) const
{
    // A channel without replay, or a time of 0, gives the live address unchanged.
    if (!FReplay || ATime == 0)
        return FUrl;
    int year, month, day, hour, minute, second, ms;
    // Each field is zero-padded (four digits for the year, two for the rest, fourteen digits in
    // all); the milliseconds are decoded but not used.
    DecodeDateTime(LocalToUniversal(ATime), year, month, day, hour, minute, second, ms);
    return FUrl + QStringLiteral("&DVR&plstart=")
        + QString::asprintf("%04d%02d%02d%02d%02d%02d", year, month, day, hour, minute, second);
}

QString TBaseChannel::GetPreviewImage() const
{
    // The snapshot service base, then "/snap?c=c" and the id: id 17 ends in "/snap?c=c17".
    return ServiceUrls::Snapshot() + QStringLiteral("/snap?c=c") + QString::number(FID);
}

QString SanitizeLogoName(const QString &AName)
{
    // Trimming comes first, then the three characters are dropped: " A/B: C " becomes "A/B: C",
    // then "AB: C", then "AB C".
    QString name = AName.trimmed();
    name.remove(QLatin1Char('/'));
    name.remove(QLatin1Char(':'));
    name.remove(QLatin1Char('\\'));
    return name;
}

// ---------------------------------------------------------------- TChannelList

bool TChannelList::Find(int64_t AID, int &AIndex) const
{
    AIndex = IndexOf(AID);
    return AIndex >= 0;
}

int TChannelList::IndexOf(int64_t AID) const
{
    // A linear scan; the loaders build a hash instead because a line-up can hold thousands of
    // channels.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->ID() == AID)
            return static_cast<int>(i);
    return -1;
}

TBaseChannel *TChannelList::Add(const TBaseChannel *AChannel)
{
    // With no source the new channel has id -1. The list owns it; because it lives on the heap,
    // the returned pointer survives later growth of the vector and stays valid until that entry is
    // deleted or the list cleared.
    auto channel = std::make_unique<TBaseChannel>();
    if (AChannel)
        channel->Assign(AChannel);
    FItems.push_back(std::move(channel));
    return FItems.back().get();
}

void TChannelList::Delete(int AIndex)
{
    // An index out of range is ignored without notice.
    if (AIndex < 0 || AIndex >= Count())
        return;
    FItems.erase(FItems.begin() + AIndex);
}

void TChannelList::Move(int AFrom, int ATo)
{
    // The channel is erased before it is inserted, so ATo is its index in the final order: moving
    // 0 to 2 in [a,b,c] gives [b,c] and then [b,c,a].
    if (AFrom < 0 || AFrom >= Count() || ATo < 0 || ATo >= Count() || AFrom == ATo)
        return;
    auto channel = std::move(FItems[static_cast<size_t>(AFrom)]);
    FItems.erase(FItems.begin() + AFrom);
    FItems.insert(FItems.begin() + ATo, std::move(channel));
}

void TChannelList::Exchange(int AIndex1, int AIndex2)
{
    if (AIndex1 < 0 || AIndex1 >= Count() || AIndex2 < 0 || AIndex2 >= Count())
        return;
    // Only the owning pointers are swapped, so pointers held to either channel still name the same
    // channel.
    std::swap(FItems[static_cast<size_t>(AIndex1)], FItems[static_cast<size_t>(AIndex2)]);
}

void TChannelList::Clear()
{
    FItems.clear();
}

bool TChannelList::ImportFromJson(const QString &AJson, bool &ANewChannels)
{
    return ImportFromJson(AJson.toUtf8(), ANewChannels);
}

bool TChannelList::ImportFromJson(const QByteArray &AJson, bool &ANewChannels)
{
    ANewChannels = false;
    // The scratch list starts empty, so LoadFromJson appends every line-up channel to it and this
    // list stays untouched until the text has fully parsed.
    TChannelList lineup;
    // A line-up that breaks off part-way would otherwise remove every channel
    // after the fault, with the user's order; so nothing changes then.
    if (!lineup.LoadFromJson(AJson))
        return false;

    // Indexed by id: a line-up may hold thousands of channels.
    QHash<int64_t, int> lineupIds;
    for (int i = 0; i < lineup.Count(); ++i)
        lineupIds.insert(lineup[i]->ID(), i);
    const auto before = FItems.size();
    // Channels whose id the line-up lacks are removed; any removal counts as a change of the
    // channel set.
    std::erase_if(FItems, [&](const auto &AChannel) { return !lineupIds.contains(AChannel->ID()); });
    if (FItems.size() != before)
        ANewChannels = true;

    QHash<int64_t, int> known;
    // Walking backwards lets the lowest index be inserted last and overwrite the others.
    for (int i = Count() - 1; i >= 0; --i)  // the first of equal ids wins
        known.insert(Item(i)->ID(), i);
    // The replay flag of a known channel belongs to the guide download, which
    // sets it from the middleware's replay list; the line-up only seeds new ones.
    for (const auto &fresh : lineup.FItems) {
        const auto found = known.constFind(fresh->ID());
        if (found != known.constEnd()) {
            TBaseChannel *channel = Item(found.value());
            const bool replay = channel->Replay();
            channel->Assign(fresh.get());
            channel->SetReplay(replay);
        } else {
            // Count() before Add is exactly the index Add gives the new channel.
            known.insert(fresh->ID(), Count());
            Add(fresh.get());
            ANewChannels = true;
        }
    }
    // The list takes the line-up's provider only after the merge.
    FProvider = lineup.FProvider;
    return true;
}

bool TChannelList::LoadFromJson(const QString &AJson)
{
    return LoadFromJson(AJson.toUtf8());
}

namespace {

struct TJsonFault {};

QString RequiredString(const QJsonObject &AObject, const QString &AKey)
{
    const QJsonValue value = AObject.value(AKey);
    if (!value.isString())
        throw TJsonFault();
    return value.toString();
}

int32_t RequiredInt32(const QJsonObject &AObject, const QString &AKey)
{
    const QJsonValue value = AObject.value(AKey);
    if (!value.isDouble())
        throw TJsonFault();
    const double number = value.toDouble();
    // Fractions and values outside 32 bits are faults: 3.5 and 3e10 throw, while 7.0 gives 7.
    if (std::trunc(number) != number || number < std::numeric_limits<int32_t>::min()
        || number > std::numeric_limits<int32_t>::max())
        throw TJsonFault();
    return static_cast<int32_t>(number);
}

bool RequiredBool(const QJsonObject &AObject, const QString &AKey)
{
    const QJsonValue value = AObject.value(AKey);
    if (!value.isBool())
        throw TJsonFault();
    return value.toBool();
}

// An optional text: absent and null read as none; any other non-text is a fault.
bool OptionalString(const QJsonObject &AObject, const QString &AKey, QString &AValue)
{
    const QJsonValue value = AObject.value(AKey);
    if (value.isUndefined() || value.isNull())
        return false;
    if (!value.isString())
        throw TJsonFault();
    AValue = value.toString();
    return true;
}

QJsonArray RequiredArray(const QJsonValue &AValue)
{
    if (!AValue.isArray())
        throw TJsonFault();
    return AValue.toArray();
}

QJsonObject RequiredObject(const QJsonValue &AValue)
{
    if (!AValue.isObject())
        throw TJsonFault();
    return AValue.toObject();
}

} // namespace

bool TChannelList::LoadFromJson(const QByteArray &AJson)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(AJson, &parseError);
    // Bad JSON or a root that is not an object returns before anything changes; a later fault
    // leaves the provider and any channels already written.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return false;
    QHash<int64_t, int> known;
    for (int i = Count() - 1; i >= 0; --i)  // the first of equal ids wins
        known.insert(Item(i)->ID(), i);
    try {
        const QJsonObject root = document.object();
        FProvider = RequiredString(root, QStringLiteral("provider"));
        const QJsonValue packages = root.value(QStringLiteral("packages"));
        // Missing or null packages is a valid line-up with no channels; only the provider is set.
        if (!packages.isUndefined() && !packages.isNull()) {
            for (const QJsonValue packageValue : RequiredArray(packages)) {
                const QJsonObject package = RequiredObject(packageValue);
                // "pid" must be a string even though its value is not kept.
                RequiredString(package, QStringLiteral("pid"));
                for (const QJsonValue channelValue : RequiredArray(package.value(QStringLiteral("channels")))) {
                    const QJsonObject json = RequiredObject(channelValue);
                    // The first character of "cid" is a kind prefix ("c17").
                    bool ok = false;
                    // The first character is dropped whatever it is: "c17" gives 17, and "c" alone
                    // leaves an empty text that fails the conversion and faults the load.
                    const int32_t id = RequiredString(json, QStringLiteral("cid")).mid(1).toInt(&ok);
                    if (!ok)
                        throw TJsonFault();
                    QString url;
                    // A channel without a url, or with an empty one, is skipped rather than a
                    // fault, and its remaining fields are not checked.
                    if (!OptionalString(json, QStringLiteral("url"), url) || url.isEmpty())
                        continue;
                    const int32_t position = RequiredInt32(json, QStringLiteral("pos"));
                    const QString name = RequiredString(json, QStringLiteral("name")).trimmed();
                    const QString logo = RequiredString(json, QStringLiteral("logo"));
                    QString licenseUrl;
                    // The license address is set only when present, so a channel that is updated
                    // keeps its earlier one when the key is absent.
                    const bool hasLicenseUrl = OptionalString(json, QStringLiteral("licenseUrl"), licenseUrl);
                    const bool replay = RequiredBool(json, QStringLiteral("replay"));

                    // A channel sold in two packages is kept once, as last listed.
                    const auto found = known.constFind(id);
                    TBaseChannel *channel = found != known.constEnd() ? Item(found.value()) : nullptr;
                    if (!channel) {
                        known.insert(id, Count());
                        channel = Add();
                    }
                    channel->SetProvider(FProvider);
                    channel->SetID(id);
                    channel->SetPosition(position);
                    channel->SetName(name);
                    channel->SetLogoOnline(logo);
                    channel->SetLogo(QStringLiteral("zip://") + SanitizeLogoName(name) + QStringLiteral(".png"));
                    channel->SetUrl(url);
                    if (hasLicenseUrl)
                        channel->SetLicenseUrl(licenseUrl);
                    channel->SetReplay(replay);
                    // Line-up channels are never marked as radio.
                    channel->SetRadio(false);
                }
            }
        }
    } catch (const TJsonFault &) {
        return false;
    }
    // The sort is stable, so channels with equal positions keep the order they were read in.
    std::stable_sort(FItems.begin(), FItems.end(), [](const auto &A, const auto &B) {
        return A->Position() < B->Position();
    });
    return true;
}

namespace {

void SetError(TLoadError *AError, const QString &AMessage)
{
    // Without a target the message is dropped; each call overwrites the previous message.
    if (AError) {
        AError->Failed = true;
        AError->Message = AMessage;
    }
}

QString XmlErrorText(const QXmlStreamReader &AReader)
{
    return QStringLiteral("XML error at line %1, column %2: %3")
        .arg(AReader.lineNumber())
        .arg(AReader.columnNumber())
        .arg(AReader.errorString());
}

// Characters XML 1.0 cannot carry; a file holding one could not be read back.
QString XmlSafe(const QString &AText)
{
    QString result;
    result.reserve(AText.size());
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText.at(i);
        const char16_t u = c.unicode();
        // A valid surrogate pair is copied whole and the loop steps past its second half.
        if (c.isHighSurrogate() && i + 1 < AText.size() && AText.at(i + 1).isLowSurrogate()) {
            result += c;
            result += AText.at(++i);
            continue;
        }
        // Dropped: lone surrogate halves, U+FFFE, U+FFFF and control characters other than tab,
        // newline and carriage return.
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF || (u < 0x20 && u != '\t' && u != '\n' && u != '\r'))
            continue;
        result += c;
    }
    return result;
}

} // namespace

bool TChannelList::LoadFromStream(QIODevice *AStream, TLoadError *AError)
{
    if (!AStream)
        return false;
    // Reads from the device's current position to its end.
    return LoadFromStream(AStream->readAll(), AError);
}

bool TChannelList::LoadFromStream(const QByteArray &AData, TLoadError *AError)
{
    // Reset first so a caller never sees a message from an earlier load.
    if (AError)
        *AError = TLoadError();
    // Empty data is not an error, just nothing read.
    if (AData.isEmpty())
        return false;
    // The file is UTF-8 whatever its declaration says: reading from text locks
    // the reader to it.
    QXmlStreamReader reader(QString::fromUtf8(AData));
    if (!reader.readNextStartElement()) {
        // Data that ends before any element, such as blank text, gives false without a message.
        if (reader.hasError() && reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
            SetError(AError, XmlErrorText(reader));
        return false;
    }
    // Another root element gives false without a message.
    if (reader.name() != QLatin1String("channels"))
        return false;

    QHash<int64_t, int> known;
    for (int i = Count() - 1; i >= 0; --i)  // the first of equal ids wins
        known.insert(Item(i)->ID(), i);
    bool appended = false;
    // Every child element of the root is read as a channel, whatever its name.
    while (reader.readNextStartElement()) {
        const QXmlStreamAttributes attributes = reader.attributes();
        bool ok = false;
        const int32_t id = attributes.value(QLatin1String("id")).toInt(&ok);
        if (!ok) {
            SetError(AError, QStringLiteral("'%1' is not a valid channel id (line %2)")
                                 .arg(attributes.value(QLatin1String("id")).toString())
                                 .arg(reader.lineNumber()));
            // Channels appended or updated before the bad id stay; the result says only whether
            // anything was appended.
            return appended;
        }
        // A known id updates that channel in place and keeps its index.
        int index = known.value(id, -1);
        if (index < 0) {
            Add();
            index = Count() - 1;
            known.insert(id, index);
            appended = true;
        }
        TBaseChannel *channel = Item(index);
        channel->SetName(attributes.value(QLatin1String("name")).toString());
        channel->SetProvider(attributes.value(QLatin1String("provider")).toString());
        channel->SetID(id);
        channel->SetLogo(attributes.value(QLatin1String("logo")).toString());
        channel->SetLogoOnline(attributes.value(QLatin1String("logourl")).toString());
        // Only the exact text "true" counts; any other value, or none, reads as false.
        channel->SetRadio(attributes.value(QLatin1String("radio")) == QLatin1String("true"));
        channel->SetUrl(attributes.value(QLatin1String("url")).toString());
        channel->SetLicenseUrl(attributes.value(QLatin1String("licenseurl")).toString());
        channel->SetReplay(attributes.value(QLatin1String("replay")) == QLatin1String("true"));
        channel->SetPosition(StrToIntDef(attributes.value(QLatin1String("pos")).toString(), 0));
        // Skips any nested content so the next pass of the loop sees the next sibling.
        reader.skipCurrentElement();
    }
    // Broken XML after some channels keeps them and still reports whether any was appended.
    if (reader.hasError())
        SetError(AError, XmlErrorText(reader));
    return appended;
}

bool TChannelList::LoadFromFile(const QString &AFileName, TLoadError *AError)
{
    if (AError)
        *AError = TLoadError();
    QFile file(AFileName);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        SetError(AError, QStringLiteral("cannot open %1: %2").arg(AFileName, file.errorString()));
        return false;
    }
    return LoadFromStream(file.readAll(), AError);
}

QByteArray TChannelList::SaveToBytes() const
{
    // The declaration is put into the bytes by hand and the writer appends after it;
    // writeStartDocument is never called.
    QByteArray data("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    QBuffer buffer(&data);
    // Append keeps the declaration; opening for writing alone would empty the array first.
    buffer.open(QIODevice::WriteOnly | QIODevice::Append);
    QXmlStreamWriter writer(&buffer);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    writer.writeStartElement(QStringLiteral("channels"));
    for (const auto &channel : FItems) {
        writer.writeStartElement(QStringLiteral("channel"));
        writer.writeAttribute(QStringLiteral("provider"), XmlSafe(channel->Provider()));
        writer.writeAttribute(QStringLiteral("name"), XmlSafe(channel->Name()));
        // The id and the number fields cannot hold characters XML rejects, so only the texts pass
        // through XmlSafe.
        writer.writeAttribute(QStringLiteral("id"), QString::number(channel->ID()));
        writer.writeAttribute(QStringLiteral("logo"), XmlSafe(channel->Logo()));
        writer.writeAttribute(QStringLiteral("logourl"), XmlSafe(channel->LogoOnline()));
        writer.writeAttribute(QStringLiteral("radio"), channel->Radio() ? QStringLiteral("true") : QStringLiteral("false"));
        writer.writeAttribute(QStringLiteral("url"), XmlSafe(channel->Url()));
        writer.writeAttribute(QStringLiteral("licenseurl"), XmlSafe(channel->LicenseUrl()));
        writer.writeAttribute(QStringLiteral("replay"), channel->Replay() ? QStringLiteral("true") : QStringLiteral("false"));
        writer.writeAttribute(QStringLiteral("pos"), QString::number(channel->Position()));
        writer.writeAttribute(QStringLiteral("encrypted"), channel->Encrypted() ? QStringLiteral("1") : QStringLiteral("0"));
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return data;
}

bool TChannelList::SaveToFile(const QString &AFileName) const
{
    return Platform::WriteFileAtomically(AFileName, SaveToBytes());
}

TChannelList &ChannelList()
{
    static TChannelList list;
    return list;
}
