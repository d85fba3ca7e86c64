// The adapter table on Linux: the kernel's link, address and route tables over rtnetlink.
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include "dhcp_leases.h"
#include "linux_adapters.h"
#include "networks.h"
#include "os_error.h"

namespace {

[[noreturn]] void ThrowLastError()
{
    const int code = errno;
    throw EOSError(code, std::strerror(code));
}

class TNetlinkSocket {
public:
    TNetlinkSocket()
        : FHandle(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE))
    {
        if (FHandle < 0)
            ThrowLastError();
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        if (bind(FHandle, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
            const int code = errno;
            close(FHandle);
            throw EOSError(code, std::strerror(code));
        }
    }
    ~TNetlinkSocket() { close(FHandle); }
    TNetlinkSocket(const TNetlinkSocket&) = delete;
    TNetlinkSocket& operator=(const TNetlinkSocket&) = delete;

    // Sends one dump request and feeds every datagram of the answer to the parser.
    void Dump(unsigned short type, unsigned char family, TNetlinkTables& tables)
    {
        struct {
            nlmsghdr Header;
            rtgenmsg Body;
        } request{};
        request.Header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
        request.Header.nlmsg_type = type;
        request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.Header.nlmsg_seq = ++FSequence;
        request.Body.rtgen_family = family;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (sendto(FHandle, &request, request.Header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
            ThrowLastError();

        for (bool done = false; !done;) {
            // Peek with the whole buffer: the kernel sizes its dump datagrams (up to 32 KiB) by
            // the buffers it is offered, and a datagram bigger than ours grows it before reading.
            ssize_t size = recv(FHandle, FBuffer.data(), FBuffer.size(), MSG_PEEK | MSG_TRUNC);
            if (size > static_cast<ssize_t>(FBuffer.size())) {
                FBuffer.resize(static_cast<std::size_t>(size));
                continue;
            }
            if (size >= 0)
                size = recv(FHandle, FBuffer.data(), FBuffer.size(), 0);
            if (size < 0) {
                if (errno == EINTR)
                    continue;
                ThrowLastError();
            }
            done = ParseNetlinkDatagram({FBuffer.data(), static_cast<std::size_t>(size)}, tables);
        }
    }

private:
    int FHandle;
    unsigned FSequence = 0;
    std::vector<std::uint8_t> FBuffer = std::vector<std::uint8_t>(32 * 1024);
};

} // namespace

std::vector<TAdapterInfo> BuildAdapterList()
{
    // A table that changes while it is read is read again; it settles in practice at once.
    constexpr int kAttempts = 5;
    TNetlinkSocket socket;
    for (int attempt = 1;; ++attempt) {
        TNetlinkTables tables;
        socket.Dump(RTM_GETLINK, AF_UNSPEC, tables);
        socket.Dump(RTM_GETADDR, AF_INET, tables);
        socket.Dump(RTM_GETROUTE, AF_INET, tables);
        if (!tables.Interrupted || attempt == kAttempts)
            return AssembleAdapterList(tables, [](const std::string& name, int index) { return FindDhcpServer(name, index); });
    }
}
