/*
 * Feeds hand-built rtnetlink dumps to ParseNetlinkDatagram and AssembleAdapterList and checks the
 * adapter list they give, the end-of-dump and interrupted flags, error answers, and bounds checks
 * on cut or corrupted bytes. Message builds one message from a header, a fixed part and
 * attributes; Link, Address and DefaultRoute build RTM_NEWLINK, RTM_NEWADDR and RTM_NEWROUTE
 * messages with it, and Join puts messages into one datagram, usually closed by Done. Assemble
 * parses one complete datagram and stands in for the DHCP lookup with "dhcp-of-" plus the name, so
 * a test can see which adapters asked for one.
 */
#include <doctest/doctest.h>

#include <algorithm>
#include <cstring>
#include <net/if.h> // before the kernel's headers, which then leave its names alone
#include <linux/if_addr.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <vector>

#include "linux_adapters.h"
#include "netlink_parser.h"
#include "os_error.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds kernel-shaped messages: header, fixed part, attributes, all 4-byte aligned.
class Message {
public:
    // The fixed part (ifinfomsg, ifaddrmsg, rtmsg and so on) is copied raw as the first bytes of
    // the body.
    template <typename Fixed>
    Message(unsigned short type, const Fixed& fixed, unsigned short flags = NLM_F_MULTI)
        : FType(type), FFlags(flags)
    {
        Append(&fixed, sizeof fixed);
    }
    Message& Attribute(unsigned short type, const void* data, std::size_t size)
    {
        // RTA_LENGTH counts the rtattr header plus the unpadded payload; Append adds the padding
        // afterwards.
        rtattr header{static_cast<unsigned short>(RTA_LENGTH(size)), type};
        Append(&header, sizeof header);
        Append(data, size);
        return *this;
    }
    // The length includes the terminating NUL.
    Message& Text(unsigned short type, const std::string& text) { return Attribute(type, text.c_str(), text.size() + 1); }
    Message& Nested(unsigned short type, const Bytes& inner) { return Attribute(type, inner.data(), inner.size()); }
    Bytes Encode() const
    {
        nlmsghdr header{};
        // For example, Link(2, "eth0", kMac1) has a 16-byte ifinfomsg, a name attribute of 9 bytes
        // padded to 12 and a MAC attribute of 10 bytes padded to 12. That makes a 40-byte body and
        // nlmsg_len 16+40=56.
        header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_HDRLEN + FBody.size());
        header.nlmsg_type = FType;
        header.nlmsg_flags = FFlags;
        Bytes bytes(NLMSG_HDRLEN + FBody.size(), 0);
        std::memcpy(bytes.data(), &header, sizeof header);
        std::copy(FBody.begin(), FBody.end(), bytes.begin() + NLMSG_HDRLEN);
        return bytes;
    }
    const Bytes& Body() const { return FBody; }

private:
    void Append(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        FBody.insert(FBody.end(), p, p + size);
        // Padding to 4 bytes makes the next attribute start aligned, and the padding counts in the
        // message length.
        FBody.resize(NLMSG_ALIGN(FBody.size()), 0);
    }
    unsigned short FType, FFlags;
    Bytes FBody;
};

Bytes Link(int index, const std::string& name, const Bytes& mac, unsigned flags = IFF_UP, const std::string& kind = {})
{
    ifinfomsg info{};
    info.ifi_index = index;
    info.ifi_flags = flags;
    // Loopback links get ARPHRD_LOOPBACK, links without a MAC get ARPHRD_NONE and all others get
    // ARPHRD_ETHER.
    info.ifi_type = (flags & IFF_LOOPBACK) ? ARPHRD_LOOPBACK : mac.empty() ? ARPHRD_NONE : ARPHRD_ETHER;
    Message m(RTM_NEWLINK, info);
    m.Text(IFLA_IFNAME, name);
    if (!mac.empty())
        m.Attribute(IFLA_ADDRESS, mac.data(), mac.size());
    if (!kind.empty()) {
        // IFLA_INFO_KIND is nested by hand inside IFLA_LINKINFO; the kind then shows in the
        // description, as in "veth1 (veth)".
        rtattr inner{static_cast<unsigned short>(RTA_LENGTH(kind.size() + 1)), IFLA_INFO_KIND};
        Bytes nested(sizeof inner);
        std::memcpy(nested.data(), &inner, sizeof inner);
        nested.insert(nested.end(), kind.begin(), kind.end());
        nested.push_back(0);
        m.Nested(IFLA_LINKINFO, nested);
    }
    return m.Encode();
}

Bytes Address(int index, Bytes ip, unsigned prefix, std::uint32_t flags = IFA_F_PERMANENT, int family = AF_INET)
{
    ifaddrmsg header{};
    header.ifa_family = static_cast<unsigned char>(family);
    header.ifa_prefixlen = static_cast<unsigned char>(prefix);
    // ifa_flags holds only one byte, so the full 32-bit flags also go in IFA_FLAGS.
    header.ifa_flags = static_cast<unsigned char>(flags);
    header.ifa_index = static_cast<unsigned>(index);
    Message m(RTM_NEWADDR, header);
    // IFA_ADDRESS and IFA_LOCAL both carry the same IP.
    m.Attribute(IFA_ADDRESS, ip.data(), ip.size()).Attribute(IFA_LOCAL, ip.data(), ip.size());
    m.Attribute(IFA_FLAGS, &flags, sizeof flags);
    return m.Encode();
}

Bytes DefaultRoute(int index, Bytes gateway, std::uint32_t table = RT_TABLE_MAIN)
{
    rtmsg header{};
    header.rtm_family = AF_INET;
    // rtm_table is one byte, so a table of 256 or more goes only in RTA_TABLE and the header says
    // RT_TABLE_UNSPEC.
    header.rtm_table = static_cast<unsigned char>(table < 256 ? table : RT_TABLE_UNSPEC);
    header.rtm_type = RTN_UNICAST;
    Message m(RTM_NEWROUTE, header);
    m.Attribute(RTA_TABLE, &table, sizeof table).Attribute(RTA_GATEWAY, gateway.data(), gateway.size());
    // There is no RTA_DST and the destination length is zero, which makes this a default route.
    m.Attribute(RTA_OIF, &index, sizeof index);
    return m.Encode();
}

Bytes Done()
{
    // The NLMSG_DONE payload is one int, here zero.
    int zero = 0;
    return Message(NLMSG_DONE, zero).Encode();
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<TAdapterInfo> Assemble(const Bytes& datagram)
{
    TNetlinkTables tables;
    CHECK(ParseNetlinkDatagram(datagram, tables));
    return AssembleAdapterList(tables, [](const std::string& name, int) { return "dhcp-of-" + name; });
}

const Bytes kMac1 = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
const Bytes kMac2 = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};

} // namespace

TEST_CASE("one adapter with an address, a mask and a default route")
{
    // lo is left out, so eth0 is the only adapter and gets id 1 although its kernel index is 2.
    const auto adapters = Assemble(Join({Link(1, "lo", {0, 0, 0, 0, 0, 0}, IFF_UP | IFF_LOOPBACK),
                                         Link(2, "eth0", kMac1), Address(1, {127, 0, 0, 1}, 8),
                                         Address(2, {192, 168, 1, 20}, 24), DefaultRoute(2, {192, 168, 1, 1}), Done()}));
    REQUIRE(adapters.size() == 1);
    const TAdapterInfo expected{1, "eth0", "192.168.1.20", "255.255.255.0", "192.168.1.1", "00-1A-2B-3C-4D-5E", false, ""};
    CHECK(adapters[0] == expected);
}

TEST_CASE("order, first address only, links without hardware address, dynamic addresses")
{
    const auto adapters = Assemble(Join({
        Link(7, "veth1", kMac2, IFF_UP, "veth"),
        Link(3, "tun0", {}, IFF_UP, "tun"),
        Link(5, "eth0", kMac1),
        Address(5, {10, 0, 0, 5}, 8, 0),             // no IFA_F_PERMANENT: a DHCP client's lease
        Address(5, {10, 0, 0, 6}, 16),
        Address(5, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 64, IFA_F_PERMANENT, AF_INET6),
        Address(3, {10, 8, 0, 1}, 32),
        DefaultRoute(5, {10, 0, 0, 1}, 100),          // not the main table: ignored
        DefaultRoute(5, {10, 0, 0, 254}),
        DefaultRoute(5, {10, 0, 0, 253}),
        Done(),
    }));
    // Adapters follow kernel index (3, 5, 7) and not message order; the IPv6 address is ignored.
    REQUIRE(adapters.size() == 3);
    CHECK(adapters[0] == TAdapterInfo{1, "tun0 (tun)", "10.8.0.1", "255.255.255.255", "", "", false, ""});
    CHECK(adapters[1] == TAdapterInfo{2, "eth0", "10.0.0.5", "255.0.0.0", "10.0.0.254", "00-1A-2B-3C-4D-5E", true, "dhcp-of-eth0"});
    CHECK(adapters[2] == TAdapterInfo{3, "veth1 (veth)", "", "", "", "02-00-00-00-00-02", false, ""});
}

TEST_CASE("a dump spread over several datagrams ends at NLMSG_DONE")
{
    TNetlinkTables tables;
    // A datagram without NLMSG_DONE returns false, meaning more datagrams follow; tables collect
    // links across the calls.
    CHECK_FALSE(ParseNetlinkDatagram(Link(2, "eth0", kMac1), tables));
    // An empty datagram does not end the dump either.
    CHECK_FALSE(ParseNetlinkDatagram({}, tables));
    CHECK(ParseNetlinkDatagram(Join({Link(3, "eth1", kMac2), Done()}), tables));
    CHECK(tables.Links.size() == 2);
    CHECK_FALSE(tables.Interrupted);
}

TEST_CASE("an interrupted dump is flagged so it can be read again")
{
    ifinfomsg info{};
    info.ifi_index = 2;
    TNetlinkTables tables;
    // NLM_F_DUMP_INTR on a message sets Interrupted, and parsing still returns true at NLMSG_DONE.
    CHECK(ParseNetlinkDatagram(Join({Message(RTM_NEWLINK, info, NLM_F_MULTI | NLM_F_DUMP_INTR).Encode(), Done()}), tables));
    CHECK(tables.Interrupted);
}

TEST_CASE("an error answer raises the system error with its code and text")
{
    nlmsgerr error{};
    error.error = -EPERM;
    TNetlinkTables tables;
    try {
        // The negative errno in nlmsgerr comes out as an EOSError carrying the positive code.
        ParseNetlinkDatagram(Message(NLMSG_ERROR, error).Encode(), tables);
        FAIL("no error raised");
    } catch (const EOSError& e) {
        CHECK(e.Code() == EPERM);
        CHECK(std::string(e.what()) == "System Error.  Code: 1.\nOperation not permitted");
    }
}

TEST_CASE("truncated and malformed bytes give a clear error and are never read past")
{
    const Bytes whole = Join({Link(2, "eth0", kMac1, IFF_UP, "veth"), Address(2, {192, 168, 1, 20}, 24),
                              DefaultRoute(2, {192, 168, 1, 1}), Done()});
    // Every prefix, copied to a buffer of exactly that size so AddressSanitizer sees any overread.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        CAPTURE(length);
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        TNetlinkTables tables;
        try {
            // A prefix may parse without throwing, for example an empty one or one cut at a
            // message boundary. Any error it does raise has to be an EFormatError that mentions
            // netlink, since other exception types escape and fail the case.
            ParseNetlinkDatagram(cut, tables);
        } catch (const EFormatError& e) {
            CHECK(std::string(e.what()).find("netlink") != std::string::npos);
        }
    }

    SUBCASE("message length beyond the datagram")
    {
        Bytes bad = Link(2, "eth0", kMac1);
        // On a little-endian host this raises nlmsg_len from 56 to 64, past the end of the 56-byte
        // datagram.
        bad[0] += 8;
        TNetlinkTables tables;
        CHECK_THROWS_AS(ParseNetlinkDatagram(bad, tables), EFormatError);
    }
    SUBCASE("attribute length beyond its message")
    {
        Bytes bad = Link(2, "eth0", kMac1);
        // This is the low byte of the name attribute's rta_len; 0xF0 is 240 bytes against a
        // 56-byte message.
        bad[NLMSG_HDRLEN + sizeof(ifinfomsg)] = 0xF0;
        TNetlinkTables tables;
        CHECK_THROWS_AS(ParseNetlinkDatagram(bad, tables), EFormatError);
    }
    SUBCASE("message length below the header")
    {
        Bytes bad = Link(2, "eth0", kMac1);
        // nlmsg_len becomes 4, less than the 16-byte header.
        bad[0] = 4;
        bad[1] = bad[2] = bad[3] = 0;
        TNetlinkTables tables;
        CHECK_THROWS_AS(ParseNetlinkDatagram(bad, tables), EFormatError);
    }
    SUBCASE("an IPv4 address attribute of the wrong size")
    {
        TNetlinkTables tables;
        // The IPv4 address attributes here are 3 bytes long instead of 4.
        CHECK_THROWS_AS(ParseNetlinkDatagram(Address(2, {1, 2, 3}, 24), tables), EFormatError);
    }
}
