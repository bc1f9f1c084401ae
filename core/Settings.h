#pragma once
// The settings store "settings.ini" in the data folder. Every write goes to the
// file at once (replaced atomically); UpdateFile flushes again and retries a
// write that failed. Reads look at the file again when it changed on disk, so
// another process (lumaro-inspect store-credentials) is seen without restart.
// Used on the user-interface thread only; the tools use it from their main.

#include "platform/DateTime.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// The self-inverse substitution of the stored credentials: ROT13 within A-Z and
// a-z, digits 0-4 <-> 5-9, everything else unchanged.
QString ScrambleCredential(const QString &AText);

class QFileInfo;

class TSettings {
public:
    explicit TSettings(const QString &AFileName);
    ~TSettings();  // flushes

    TSettings(const TSettings &) = delete;
    TSettings &operator=(const TSettings &) = delete;

    QString FileName() const { return FFileName; }

    // Generic access in the value forms of an INI store: booleans "1"/"0" (read
    // as an integer, true when not zero), decimal integers, floating-point numbers
    // and date-times; a value that does not convert reads as ADefault.
    bool ValueExists(const QString &ASection, const QString &AKey);
    bool SectionExists(const QString &ASection);
    QStringList ReadSection(const QString &ASection);  // key names
    QString ReadString(const QString &ASection, const QString &AKey, const QString &ADefault = QString());
    int ReadInteger(const QString &ASection, const QString &AKey, int ADefault);
    bool ReadBool(const QString &ASection, const QString &AKey, bool ADefault);
    double ReadFloat(const QString &ASection, const QString &AKey, double ADefault);
    TDateTime ReadDateTime(const QString &ASection, const QString &AKey, TDateTime ADefault);

    // Each returns whether the file was written.
    bool WriteString(const QString &ASection, const QString &AKey, const QString &AValue);
    bool WriteInteger(const QString &ASection, const QString &AKey, int AValue);
    bool WriteBool(const QString &ASection, const QString &AKey, bool AValue);
    bool WriteFloat(const QString &ASection, const QString &AKey, double AValue);
    bool WriteDateTime(const QString &ASection, const QString &AKey, TDateTime AValue);
    bool DeleteKey(const QString &ASection, const QString &AKey);
    bool EraseSection(const QString &ASection);

    // Writes the file when an earlier write did not reach it or when it does not
    // exist yet; true when the file holds every value.
    bool UpdateFile();

    // The credentials of "Login", scrambled on disk.
    void ReadCredentials(QString &AUserName, QString &APassword);
    bool WriteCredentials(const QString &AUserName, const QString &APassword);
    bool DeleteCredentials();

    // The keys the program uses, with their defaults.
    bool StayOnTop() { return ReadBool(QStringLiteral("General"), QStringLiteral("StayOnTop"), false); }
    bool SetStayOnTop(bool AValue) { return WriteBool(QStringLiteral("General"), QStringLiteral("StayOnTop"), AValue); }
    bool UseHbbTV() { return ReadBool(QStringLiteral("General"), QStringLiteral("UseHbbTV"), false); }
    bool SetUseHbbTV(bool AValue) { return WriteBool(QStringLiteral("General"), QStringLiteral("UseHbbTV"), AValue); }
    bool ShowFavorites() { return ReadBool(QStringLiteral("General"), QStringLiteral("ShowFavorites"), false); }
    bool SetShowFavorites(bool AValue) { return WriteBool(QStringLiteral("General"), QStringLiteral("ShowFavorites"), AValue); }
    int LastChannel() { return ReadInteger(QStringLiteral("General"), QStringLiteral("LastChannel"), -1); }
    bool SetLastChannel(int AValue) { return WriteInteger(QStringLiteral("General"), QStringLiteral("LastChannel"), AValue); }
    TDateTime GracenoteUpdate() { return ReadDateTime(QStringLiteral("General"), QStringLiteral("GracenoteUpdate"), 0); }
    bool SetGracenoteUpdate(TDateTime AValue) { return WriteDateTime(QStringLiteral("General"), QStringLiteral("GracenoteUpdate"), AValue); }
    double Volume() { return ReadFloat(QStringLiteral("General"), QStringLiteral("Volume"), 1.0); }
    bool SetVolume(double AValue) { return WriteFloat(QStringLiteral("General"), QStringLiteral("Volume"), AValue); }
    // The remote window passes its current client size as the default.
    int RemoteWidth(int ADefault) { return ReadInteger(QStringLiteral("Remote"), QStringLiteral("Width"), ADefault); }
    bool SetRemoteWidth(int AValue) { return WriteInteger(QStringLiteral("Remote"), QStringLiteral("Width"), AValue); }
    int RemoteHeight(int ADefault) { return ReadInteger(QStringLiteral("Remote"), QStringLiteral("Height"), ADefault); }
    bool SetRemoteHeight(int AValue) { return WriteInteger(QStringLiteral("Remote"), QStringLiteral("Height"), AValue); }

private:
    struct TLine {
        QString Key;    // empty for a line that is not "key=value" (kept as it is)
        QString Value;
        QString Raw;
    };
    struct TSection {
        QString Name;   // empty for lines before the first section header
        std::vector<TLine> Lines;
    };

    void Refresh();
    bool StampIsRacy() const;
    void Loaded(const QFileInfo &AInfo, const QByteArray &ADigest);
    void Parse(const QByteArray &AData);
    QByteArray Serialize() const;
    bool Save();
    TSection *FindSection(const QString &AName);
    TLine *FindLine(const QString &ASection, const QString &AKey);
    bool FindValue(const QString &ASection, const QString &AKey, QString &AValue);

    QString FFileName;
    std::vector<TSection> FSections;
    static constexpr int RacyWindowMs = 2000;
    QDateTime FLoadedModified;   // of the file as last read or written
    qint64 FLoadedSize = -1;
    QByteArray FLoadedDigest;    // of its content
    QDateTime FLoadedAt;         // system time of that read or write
    bool FDirty = false;         // a write has not reached the file yet
};

// The process-wide settings store on "settings.ini" in the data folder, created
// on first use.
TSettings &AppSettings();

// Flushes and frees the store, so that the next AppSettings() opens the file of
// the data folder in effect then (tests switch LUMARO_DATA_DIR between cases).
void ResetAppSettingsForTest();
