#pragma once
// The channel line-up of the subscriber: one TBaseChannel per channel in the
// order every window shows them, filled from the account service's line-up
// JSON and kept between runs in "channels.xml". Used on the user-interface
// thread only.

#include "platform/DateTime.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class QIODevice;

class TBaseChannel {
public:
    TBaseChannel() = default;

    int64_t ID() const { return FID; }
    void SetID(int64_t AValue) { FID = AValue; }
    QString Provider() const { return FProvider; }
    void SetProvider(const QString &AValue) { FProvider = AValue; }
    QString Name() const { return FName; }
    void SetName(const QString &AValue) { FName = AValue; }
    // "zip://" + entry of the logo archive, or an address.
    QString Logo() const { return FLogo; }
    void SetLogo(const QString &AValue) { FLogo = AValue; }
    QString LogoOnline() const { return FLogoOnline; }
    void SetLogoOnline(const QString &AValue) { FLogoOnline = AValue; }
    QString Url() const { return FUrl; }
    void SetUrl(const QString &AValue) { FUrl = AValue; }
    QString LicenseUrl() const { return FLicenseUrl; }
    void SetLicenseUrl(const QString &AValue) { FLicenseUrl = AValue; }
    bool Encrypted() const { return FEncrypted; }
    void SetEncrypted(bool AValue) { FEncrypted = AValue; }
    bool Replay() const { return FReplay; }
    void SetReplay(bool AValue) { FReplay = AValue; }
    bool Radio() const { return FRadio; }
    void SetRadio(bool AValue) { FRadio = AValue; }
    int32_t Position() const { return FPosition; }
    void SetPosition(int32_t AValue) { FPosition = AValue; }

    bool IsEmpty() const { return FID == -1; }
    // Every channel of the line-up is a network stream (playing needs a login).
    bool IsStream() const { return true; }

    // Empties texts and flags and sets the id -1; position and replay stay.
    void Clear();
    // Copies every field; nullptr clears.
    void Assign(const TBaseChannel *ASource);

    // The stream address; for a replay channel and ATime (local) not 0, with
    // "&DVR&plstart=" and ATime in universal time as "yyyymmddhhnnss".
    QString ReplayUrl(TDateTime ATime) const;
    // The middleware's snapshot picture of the channel.
    QString GetPreviewImage() const;

private:
    int32_t FPosition = 0;
    int64_t FID = -1;
    QString FName;
    QString FLogo;
    QString FLogoOnline;
    bool FEncrypted = false;
    QString FUrl;
    QString FLicenseUrl;
    bool FReplay = false;
    bool FRadio = false;
    QString FProvider;
};

// The archive reference of a channel name: slashes, colons and backslashes
// dropped from the trimmed name, everything else kept.
QString SanitizeLogoName(const QString &AName);

// Outcome of reading "channels.xml" or "favorites.xml" beyond "something was
// read": an unreadable id or broken XML stops the load, keeping what was read.
struct TLoadError {
    bool Failed = false;
    QString Message;
};

class TChannelList {
public:
    TChannelList() = default;
    TChannelList(const TChannelList &) = delete;
    TChannelList &operator=(const TChannelList &) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TBaseChannel *Item(int AIndex) const { return FItems.at(static_cast<size_t>(AIndex)).get(); }
    TBaseChannel *operator[](int AIndex) const { return Item(AIndex); }
    QString Provider() const { return FProvider; }
    void SetProvider(const QString &AValue) { FProvider = AValue; }

    // Linear search from the start: the index of the first channel with AID, -1 if none.
    bool Find(int64_t AID, int &AIndex) const;
    int IndexOf(int64_t AID) const;

    // Appends a copy of AChannel (or an empty channel) and returns it.
    TBaseChannel *Add(const TBaseChannel *AChannel = nullptr);
    void Delete(int AIndex);
    void Move(int AFrom, int ATo);
    void Exchange(int AIndex1, int AIndex2);
    void Clear();

    // Merges a line-up text into the list: channels no longer in it are removed,
    // known ones take the new values but keep their place and replay flag, new
    // ones are appended in line-up order. ANewChannels tells whether channels
    // were added or removed. A line-up that does not parse changes nothing and
    // gives false.
    bool ImportFromJson(const QString &AJson, bool &ANewChannels);
    bool ImportFromJson(const QByteArray &AJson, bool &ANewChannels);

    // Parses a line-up text into this list (channels found by id are updated,
    // others appended), then sorts by position. False when the text is not a
    // valid line-up; the channels read before the fault stay.
    bool LoadFromJson(const QString &AJson);
    bool LoadFromJson(const QByteArray &AJson);

    // Reads "channels.xml" content (always decoded as UTF-8). True when at least
    // one channel was appended. AError (optional) reports a load that stopped at
    // an unreadable id or broken XML; the channels read before it stay.
    bool LoadFromStream(const QByteArray &AData, TLoadError *AError = nullptr);
    bool LoadFromStream(QIODevice *AStream, TLoadError *AError = nullptr);
    // False when the file does not exist or cannot be opened.
    bool LoadFromFile(const QString &AFileName, TLoadError *AError = nullptr);

    QByteArray SaveToBytes() const;
    // Replaces the file atomically; on failure the previous file stays.
    bool SaveToFile(const QString &AFileName) const;

private:
    std::vector<std::unique_ptr<TBaseChannel>> FItems;
    QString FProvider;
};

// The process-wide channel list, created empty on first use.
TChannelList &ChannelList();
