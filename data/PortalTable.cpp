/*
 * Maps channel names to the web addresses of their catch-up portals through a fixed table of name
 * fragments. PortalAddressForName lowercases the name and returns the address of the first entry
 * whose lowercased fragment occurs anywhere in it. FindPortalAddress applies this to a channel
 * object and leaves radio channels out. PortalTable exposes the same table for reading.
 */
#include "data/PortalTable.h"

#include "data/ChannelList.h"

namespace {

// The public broadcasters share one portal with a section per channel.
#define ARD_PORTAL "https://www.ardmediathek.de/"

// The header fixes the element count of TPortalTable, so an added entry needs that count raised;
// more initializers than the count fail to compile.
const TPortalTable GPortalTable = {{
    {"Das Erste", ARD_PORTAL "daserste"},
    {"ZDF", "https://www.zdf.de/"},
    {"BR", "https://www.br.de/mediathek/"},
    {"MDR", ARD_PORTAL "mdr"},
    {"NDR", ARD_PORTAL "ndr"},
    {"Arte", "https://www.arte.tv/de/"},
    {"3sat", "https://www.3sat.de/"},
    {"WDR", ARD_PORTAL "wdr"},
    {"SWR", ARD_PORTAL "swr"},
    {"Pro7 HD", "https://www.prosieben.de/"},
    {"ProSieben", "https://www.prosieben.de/"},
    {"Maxx", "https://www.prosiebenmaxx.de/"},
    {"RTL HD", "https://plus.rtl.de/"},
    {"RTL Television", "https://plus.rtl.de/"},
    {"RTL plus", "https://www.rtlup.de/"},
    {"RTL2", "https://www.rtl2.de/"},
    {"Suprt", "https://www.superrtl.de/"},
    {"Nitro", "https://www.nitro-tv.de/"},
    {"sixx", "https://www.sixx.de/"},
    {"SAT.1 Gold", "https://www.sat1gold.de/"},
    {"SAT.1", "https://www.sat1.de/"},
    {"n-tv", "https://www.n-tv.de/mediathek/"},
    {"Vox", "https://www.vox.de/"},
    {"Kabel", "https://www.kabeleins.de/"},
    {"DMAX", "https://www.dmax.de/"},
    {"Sport 1", "https://www.sport1.de/tv-video"},
    {"Servus", "https://www.servustv.com/"},
    {"rbb", ARD_PORTAL "rbb"},
    // N24 broadcasts as WELT today; its portal kept the programmes.
    {"N24", "https://www.welt.de/mediathek/"},
    {"KIKA", "https://www.kika.de/"},
    {"ARD ONE", ARD_PORTAL "one"},
    // The blank keeps names that merely end in these letters out.
    {"HR ", ARD_PORTAL "hr"},
    {"toggo", "https://www.toggo.de/"},
    {"Phoenix", ARD_PORTAL "phoenix"},
    {"tagesschau 24", ARD_PORTAL "tagesschau24"},
    {"SR", ARD_PORTAL "sr"},
    {"NHK", "https://www3.nhk.or.jp/nhkworld/en/ondemand/"},
    {"Eurosport", "https://www.eurosport.de/"},
    {"Sonnenklar", "https://www.sonnenklar.tv/"},
    {"Tele 5", "https://www.tele5.de/"},
    {"TRT", "https://www.trt.net.tr/"},
    {"Rai", "https://www.raiplay.it/"},
    {"alpha", ARD_PORTAL "alpha"},
}};

#undef ARD_PORTAL

} // namespace

const TPortalTable &PortalTable()
{
    return GPortalTable;
}

QString PortalAddressForName(const QString &AName)
{
    // The name is lowercased once; each fragment is lowercased as it is compared, so "ABC HD"
    // matches a fragment "abc".
    const QString name = AName.toLower();
    for (const TPortalEntry &entry : GPortalTable) {
        // contains matches inside words too, so a short fragment can also match an unrelated
        // longer name.
        if (name.contains(QString::fromUtf8(entry.Fragment).toLower()))
            return QString::fromUtf8(entry.Address);
    }
    return QString();
}

bool FindPortalAddress(const TBaseChannel *AChannel, QString &AAddress)
{
    AAddress.clear();
    // Radio channels never get a portal, even when their name contains a fragment.
    if (!AChannel || AChannel->Radio())
        return false;
    AAddress = PortalAddressForName(AChannel->Name());
    return !AAddress.isEmpty();
}
