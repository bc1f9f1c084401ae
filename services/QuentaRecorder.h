#pragma once
// The subscriber's network recordings, held on the middleware, and the
// recording quota. Every request answers with the complete list, which
// replaces the local one; OnComplete then tells the windows to redraw.
// All calls come from the user-interface thread; there is no lock.

#include "platform/DateTime.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct TRecordingData {
    bool playAllowed = false;
    bool avsPinRequired = false;
    QString streamUrl;
    bool useDRM = false;
};

// One recording. Date-times are local.
class TRecorderItem {
public:
    int32_t id = 0;
    TDateTime creationTime = 0;
    bool Available = false;          // "status" is exactly "AVAILABLE": finished
    QString userId;
    int32_t channelId = 0;
    QString gracenodeId;             // the reply's "gracenoteId"
    TDateTime programStartTime = 0;
    TDateTime programEndTime = 0;
    int32_t durationMinutes = 0;
    QString title;
    QString subtitle;
    QString description;
    QString usageRights;
    TRecordingData recordingData;
    TDateTime expirationTime = 0;
    QString imageUrl;
    QString epgExtRefId;
    bool fastForwardAllowed = false;
};

// How a reply was taken.
enum class TRecordingsParse {
    Complete,      // a whole recordings document
    Partial,       // stopped at a missing or mistyped member; what came before stays
    NotJson,       // the list is empty, the quota unchanged
    NotAnObject,   // JSON of another kind: the list is empty and OnComplete not called
};

class TQuentaRecorder {
public:
    using TNotifyEvent = std::function<void(TQuentaRecorder *ASender)>;

    TQuentaRecorder();

    // A recordings list of any account fits many times over.
    static constexpr qint64 MaxReplyBytes = 16LL * 1024 * 1024;

    int Count() const { return static_cast<int>(FItems.size()); }
    TRecorderItem *Item(int AIndex) const { return FItems.at(static_cast<size_t>(AIndex)).get(); }
    TRecorderItem *operator[](int AIndex) const { return Item(AIndex); }

    int AccountDurationMinutes() const { return FAccountDurationMinutes; }
    int UsedDurationMinutes() const { return FUsedDurationMinutes; }
    int AvailableDurationMinutes() const { return FAvailableDurationMinutes; }
    QString userId() const { return FUserId; }
    // A different id stores it and reloads the list; the same id does nothing.
    void SetUserId(const QString &AValue);
    TNotifyEvent OnComplete;

    // Each request posts to the middleware and, when a reply arrives, replaces
    // the list with it. False when no reply arrived (the list and the quota
    // stay as they were, OnComplete is not called) or the reply was JSON but
    // not an object.
    bool Update();
    // AStartTime is the local start of the programme.
    bool AddRecording(int32_t AChannel, TDateTime AStartTime);
    bool DeleteRecording(int32_t ARecordingID);

    // Replaces the list with a reply's recordings and calls OnComplete (except
    // for JSON that is not an object).
    TRecordingsParse ParseRecordings(const QByteArray &AText);

    // "yyyymmdd-hhnnss".
    static QString FormatRecordTime(TDateTime ATime);
    // Milliseconds since 1970-01-01 universal time to a local date-time,
    // whole seconds only.
    static TDateTime RecordingTimeToLocal(int64_t AMilliseconds);

private:
    bool Post(const QString &APath, const QList<QPair<QString, QString>> &AExtraFields);

    std::vector<std::unique_ptr<TRecorderItem>> FItems;
    QString FBaseUrl;
    QString FUserId;
    int32_t FAccountDurationMinutes = 600;
    int32_t FUsedDurationMinutes = 0;
    int32_t FAvailableDurationMinutes = 0;
};

// The process-wide recorder, created on first use.
TQuentaRecorder &QuentaRecorder();
