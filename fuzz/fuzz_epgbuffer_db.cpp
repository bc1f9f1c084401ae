// "epgbuffer.db" is read at every start. A damaged file must give a store that
// every query can walk, and what was loaded must survive a save and a load.
// The first save may legitimately drop events of a file the program never
// writes (start times out of order, so the search for today's first event
// skips some); from then on, saving and loading must change nothing.

#include "FuzzSupport.h"
#include "data/EPGBuffer.h"

namespace {

// The queries the windows run on a loaded store, over every channel id the
// file holds and a few that it does not.
void WalkStore(TEPGBuffer &AStore)
{
    TEPGSearchRec all;
    all.StartTime = FuzzNow() - 1;
    TEPGList events;
    AStore.Search(all, events);
    for (TEPGClass *event : events) {
        const int64_t channel = event->EPGChannelID();
        AStore.FindByEventID(channel, event->EventID());
        AStore.FindByPDC(channel, event->PDC());
        AStore.Following(event);
        AStore.Preceding(event);
        AStore.At(channel, event->Time());
        AStore.EPGNow(channel);
        AStore.EPGNext(channel);
        event->CanRecord();
        event->EndTime();
    }
    TEPGSearchRec nearest;
    nearest.StartTime = FuzzNow();
    nearest.EndTime = -1;
    TEPGList near;
    AStore.Search(nearest, near);
    AStore.EPGNow(-1);
    AStore.Following(0, FuzzNow());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    TEPGBuffer store;
    if (!store.LoadFromBytes(FuzzBytes(AData, ASize)))
        return 0;
    WalkStore(store);

    const QByteArray first = store.SaveToBytes();
    TEPGBuffer second;
    FuzzCheck(second.LoadFromBytes(first), "a saved epgbuffer.db does not load");
    const QByteArray again = second.SaveToBytes();
    TEPGBuffer third;
    FuzzCheck(third.LoadFromBytes(again), "a twice saved epgbuffer.db does not load");
    FuzzCheck(third.EPGCount() == second.EPGCount(), "events lost by a save and load");
    FuzzCheckEqual(again, third.SaveToBytes(), "epgbuffer.db changed by a save and load");
    return 0;
}
