// "smartepg.db" holds the saved searches and is read at every start. The
// searches read from a damaged file must run against a guide, and must
// survive a save and a load.

#include "FuzzSupport.h"
#include "data/ChannelList.h"
#include "data/SmartEPG.h"

namespace {

// A small guide for the searches to run over: two channels of the channel
// list, one unknown channel, events from before "now" to the next days.
TEPGBuffer &Guide()
{
    static TEPGBuffer *store = [] {
        auto *s = new TEPGBuffer;
        const QString names[] = {QStringLiteral("Das Erste HD"), QStringLiteral("Sport 1HD")};
        for (int c = 0; c < 2; ++c) {
            TBaseChannel channel;
            channel.SetID(17 + c);
            channel.SetName(names[c]);
            channel.SetUrl(QStringLiteral("https://live.example/%1.mpd?x").arg(17 + c));
            ChannelList().Add(&channel);
        }
        const TDateTime minute = 1.0 / 1440;
        for (int64_t channel : {17, 18, 99}) {
            TDateTime start = FuzzNow() - 0.25;
            for (int i = 0; i < 12; ++i) {
                TEPGClass event;
                event.SetEPGChannelID(channel);
                event.SetEventID(static_cast<uint32_t>(i + 1));
                event.SetTime(start);
                event.SetDuration((15 + 30 * (i % 4)) * minute);
                event.SetTitle(i % 2 ? QStringLiteral("Tagesschau") : QStringLiteral("Film: Ärger im Revier"));
                event.SetEvent(QStringLiteral("Folge %1").arg(i));
                event.SetDescription(QStringLiteral("Beschreibung\r\nmit Zeilen"));
                s->AddEntry(&event, true);
                start += event.Duration() + 5 * minute;
            }
        }
        return s;
    }();
    return *store;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInit();
    Guide();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    TSearchList searches;
    searches.LoadFromBytes(FuzzBytes(AData, ASize));
    for (int i = 0; i < searches.Count(); ++i) {
        TEPGList results;
        searches[i]->Search(&results, 100, &Guide());
        for (int c = 0; c < ChannelList().Count(); ++c)
            searches[i]->MatchesChannel(ChannelList().Item(c));
    }

    const QByteArray saved = searches.SaveToBytes();
    TSearchList reread;
    FuzzCheck(reread.LoadFromBytes(saved), "a saved smartepg.db does not load completely");
    FuzzCheck(reread.Count() == searches.Count(), "searches lost by a save and load");
    FuzzCheckEqual(saved, reread.SaveToBytes(), "smartepg.db changed by a save and load");
    return 0;
}
