/*
 * Keeps the favourites as an ordered QList of channel ids and moves them to and from a small XML
 * document. LoadFromFile reads the file and hands the bytes to LoadFromStream, which refills
 * FItems. SaveToBytes writes the same shape back, and SaveToFile passes those bytes to the
 * platform's atomic file writer. Favorites() gives the one shared instance that the rest of the
 * program edits.
 */
#include "data/Favorites.h"

#include "platform/Platform.h"

#include <QBuffer>
#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

bool TFavorites::Remove(int64_t AKey)
{
    return FItems.removeOne(AKey);
}

// Indices outside 0..Count()-1 are ignored, so a stale index from a view does nothing.
void TFavorites::Delete(int AIndex)
{
    if (AIndex >= 0 && AIndex < Count())
        FItems.removeAt(AIndex);
}

// Both indices must be valid. QList::move leaves the item at ATo, so moving index 0 to 2 in
// [a,b,c] gives [b,c,a].
void TFavorites::Move(int AFrom, int ATo)
{
    if (AFrom < 0 || AFrom >= Count() || ATo < 0 || ATo >= Count())
        return;
    FItems.move(AFrom, ATo);
}

bool TFavorites::LoadFromStream(const QByteArray &AData, TLoadError *AError)
{
    // The error is reset first, so a caller never sees a message left over from an earlier load.
    if (AError)
        *AError = TLoadError();
    QXmlStreamReader reader(AData);
    if (!reader.readNextStartElement()) {
        // Empty or blank data ends at PrematureEndOfDocumentError and is not reported, so an empty
        // file gives false with no error.
        if (AError && reader.hasError() && reader.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
            AError->Failed = true;
            AError->Message = QStringLiteral("XML error at line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
        }
        return false;
    }
    // Root and child names are not checked: older files used other names.
    FItems.clear();
    while (reader.readNextStartElement()) {
        // A child without an Id attribute gives an empty view, which toLongLong rejects, so it
        // stops the load like a bad number.
        const QStringView text = reader.attributes().value(QLatin1String("Id"));
        bool ok = false;
        const qlonglong id = text.toLongLong(&ok);
        if (!ok) {
            if (AError) {
                AError->Failed = true;
                AError->Message = QStringLiteral("'%1' is not a valid favourite id (line %2)")
                                      .arg(text.toString())
                                      .arg(reader.lineNumber());
            }
            return true;
        }
        FItems.append(id);
        // Skips the rest of the child, so nested elements are never read as further ids.
        reader.skipCurrentElement();
    }
    // readNextStartElement also stops at the root's end tag; only a real XML error is reported
    // here.
    if (reader.hasError() && AError) {
        AError->Failed = true;
        AError->Message = QStringLiteral("XML error at line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
    }
    return true;
}

bool TFavorites::LoadFromFile(const QString &AFileName, TLoadError *AError)
{
    if (AError)
        *AError = TLoadError();
    QFile file(AFileName);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        if (AError) {
            AError->Failed = true;
            AError->Message = QStringLiteral("cannot open %1: %2").arg(AFileName, file.errorString());
        }
        return false;
    }
    return LoadFromStream(file.readAll(), AError);
}

QByteArray TFavorites::SaveToBytes() const
{
    // The declaration is written by hand ahead of the writer's output, and writeStartDocument is
    // never called, so it appears only once.
    QByteArray data("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    QBuffer buffer(&data);
    // Append mode keeps the declaration already in data instead of writing over it.
    buffer.open(QIODevice::WriteOnly | QIODevice::Append);
    QXmlStreamWriter writer(&buffer);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    writer.writeStartElement(QStringLiteral("Favorites"));
    for (const int64_t id : FItems) {
        writer.writeStartElement(QStringLiteral("Channel"));
        writer.writeAttribute(QStringLiteral("Id"), QString::number(id));
        writer.writeEndElement();
    }
    writer.writeEndElement();
    // Closes any open elements and flushes the writer into data before it is returned.
    writer.writeEndDocument();
    return data;
}

bool TFavorites::SaveToFile(const QString &AFileName) const
{
    return Platform::WriteFileAtomically(AFileName, SaveToBytes());
}

TFavorites &Favorites()
{
    // A function-local static, constructed once on the first call and kept until the program
    // exits.
    static TFavorites favorites;
    return favorites;
}
