// Which addresses count as the public internet.

#include "platform/NetworkAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

using Platform::TAddressKind;

namespace {

TEST(NetworkAddress, Classification)
{
    // Boundaries are tested on both sides, such as 172.15 and 172.32 around 172.16/12 and 100.128
    // after 100.64/10. Brackets and a "%eth0" zone are accepted. NAT64 (64:ff9b::) and 6to4
    // (2002:) forms are judged by the IPv4 address they embed. Decimal and hex spellings that
    // inet_aton would take are Invalid.
    const struct {
        const char *Address;
        TAddressKind Kind;
    } cases[] = {
        {"8.8.8.8", TAddressKind::Public},
        {"93.184.216.34", TAddressKind::Public},
        {"2606:4700::1111", TAddressKind::Public},
        {"[2a00:1450:4001:80b::200e]", TAddressKind::Public},
        {"127.0.0.1", TAddressKind::Loopback},
        {"127.255.1.2", TAddressKind::Loopback},
        {"::1", TAddressKind::Loopback},
        {"[::1]", TAddressKind::Loopback},
        {"0.0.0.0", TAddressKind::Unspecified},
        {"0.1.2.3", TAddressKind::Unspecified},
        {"::", TAddressKind::Unspecified},
        {"10.0.0.1", TAddressKind::Private},
        {"172.16.0.1", TAddressKind::Private},
        {"172.31.255.255", TAddressKind::Private},
        {"172.32.0.1", TAddressKind::Public},
        {"172.15.255.255", TAddressKind::Public},
        {"192.168.178.1", TAddressKind::Private},
        {"fec0::1", TAddressKind::Private},
        {"169.254.169.254", TAddressKind::LinkLocal},
        {"fe80::1", TAddressKind::LinkLocal},
        {"[fe80::1%eth0]", TAddressKind::LinkLocal},
        {"febf::1", TAddressKind::LinkLocal},
        {"100.64.0.1", TAddressKind::CarrierGradeNat},
        {"100.127.255.255", TAddressKind::CarrierGradeNat},
        {"100.128.0.1", TAddressKind::Public},
        {"fc00::1", TAddressKind::UniqueLocal},
        {"fd12:3456::1", TAddressKind::UniqueLocal},
        {"224.0.0.1", TAddressKind::Multicast},
        {"239.255.255.250", TAddressKind::Multicast},
        {"ff02::1", TAddressKind::Multicast},
        {"255.255.255.255", TAddressKind::Reserved},
        {"240.0.0.1", TAddressKind::Reserved},
        {"192.0.2.1", TAddressKind::Reserved},
        {"2001:db8::1", TAddressKind::Reserved},
        // IPv6 forms that lead to an IPv4 address are judged by it.
        {"::ffff:127.0.0.1", TAddressKind::Loopback},
        {"::ffff:7f00:1", TAddressKind::Loopback},
        {"::ffff:192.168.0.1", TAddressKind::Private},
        {"::ffff:8.8.8.8", TAddressKind::Public},
        {"::127.0.0.1", TAddressKind::Loopback},
        {"64:ff9b::a00:1", TAddressKind::Private},
        {"2002:a9fe:a9fe::1", TAddressKind::LinkLocal},
        // Names and odd spellings are no addresses: the connection check
        // judges what a resolver makes of them.
        {"localhost", TAddressKind::Invalid},
        {"2130706433", TAddressKind::Invalid},
        {"0x7f.0.0.1", TAddressKind::Invalid},
        {"", TAddressKind::Invalid},
    };
    // This is the QString overload; the socket-address overload is checked below.
    for (const auto &c : cases)
        EXPECT_EQ(Platform::ClassifyAddress(QString::fromLatin1(c.Address)), c.Kind) << c.Address;
}

TEST(NetworkAddress, SocketAddresses)
{
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(8080);
    // inet_pton writes the address in network order, as the sockaddr expects; the port goes
    // through htons for the same reason.
    inet_pton(AF_INET, "10.1.2.3", &v4.sin_addr);
    int port = 0;
    // The optional port pointer receives the port in host order: 8080, not its byte-swapped value.
    EXPECT_EQ(Platform::SocketAddressText(reinterpret_cast<sockaddr *>(&v4), &port), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(port, 8080);
    EXPECT_EQ(Platform::ClassifyAddress(reinterpret_cast<sockaddr *>(&v4)), TAddressKind::Private);

    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(443);
    // A mapped IPv6 socket address keeps its "::ffff:" text form, but is classified by its IPv4
    // part, here link-local.
    inet_pton(AF_INET6, "::ffff:169.254.169.254", &v6.sin6_addr);
    EXPECT_EQ(Platform::SocketAddressText(reinterpret_cast<sockaddr *>(&v6), &port), QStringLiteral("::ffff:169.254.169.254"));
    EXPECT_EQ(port, 443);
    EXPECT_EQ(Platform::ClassifyAddress(reinterpret_cast<sockaddr *>(&v6)), TAddressKind::LinkLocal);

    // Any family other than IPv4 or IPv6 gives Invalid and empty text; the second call also shows
    // the port pointer may be left out.
    sockaddr other{};
    other.sa_family = AF_UNIX;
    EXPECT_EQ(Platform::ClassifyAddress(&other), TAddressKind::Invalid);
    EXPECT_TRUE(Platform::SocketAddressText(&other).isEmpty());
}

} // namespace
