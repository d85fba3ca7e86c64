/*
 * Parses rtnetlink dump replies into the link, IPv4 address and default-route tables. Each
 * datagram is a run of messages, each message a fixed header followed by rtattr attributes.
 * Headers are copied out with memcpy, and every length is checked against the bytes left before it
 * is used: malformed input throws EFormatError, and a kernel error message throws EOSError. Only
 * the fields the adapter list needs are kept, and records that lack them are dropped. The caller
 * keeps feeding datagrams until one returns true.
 */
#include "netlink_parser.h"

#include <cstring>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>

#include "os_error.h"

namespace {

// Copies a fixed-size header out of possibly unaligned bytes.
template <typename T>
T ReadStruct(std::span<const std::uint8_t> bytes, const char* what)
{
    // The name in the message tells which structure was short, for example "netlink message too
    // short for its route header".
    if (bytes.size() < sizeof(T))
        throw EFormatError(std::string("netlink message too short for its ") + what);
    T value;
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
}

// Rounds up to the 4-byte boundary that netlink pads records to: 5 becomes 8, and 8 stays 8.
constexpr std::size_t Align(std::size_t length)
{
    return (length + 3) & ~std::size_t(3);
}

struct TAttribute {
    unsigned short Type;
    std::span<const std::uint8_t> Payload;
};

// Splits a run of rtattr records; every length is checked against what is left.
std::vector<TAttribute> SplitAttributes(std::span<const std::uint8_t> bytes)
{
    std::vector<TAttribute> attributes;
    // Fewer bytes than an attribute header at the end are ignored.
    while (bytes.size() >= sizeof(rtattr)) {
        const auto header = ReadStruct<rtattr>(bytes, "attribute");
        // A length below the header size is rejected as well, since a length of zero would never
        // advance `bytes` and the loop would not end.
        if (header.rta_len < sizeof(rtattr) || header.rta_len > bytes.size())
            throw EFormatError("netlink attribute length " + std::to_string(header.rta_len) + " does not fit its message");
        // The mask clears the nested and byte-order flag bits, so a nested IFLA_LINKINFO still
        // compares equal to its type.
        attributes.push_back({static_cast<unsigned short>(header.rta_type & NLA_TYPE_MASK),
                              bytes.subspan(sizeof(rtattr), header.rta_len - sizeof(rtattr))});
        // The last attribute may be unpadded. With rta_len 5 and 5 bytes left, Align gives 8, the
        // clamp to 5 leaves nothing, and the loop ends.
        bytes = bytes.subspan(std::min(Align(header.rta_len), bytes.size()));
    }
    return attributes;
}

std::string TextOf(std::span<const std::uint8_t> payload)
{
    const auto* begin = reinterpret_cast<const char*>(payload.data());
    // Stops at the first NUL or at the end of the payload, whichever comes first, so an
    // unterminated name stays in bounds.
    return std::string(begin, strnlen(begin, payload.size()));
}

template <typename T>
T ScalarOf(const TAttribute& attribute, const char* what)
{
    // A shorter payload throws, while bytes beyond sizeof(T) are ignored.
    return ReadStruct<T>(attribute.Payload, what);
}

bool CopyIpv4(const TAttribute& attribute, std::uint8_t (&out)[4])
{
    // Anything but exactly 4 bytes is rejected. Returning true lets the caller record that the
    // address was seen in the same assignment.
    if (attribute.Payload.size() != 4)
        throw EFormatError("netlink IPv4 address attribute has " + std::to_string(attribute.Payload.size()) + " bytes");
    std::memcpy(out, attribute.Payload.data(), 4);
    return true;
}

void ParseLink(std::span<const std::uint8_t> body, TNetlinkTables& tables)
{
    const auto info = ReadStruct<ifinfomsg>(body, "link header");
    TLinkRecord link;
    link.Index = info.ifi_index;
    link.Flags = info.ifi_flags;
    link.Type = info.ifi_type;
    // The clamp keeps subspan inside the body when the aligned header size is larger than what is
    // left.
    for (const auto& attribute : SplitAttributes(body.subspan(std::min(NLMSG_ALIGN(sizeof(ifinfomsg)), body.size())))) {
        switch (attribute.Type) {
        case IFLA_IFNAME:
            link.Name = TextOf(attribute.Payload);
            break;
        case IFLA_ADDRESS:
            link.HardwareAddress.assign(attribute.Payload.begin(), attribute.Payload.end());
            break;
        case IFLA_LINKINFO:
            // IFLA_LINKINFO holds its own run of attributes; if IFLA_INFO_KIND appears more than
            // once, the last one wins.
            for (const auto& nested : SplitAttributes(attribute.Payload))
                if (nested.Type == IFLA_INFO_KIND)
                    link.Kind = TextOf(nested.Payload);
            break;
        }
    }
    tables.Links.push_back(std::move(link));
}

void ParseAddress(std::span<const std::uint8_t> body, TNetlinkTables& tables)
{
    const auto header = ReadStruct<ifaddrmsg>(body, "address header");
    // Non-IPv4 records are skipped even when they appear in the reply.
    if (header.ifa_family != AF_INET)
        return;
    TIpv4AddressRecord record;
    record.Index = static_cast<int>(header.ifa_index);
    record.PrefixLength = header.ifa_prefixlen;
    record.Flags = header.ifa_flags;
    bool haveLocal = false, haveAddress = false;
    std::uint8_t address[4] = {};
    for (const auto& attribute : SplitAttributes(body.subspan(std::min(NLMSG_ALIGN(sizeof(ifaddrmsg)), body.size())))) {
        switch (attribute.Type) {
        case IFA_LOCAL:  // the interface's own address; IFA_ADDRESS is the peer on point-to-point links
            haveLocal = CopyIpv4(attribute, record.Address);
            break;
        case IFA_ADDRESS:
            haveAddress = CopyIpv4(attribute, address);
            break;
        case IFA_FLAGS:
            // Replaces the header's one-byte flags, since IFA_F_PERMANENT lies beyond its range.
            record.Flags = ScalarOf<std::uint32_t>(attribute, "address flags");
            break;
        }
    }
    // A record with no address at all is dropped, and IFA_ADDRESS stands in only when IFA_LOCAL is
    // absent.
    if (!haveLocal && !haveAddress)
        return;
    if (!haveLocal)
        std::memcpy(record.Address, address, 4);
    tables.Addresses.push_back(record);
}

void ParseRoute(std::span<const std::uint8_t> body, TNetlinkTables& tables)
{
    const auto header = ReadStruct<rtmsg>(body, "route header");
    // Only IPv4 unicast routes with a prefix length of 0, that is default routes, are looked at.
    if (header.rtm_family != AF_INET || header.rtm_dst_len != 0 || header.rtm_type != RTN_UNICAST)
        return;
    // The header field is one byte, so table ids above 255 arrive only in RTA_TABLE, which
    // overrides it.
    std::uint32_t table = header.rtm_table;
    TIpv4DefaultRoute route;
    bool haveGateway = false;
    for (const auto& attribute : SplitAttributes(body.subspan(std::min(NLMSG_ALIGN(sizeof(rtmsg)), body.size())))) {
        switch (attribute.Type) {
        case RTA_TABLE:
            table = ScalarOf<std::uint32_t>(attribute, "route table");
            break;
        case RTA_OIF:
            route.OutIndex = ScalarOf<std::int32_t>(attribute, "route interface");
            break;
        case RTA_GATEWAY:
            haveGateway = CopyIpv4(attribute, route.Gateway);
            break;
        }
    }
    // A route without RTA_OIF keeps OutIndex 0 and is dropped, just like one without a gateway or
    // one outside the main table.
    if (table == RT_TABLE_MAIN && haveGateway && route.OutIndex > 0)
        tables.DefaultRoutes.push_back(route);
}

} // namespace

bool ParseNetlinkDatagram(std::span<const std::uint8_t> datagram, TNetlinkTables& tables)
{
    while (!datagram.empty()) {
        const auto header = ReadStruct<nlmsghdr>(datagram, "header");
        // Rejects lengths that are too short to hold their own header or that run past the
        // received bytes.
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > datagram.size())
            throw EFormatError("netlink message length " + std::to_string(header.nlmsg_len) + " does not fit the "
                               + std::to_string(datagram.size()) + " bytes received");
        const auto body = datagram.subspan(NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
        // The flag may be set on any message of the dump, and it is recorded before the message is
        // handled.
        if (header.nlmsg_flags & NLM_F_DUMP_INTR)
            tables.Interrupted = true;
        switch (header.nlmsg_type) {
        case NLMSG_DONE:
            // Any bytes after NLMSG_DONE are ignored.
            return true;
        case NLMSG_ERROR: {
            const auto error = ReadStruct<nlmsgerr>(body, "error");
            // An error of zero is an acknowledgement and parsing goes on. The kernel sends a
            // negated errno, which is turned positive for the code and its text.
            if (error.error != 0)
                throw EOSError(-error.error, std::strerror(-error.error));
            break;
        }
        case RTM_NEWLINK:
            ParseLink(body, tables);
            break;
        case RTM_NEWADDR:
            ParseAddress(body, tables);
            break;
        case RTM_NEWROUTE:
            ParseRoute(body, tables);
            break;
        }
        // The clamp lets an unpadded final message end the loop instead of throwing out of
        // subspan.
        datagram = datagram.subspan(std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), datagram.size()));
    }
    // Running out of bytes without NLMSG_DONE tells the caller that more datagrams follow. An
    // empty datagram returns here at once.
    return false;
}
