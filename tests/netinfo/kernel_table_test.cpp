// The adapter list read from the real kernel, in network namespaces this test makes for
// itself: each case moves the process into a new, empty namespace and builds interfaces there.
#include <doctest/doctest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "network_namespace.h"
#include "networks.h"


TEST_CASE("an empty namespace gives no adapters and no sign-in address")
{
    // Entering a fresh namespace again keeps the interfaces of an earlier case out of this one.
    EnterFreshNetworkNamespace();
    // A new namespace still has its own loopback interface, so an empty list shows that loopback
    // is left out.
    CHECK(BuildAdapterList().empty());
    CHECK(GetSignInMacAddress() == "");
}

TEST_CASE("every field, in interface order")
{
    EnterFreshNetworkNamespace();
    // The commands use the ip tool's batch syntax. tap1 gets three addresses and a default route;
    // v0 gets an address with a finite lifetime.
    Ip("tuntap add mode tun name tun0\n"
       "tuntap add mode tap name tap0\n"
       "link set tap0 address 02:00:00:00:00:01\n"
       "tuntap add mode tap name tap1\n"
       "link set tap1 address 02:00:00:00:00:02\n"
       "link set tap1 up\n"
       "addr add 192.168.1.20/24 dev tap1\n"
       "addr add 192.168.1.21/24 dev tap1\n"
       "addr add 172.16.5.9/20 dev tap1\n"
       "route add default via 192.168.1.1 dev tap1 onlink\n"
       "link add v0 type veth peer name v1\n"
       "link set v0 address 02:00:00:00:00:03\n"
       "addr add 10.1.1.1/16 dev v0 valid_lft 3600 preferred_lft 3600\n");
    const auto adapters = BuildAdapterList();
    REQUIRE(adapters.size() == 5);
    // Ids count adapters from 1 in list order and are not kernel indexes, since the kernel's index
    // 1 is loopback. Tap devices are described as "(tun)", and MACs are written upper-case with
    // dashes.
    CHECK(adapters[0] == TAdapterInfo{1, "tun0 (tun)", "", "", "", "", false, ""});
    CHECK(adapters[1] == TAdapterInfo{2, "tap0 (tun)", "", "", "", "02-00-00-00-00-01", false, ""});
    CHECK(adapters[2] == TAdapterInfo{3, "tap1 (tun)", "192.168.1.20", "255.255.255.0", "192.168.1.1", "02-00-00-00-00-02", false, ""});
    // The veth pair: v1 was made first as the peer.
    CHECK(adapters[3].Description == "v1 (veth)");
    CHECK(adapters[3].IpAddress == "");
    // The seventh field is true because v0's address has a lifetime and so is not permanent, like
    // the dynamic address in the parser test.
    CHECK(adapters[4] == TAdapterInfo{5, "v0 (veth)", "10.1.1.1", "255.255.0.0", "", "02-00-00-00-00-03", true, ""});
    // The first adapter with an IP address, tap1, supplies the sign-in address.
    CHECK(GetSignInMacAddress() == "02-00-00-00-00-02");
}

TEST_CASE("an interface with an address but no hardware address signs in with an empty one")
{
    EnterFreshNetworkNamespace();
    Ip("tuntap add mode tun name tun0\n"
       "addr add 10.8.0.1/32 dev tun0\n"
       "tuntap add mode tap name tap0\n"
       "addr add 192.168.1.20/24 dev tap0\n");
    const auto adapters = BuildAdapterList();
    REQUIRE(adapters.size() == 2);
    CHECK(adapters[0].IpAddress == "10.8.0.1");
    CHECK(adapters[0].MacAddress == "");
    // tun0 is the first adapter with an address, so its empty MAC is used even though tap0 has
    // both an address and a MAC.
    CHECK(GetSignInMacAddress() == "");
}

TEST_CASE("a table of a thousand interfaces is read whole")
{
    EnterFreshNetworkNamespace();
    std::string commands;
    // Each tap gets i in the last two MAC bytes, and every tenth one gets an address.
    for (int i = 1; i <= 1000; ++i) {
        char line[160];
        std::snprintf(line, sizeof line, "tuntap add mode tap name t%d\nlink set t%d address 02:00:00:00:%02x:%02x\n", i, i,
                      i >> 8, i & 0xff);
        commands += line;
        if (i % 10 == 0)
            commands += "addr add 10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".1/24 dev t" + std::to_string(i) + "\n";
    }
    Ip(commands);
    const auto adapters = BuildAdapterList();
    REQUIRE(adapters.size() == 1000);
    for (int i = 1; i <= 1000; ++i) {
        const auto& a = adapters[static_cast<std::size_t>(i - 1)];
        CHECK(a.Id == i);
        char description[32];
        std::snprintf(description, sizeof description, "t%d (tun)", i);
        CHECK(a.Description == description);
        char mac[32];
        std::snprintf(mac, sizeof mac, "02-00-00-00-%02X-%02X", i >> 8, i & 0xff);
        CHECK(a.MacAddress == mac);
        CHECK(a.IpAddress.empty() == (i % 10 != 0));
    }
    // t10 is the first tap with an address, and 10 is 0x0A.
    CHECK(GetSignInMacAddress() == "02-00-00-00-00-0A");
}

// This test has its own main so that the namespace check runs before any case.
int main(int argc, char** argv)
{
    if (const std::string why = WhyNoNetworkNamespaces(); !why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        // 77 is the exit code that automake and meson count as a skipped test.
        return 77;
    }
    doctest::Context context(argc, argv);
    return context.run();
}
