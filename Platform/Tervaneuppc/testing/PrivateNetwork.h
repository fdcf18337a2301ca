#pragma once
// Test and benchmark programs of the home-network layer call
// EnterPrivateNetwork() first thing in main, before any thread exists: the
// process (and every program it starts) then lives in a network namespace of
// its own whose only interface is loopback, brought up with multicast so
// that SSDP works. No packet of a test can leave the machine or meet
// another test's. Root unshares the network alone; anyone else gets a user
// namespace around it.
#include <string>

namespace TervaneuppcTesting {

// False (with the reason) when the namespace cannot be made; the caller's
// network tests then skip.
bool EnterPrivateNetwork(std::string* reason = nullptr);
// Whether EnterPrivateNetwork succeeded in this process.
bool InPrivateNetwork();
// Gives the private network's loopback interface one more IPv4 address
// (once; again is as good), so that a test can play another host.
bool AddLoopbackAddress(const std::string& ipv4);

} // namespace TervaneuppcTesting
