#pragma once
// Which network an IP address belongs to. Fetches on behalf of web content
// (red-button applications) may only reach the public internet: a page must
// not read the user's router, printers, services on this machine or a cloud
// metadata address through the program.

#include <QString>

struct sockaddr;

namespace Platform {

enum class TAddressKind {
    Public,
    Invalid,          // not an IP address
    Unspecified,      // 0.0.0.0/8, ::
    Loopback,         // 127.0.0.0/8, ::1
    Private,          // 10/8, 172.16/12, 192.168/16, fec0::/10
    LinkLocal,        // 169.254/16, fe80::/10
    CarrierGradeNat,  // 100.64/10
    UniqueLocal,      // fc00::/7
    Multicast,        // 224/4, ff00::/8
    Reserved          // 240/4 and broadcast, 192.0.0/24, 198.18/15, documentation ranges
};

// An address as text: dotted IPv4, IPv6 with or without brackets (a zone
// "%eth0" is ignored). IPv6 forms that carry an IPv4 address (mapped,
// compatible, NAT64, 6to4) are judged by that address.
TAddressKind ClassifyAddress(const QString &AAddress);
// A socket address (AF_INET or AF_INET6); anything else is Invalid.
TAddressKind ClassifyAddress(const sockaddr *AAddress);

inline bool IsPublicAddress(const QString &AAddress) { return ClassifyAddress(AAddress) == TAddressKind::Public; }

// Socket address to text ("10.0.0.1", "::1") and port; empty for other families.
QString SocketAddressText(const sockaddr *AAddress, int *APort = nullptr);

} // namespace Platform
