/*
 * Sorts IP addresses, given as text or socket addresses, into kinds by byte prefix. The first
 * matching test wins. IPv6 forms that carry an IPv4 address are judged by that address, and
 * SocketAddressText renders an address with its port.
 */
#include "platform/NetworkAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>

namespace Platform {

namespace {

TAddressKind ClassifyV4(const uint8_t AB[4])
{
    const uint8_t a = AB[0], b = AB[1], c = AB[2];
    if (a == 0)
        return TAddressKind::Unspecified;
    if (a == 127)
        return TAddressKind::Loopback;
    // (b & 0xF0) == 16 covers 172.16 to 172.31, and 172.32 falls through.
    if (a == 10 || (a == 172 && (b & 0xF0) == 16) || (a == 192 && b == 168))
        return TAddressKind::Private;
    if (a == 169 && b == 254)
        return TAddressKind::LinkLocal;
    // 100.64 to 100.127: the two top bits of b must be 01.
    if (a == 100 && (b & 0xC0) == 64)
        return TAddressKind::CarrierGradeNat;
    if ((a & 0xF0) == 224)
        return TAddressKind::Multicast;
    if ((a & 0xF0) == 240)
        return TAddressKind::Reserved;  // includes 255.255.255.255
    // Matches 192.0.0/24, 192.0.2/24, 198.18/15, 198.51.100/24 and 203.0.113/24.
    if ((a == 192 && b == 0 && (c == 0 || c == 2)) || (a == 198 && (b & 0xFE) == 18) ||
        (a == 198 && b == 51 && c == 100) || (a == 203 && b == 0 && c == 113))
        return TAddressKind::Reserved;
    return TAddressKind::Public;
}

TAddressKind ClassifyV6(const uint8_t AB[16])
{
    static const uint8_t zeros[16] = {};
    const bool firstTenZero = std::memcmp(AB, zeros, 10) == 0;
    if (std::memcmp(AB, zeros, 16) == 0)
        return TAddressKind::Unspecified;
    if (std::memcmp(AB, zeros, 15) == 0 && AB[15] == 1)
        return TAddressKind::Loopback;
    // ::ffff:a.b.c.d (mapped) and ::a.b.c.d (compatible) reach the IPv4 address.
    if (firstTenZero && ((AB[10] == 0xFF && AB[11] == 0xFF) || (AB[10] == 0 && AB[11] == 0)))
        return ClassifyV4(AB + 12);
    // NAT64 64:ff9b::/96 and 6to4 2002::/16 lead to an IPv4 address as well.
    static const uint8_t nat64[12] = {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
    if (std::memcmp(AB, nat64, 12) == 0)
        return ClassifyV4(AB + 12);
    // In 2002:AABB:CCDD:: the IPv4 address is bytes 2 to 5.
    if (AB[0] == 0x20 && AB[1] == 0x02)
        return ClassifyV4(AB + 2);
    if (AB[0] == 0xFF)
        return TAddressKind::Multicast;
    // fc00::/7: fc and fd.
    if ((AB[0] & 0xFE) == 0xFC)
        return TAddressKind::UniqueLocal;
    // fe80::/10.
    if (AB[0] == 0xFE && (AB[1] & 0xC0) == 0x80)
        return TAddressKind::LinkLocal;
    if (AB[0] == 0xFE && (AB[1] & 0xC0) == 0xC0)
        return TAddressKind::Private;  // site-local, deprecated but still routed inside sites
    if (AB[0] == 0x20 && AB[1] == 0x01 && AB[2] == 0x0D && AB[3] == 0xB8)
        return TAddressKind::Reserved;  // documentation
    if ((AB[0] & 0xE0) != 0x20)
        return TAddressKind::Reserved;  // outside the global unicast range 2000::/3
    return TAddressKind::Public;
}

} // namespace

TAddressKind ClassifyAddress(const QString &AAddress)
{
    QString text = AAddress.trimmed();
    // Brackets and a zone are removed, so "[fe80::1%eth0]" is read as fe80::1 and classed
    // LinkLocal.
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        text = text.mid(1, text.size() - 2);
    const qsizetype zone = text.indexOf(QLatin1Char('%'));
    if (zone >= 0)
        text.truncate(zone);
    // Characters outside Latin-1 become '?', which makes the text invalid.
    const QByteArray latin = text.toLatin1();
    uint8_t bytes[16];
    // inet_pton takes only the strict dotted form, so "0x7f.1" or "2130706433"
    // are no addresses here; a resolver would see them as names and the
    // connection check judges what they resolve to.
    if (inet_pton(AF_INET, latin.constData(), bytes) == 1)
        return ClassifyV4(bytes);
    if (inet_pton(AF_INET6, latin.constData(), bytes) == 1)
        return ClassifyV6(bytes);
    return TAddressKind::Invalid;
}

TAddressKind ClassifyAddress(const sockaddr *AAddress)
{
    if (!AAddress)
        return TAddressKind::Invalid;
    if (AAddress->sa_family == AF_INET) {
        sockaddr_in v4;
        // Copying into a local struct avoids relying on the caller's alignment; the caller must
        // pass a whole structure of the stated family.
        std::memcpy(&v4, AAddress, sizeof(v4));
        uint8_t bytes[4];
        std::memcpy(bytes, &v4.sin_addr, 4);
        return ClassifyV4(bytes);
    }
    if (AAddress->sa_family == AF_INET6) {
        sockaddr_in6 v6;
        std::memcpy(&v6, AAddress, sizeof(v6));
        uint8_t bytes[16];
        std::memcpy(bytes, &v6.sin6_addr, 16);
        return ClassifyV6(bytes);
    }
    return TAddressKind::Invalid;
}

QString SocketAddressText(const sockaddr *AAddress, int *APort)
{
    // Sized for the longest IPv6 text and zeroed, so a failed inet_ntop yields an empty string.
    char buffer[INET6_ADDRSTRLEN] = {};
    if (AAddress && AAddress->sa_family == AF_INET) {
        sockaddr_in v4;
        std::memcpy(&v4, AAddress, sizeof(v4));
        inet_ntop(AF_INET, &v4.sin_addr, buffer, sizeof(buffer));
        if (APort)
            *APort = ntohs(v4.sin_port);
        return QString::fromLatin1(buffer);
    }
    if (AAddress && AAddress->sa_family == AF_INET6) {
        sockaddr_in6 v6;
        std::memcpy(&v6, AAddress, sizeof(v6));
        inet_ntop(AF_INET6, &v6.sin6_addr, buffer, sizeof(buffer));
        if (APort)
            *APort = ntohs(v6.sin6_port);
        return QString::fromLatin1(buffer);
    }
    // Other families and null give port 0 and empty text.
    if (APort)
        *APort = 0;
    return QString();
}

} // namespace Platform
