#pragma once
// Socket calls of the player's local server, kept here so the media library
// stays free of operating-system headers.

namespace Platform {

// Sets SO_REUSEADDR only. Libraries that also set SO_REUSEPORT let a second
// process bind a port another one already listens on, so "the first free
// port" would never move on.
void SetReuseAddressOnly(int ASocket);

// True when another program listens on APort of the IPv6 loopback ([::1]).
// A browser asked for "localhost" may reach that address first, so such a
// port is not free even when 127.0.0.1 would bind. Without IPv6 on the
// machine the answer is false.
bool LoopbackV6PortTaken(int APort);

// Binds APort on the IPv6 loopback without listening, so no other program can
// take it while the player serves the same port on 127.0.0.1 (a browser that
// tries [::1] first is refused at once and moves on). Returns the socket, or
// -1 when the port is taken or the machine has no IPv6; release it with
// CloseSocket.
int HoldLoopbackV6Port(int APort);
void CloseSocket(int ASocket);

} // namespace Platform
