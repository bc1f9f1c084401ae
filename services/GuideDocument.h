#pragma once
// Reading one channel's guide document: the "show" children of the
// "channel" elements whose "id" is the channel number, in document order,
// with the few texts and attributes a store event is made of.
//
// Two readers keep the same rules. TGuideReader takes the document in pieces
// through Qt's XML reader and decides every document, well-formed or not.
// ReadPlainGuideDocument reads a whole document in one sweep when it has the
// plain form every guide is written in, several times faster; on anything
// else it steps back and the caller asks TGuideReader.

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>
#include <QXmlStreamReader>
#include <cstdint>
#include <functional>

// One "show" of a guide document as read, before it becomes a store event.
struct TGuideShow {
    QString Title;
    QString Description;
    QString ShortDescription;
    QString ImageUrl;
    QString Start;
    QString End;
    QString UsageRights;
    QString ExtRef;
    QString RecFileId;
    QString GnId;
};

using TOnGuideShow = std::function<void(TGuideShow &AShow)>;

// What a reader keeps of a document while it walks through it: which
// elements are open, which show is being read and where character data goes.
// Elements are numbered by depth, the root element being 1. The XML itself
// (names, attributes, character data) comes from the reader driving it.
class TGuideRules {
public:
    TGuideRules(int64_t AChannel, TOnGuideShow AOnShow);

    // TName compares with a QLatin1StringView; TAttributes answers
    // Is(name, value) (a missing attribute reads as empty) and Get(name).
    template <class TName, class TAttributes>
    void StartElement(int ADepth, const TName &AName, const TAttributes &AAttributes);
    void EndElement(int ADepth);
    // Whether character data is collected now (inside a show's field).
    bool WantsText() const { return FField != TField::None; }
    void Text(QStringView AText);
    // The same for text given as UTF-8 that is known to be valid.
    void TextUtf8(const char *AText, qsizetype ASize);

    int Timeshift() const { return FTimeshift; }
    int ShowCount() const { return FShowCount; }

private:
    enum class TField { None, Title, Description, ShortDescription, ImageUrl, Start, End };

    QString *Target();
    // The times are read and dropped, so their strings keep their room
    // from show to show.
    bool KeepsRoom() const { return FField == TField::Start || FField == TField::End; }

    QString FChannelText;
    TOnGuideShow FOnShow;
    int FChannelDepth = -1;   // depth of the matching "channel" being read, -1 outside
    int FShowDepth = -1;      // depth of the "show" being read, -1 outside
    int FFieldDepth = -1;     // depth of the child element whose text is collected
    TField FField = TField::None;
    unsigned FFieldsSeen = 0; // the first child of each name counts
    TGuideShow FShow;
    QString FLastRights;      // the last show's "usage-rights", shared by the next ones
    int FTimeshift = -1;
    int FShowCount = 0;
};

// Reads one channel's guide document as it arrives, one "show" at a time,
// without a document tree. Feed it in pieces of any size; broken XML ends the
// reading and keeps what was read before. Only "channel" elements (at any
// depth) whose "id" is the channel number count; their "show" children are
// handed to AOnShow in document order.
class TGuideReader {
public:
    using TOnShow = TOnGuideShow;

    TGuideReader(int64_t AChannel, TOnShow AOnShow);

    void AddData(const char *AData, size_t ASize);
    // Shares AData instead of copying it.
    void AddData(const QByteArray &AData);
    // No more data: a document that is not complete by now counts as broken.
    void Finish();

    // -1: no "channel" element for the channel; 0: its "timeshift" was not
    // "true"; 1: it was (the last such element decides).
    int Timeshift() const { return FRules.Timeshift(); }
    bool Failed() const { return FFailed; }
    int ShowCount() const { return FRules.ShowCount(); }

private:
    void Pump();

    QXmlStreamReader FReader;
    TGuideRules FRules;
    int FDepth = 0;
    bool FFailed = false;
    bool FFinished = false;
    bool FRootClosed = false;
};

// Reads a whole guide document in the plain form: UTF-8 with at most an XML
// declaration of version 1.0 in front, elements and attributes with ASCII
// names without prefixes, character data with the predefined entities and
// character references, nothing but white space around the root element.
// True when the document has that form and is well-formed: the shows went to
// AOnShow exactly as TGuideReader would have handed them out, and ATimeshift
// is what its Timeshift() would say. False as soon as anything else comes (a
// comment, a CDATA section, a document type, a carriage return, a control
// character, a fault): the shows handed out until then are to be dropped and
// the document read with TGuideReader.
bool ReadPlainGuideDocument(const char *AData, size_t ASize, int64_t AChannel, const TOnGuideShow &AOnShow,
                            int &ATimeshift);
