#pragma once
// Requests to the network recorder shared by the guide's windows, with the
// outcome the user is told about.

#include "platform/DateTime.h"

#include <QString>
#include <cstdint>

// Asks the recorder to record the programme of AChannel starting at AStart
// (local). True when the recorder's list holds it afterwards; false when no
// answer came or the middleware refused it (the list then stays as it was).
bool RequestRecording(int64_t AChannel, TDateTime AStart);
// The notice after a recording request for the programme ATitle.
QString RecordingNotice(const QString &ATitle, bool ASucceeded);
// A toast in the lower part of the active window, as the main window shows it.
void ShowLibraryNotice(const QString &AMessage);
