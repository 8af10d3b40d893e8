#pragma once

// What the platform tells of the network beyond sockets: a reachability backend, with which the
// lists say "offline" as soon as the network goes. Without one they still notice a dead
// connection by themselves, later.
namespace PlatformNetwork {

// Whether this Windows program runs under Wine rather than Windows.
bool underWine();

// Loads the platform's reachability backend; false when there is none to use. Under Wine none
// is: Qt 6.4's network list manager backend never returns from its first look at Wine's network
// list, which enumerates the same network without end.
bool loadReachability();

} // namespace PlatformNetwork
