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

} // namespace Platform
