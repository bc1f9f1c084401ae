// The middleware answers every recordings request with the whole list and the
// quota; the library page then shows each recording's times and texts.

#include "FuzzSupport.h"
#include "services/QuentaRecorder.h"

// Counts the calls of OnComplete, so the check below can require one call for each reply the
// parser took and none for a NotAnObject reply.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    TQuentaRecorder recorder;
    int completions = 0;
    recorder.OnComplete = [&completions](TQuentaRecorder *) { ++completions; };
    const TRecordingsParse result = recorder.ParseRecordings(FuzzBytes(AData, ASize));
    FuzzCheck(completions == (result == TRecordingsParse::NotAnObject ? 0 : 1),
              "OnComplete not called exactly once for a reply that was taken");
    if (result == TRecordingsParse::NotJson || result == TRecordingsParse::NotAnObject)
        FuzzCheck(recorder.Count() == 0, "recordings kept from a reply that is not a recordings object");
    // Runs the library page's time formatting over all four times of each kept recording; the
    // formatted texts are thrown away, so nothing here is checked beyond the calls themselves.
    for (int i = 0; i < recorder.Count(); ++i) {
        const TRecorderItem *item = recorder.Item(i);
        TQuentaRecorder::FormatRecordTime(item->programStartTime);
        TQuentaRecorder::FormatRecordTime(item->programEndTime);
        TQuentaRecorder::FormatRecordTime(item->creationTime);
        TQuentaRecorder::FormatRecordTime(item->expirationTime);
    }
    return 0;
}
