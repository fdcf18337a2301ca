// Waking a server: the packet's bytes, and what reaches a listener on a
// network of this test's own (a veth pair in a private namespace), beside
// what the wakeonlan program sends.
#include "Nestora/HmWakeOnLan.h"

#include "testing/PrivateNetwork.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The same address is written out as text in the wakeonlan command below; the two must be changed
// together.
const unsigned char kAddress[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

TEST(NestoraWakeOnLan, PacketIsSixFFsAndSixteenAddresses)
{
    HmWakeOnLanPacket packet{};
    ASSERT_TRUE(HmMakeWakeOnLanPacket(kAddress, 6, &packet));
    // Six bytes of 0xff and sixteen times six address bytes make 102.
    std::string expected(6, '\xff');
    for (int k = 0; k < 16; ++k) expected.append(reinterpret_cast<const char*>(kAddress), 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(packet.data()), packet.size()), expected);
    // Only a length of exactly six is accepted; neither a shorter nor a longer address is padded
    // or cut.
    for (std::size_t length : {0u, 5u, 7u, 8u}) EXPECT_FALSE(HmMakeWakeOnLanPacket(kAddress, length, &packet)) << length;
    EXPECT_EQ(HmSendWakeOnLan(kAddress, 5), 1);
}

// The next datagram to port 9, or "" after two seconds.
std::string Receive(int fd)
{
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 2000) != 1) return {};
    char buffer[512];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

TEST(NestoraWakeOnLan, OursEqualsWakeonlansAtTheDirectedBroadcast)
{
    // The test adds interfaces and binds a port below 1024, which it may do only inside its own
    // namespace.
    if (!TervaneuppcTesting::InPrivateNetwork()) GTEST_SKIP() << "no private network namespace";
    if (std::system("command -v wakeonlan >/dev/null && command -v ip >/dev/null") != 0)
        GTEST_SKIP() << "wakeonlan or ip missing";
    in_addr destination{};
    EXPECT_FALSE(HmWakeOnLanDestination(&destination)); // only loopback so far
    EXPECT_EQ(HmSendWakeOnLan(kAddress, 6), 1);

    ASSERT_EQ(std::system("ip link add wol0 type veth peer name wol1 && ip addr add 10.77.0.1/24 dev wol0 && "
                          "ip link set wol0 up && ip link set wol1 up"),
              0);
    ASSERT_TRUE(HmWakeOnLanDestination(&destination));
    EXPECT_EQ(std::string(inet_ntoa(destination)), "10.77.0.255");

    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(9);
    // Bound before anything is sent, so that the datagram waits in the socket until Receive reads
    // it.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    EXPECT_EQ(HmSendWakeOnLan(kAddress, 6), 0);
    const std::string ours = Receive(fd);
    ASSERT_EQ(std::system("wakeonlan -i 10.77.0.255 -p 9 00:11:22:33:44:55 >/dev/null"), 0);
    const std::string theirs = Receive(fd);
    close(fd);
    // Removing one end of a veth pair removes the other as well.
    std::system("ip link del wol0");
    // Without this check two time-outs, both read as "", would pass as equal.
    EXPECT_EQ(ours.size(), 102u);
    EXPECT_EQ(ours, theirs);
}

} // namespace
