/*
 * Checks that FindDhcpServer finds an interface's DHCP server in the lease files of dhclient,
 * systemd-networkd and NetworkManager, each in its own folder of a temporary tree. LeaseFixture
 * builds that tree and removes it again; doctest runs the test case once per subcase, so every
 * subcase starts with three empty folders and writes only the files it needs.
 */
#include <doctest/doctest.h>

#include <filesystem>
#include <fstream>

#include "dhcp_leases.h"

namespace fs = std::filesystem;

namespace {

struct LeaseFixture {
    LeaseFixture()
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array and not
        // a string literal.
        char pattern[] = "/tmp/leases-XXXXXX";
        root = mkdtemp(pattern);
        // All three folders sit under root, so the destructor's remove_all takes them and every
        // file written into them.
        folders = {(root / "dhcp").string(), (root / "networkd").string(), (root / "nm").string()};
        for (auto* dir : {&folders.Dhclient, &folders.Networkd, &folders.NetworkManager})
            fs::create_directories(*dir);
    }
    ~LeaseFixture() { fs::remove_all(root); }
    void Write(const std::string& dir, const std::string& name, const std::string& text)
    {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before FindDhcpServer reads it.
        std::ofstream(fs::path(dir) / name) << text;
    }
    fs::path root;
    TLeaseFolders folders;
};

// eth0 has two leases with different servers, and eth1's lease has no fixed-address line.
const char* kDhclientLeases = R"(lease {
  interface "eth0";
  fixed-address 192.168.1.20;
  option dhcp-server-identifier 192.168.1.1;
}
lease {
  interface "eth1";
  option dhcp-server-identifier 172.16.0.1;
}
lease {
  interface "eth0";
  fixed-address 192.168.1.20;
  option dhcp-server-identifier 192.168.1.254;
}
)";

} // namespace

TEST_CASE("DHCP server from each client's lease files")
{
    LeaseFixture f;
    SUBCASE("nothing found")
    {
        CHECK(FindDhcpServer("eth0", 2, f.folders) == "");
    }
    SUBCASE("dhclient: the last lease of the interface")
    {
        f.Write(f.folders.Dhclient, "dhclient.leases", kDhclientLeases);
        // Of eth0's two leases the later one wins: .254, not .1.
        CHECK(FindDhcpServer("eth0", 2, f.folders) == "192.168.1.254");
        // A lease without fixed-address still gives its server.
        CHECK(FindDhcpServer("eth1", 3, f.folders) == "172.16.0.1");
        CHECK(FindDhcpServer("eth2", 4, f.folders) == "");
    }
    SUBCASE("systemd-networkd: by interface index")
    {
        // The file is named after the interface index 2, not its name; the comment line is skipped
        // and SERVER_ADDRESS gives the server.
        f.Write(f.folders.Networkd, "2", "# This is private data.\nADDRESS=10.0.0.5\nSERVER_ADDRESS=10.0.0.1\n");
        CHECK(FindDhcpServer("eth0", 2, f.folders) == "10.0.0.1");
        CHECK(FindDhcpServer("eth1", 3, f.folders) == "");
    }
    SUBCASE("NetworkManager, internal client and dhclient")
    {
        // NetworkManager's file names carry the interface name before ".lease". Both the internal
        // client's key=value format and dhclient's format are read here.
        f.Write(f.folders.NetworkManager, "internal-0f1e-wlan0.lease", "ADDRESS=10.1.0.9\nSERVER_ADDRESS=10.1.0.1\n");
        f.Write(f.folders.NetworkManager, "dhclient-77aa-eth0.lease", kDhclientLeases);
        CHECK(FindDhcpServer("wlan0", 3, f.folders) == "10.1.0.1");
        CHECK(FindDhcpServer("eth0", 2, f.folders) == "192.168.1.254");
        CHECK(FindDhcpServer("lan0", 4, f.folders) == "");
    }
    SUBCASE("a missing folder is not an error")
    {
        // A folder that does not exist gives an empty answer, not an exception.
        f.folders.Dhclient = (f.root / "absent").string();
        CHECK(FindDhcpServer("eth0", 2, f.folders) == "");
    }
}
