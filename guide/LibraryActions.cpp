#include "guide/LibraryActions.h"

#include "services/QuentaRecorder.h"
#include "widgets/Toast.h"

#include <QWidget>

#include <QCoreApplication>
#include <cmath>

bool RequestRecording(int64_t AChannel, TDateTime AStart)
{
    TQuentaRecorder &recorder = QuentaRecorder();
    if (!recorder.AddRecording(static_cast<int32_t>(AChannel), AStart))
        return false;
    // A refusal (quota, rights) still answers with the whole list, so the
    // list itself tells whether the programme is scheduled now.
    for (int i = 0; i < recorder.Count(); ++i) {
        const TRecorderItem *item = recorder[i];
        if (item->channelId == AChannel && std::fabs(item->programStartTime - AStart) < OneMinute)
            return true;
    }
    return false;
}

QString RecordingNotice(const QString &ATitle, bool ASucceeded)
{
    if (ASucceeded)
        return QStringLiteral("\"%1\" wird aufgezeichnet").arg(ATitle);
    return QStringLiteral("\"%1\" konnte nicht aufgezeichnet werden").arg(ATitle);
}

void ShowLibraryNotice(const QString &AMessage)
{
    if (QCoreApplication::closingDown())
        return;
    ShowToast(AMessage, 18, TToastPosition::Lower, 0xFF808080u, 0xFFFFFFFFu);
}
