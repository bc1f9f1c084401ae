#include "platform/Sockets.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace Platform {

void SetReuseAddressOnly(int ASocket)
{
    int yes = 1;
    setsockopt(ASocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

namespace {

// An IPv6-only socket bound to the loopback address at APort, or -1; AError
// receives errno of a failed bind.
int BindLoopbackV6(int APort, bool AReuseAddress, int &AError)
{
    AError = 0;
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    int yes = 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof(yes));
    if (AReuseAddress)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(static_cast<uint16_t>(APort));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        AError = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool LoopbackV6PortTaken(int APort)
{
    int error = 0;
    const int fd = BindLoopbackV6(APort, true, error);
    if (fd >= 0)
        ::close(fd);
    return error == EADDRINUSE;
}

int HoldLoopbackV6Port(int APort)
{
    // No SO_REUSEADDR: another socket may then not bind the port at all.
    int error = 0;
    return BindLoopbackV6(APort, false, error);
}

void CloseSocket(int ASocket)
{
    if (ASocket >= 0)
        ::close(ASocket);
}

} // namespace Platform
