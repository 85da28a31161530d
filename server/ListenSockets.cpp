/*
 * Reads a port setting strictly and probes whether every wildcard address of the port is free,
 * using throwaway sockets bound the way the stack binds its listen sockets.
 */
#include "server/ListenSockets.h"

#include <QRegularExpression>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A probe socket, closed on scope exit.
class ProbeSocket {
public:
    // SOCK_CLOEXEC keeps the probe out of child processes; a failed socket leaves fd_ negative,
    // which the destructor skips.
    explicit ProbeSocket(const addrinfo& address)
        : fd_(::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol))
    {
    }
    ~ProbeSocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ProbeSocket(const ProbeSocket&) = delete;
    ProbeSocket& operator=(const ProbeSocket&) = delete;

    int fd() const { return fd_; }

private:
    int fd_;
};

// As the stack binds: an IPv6 socket serves IPv6 only, and no reuse option.
bool canBind(const addrinfo& address)
{
    ProbeSocket probe(address);
    if (probe.fd() < 0)
        return errno == EAFNOSUPPORT;  // the stack cannot open this family either
    if (address.ai_family == AF_INET6) {
        const int on = 1;
        // Without IPV6_V6ONLY, an IPv6 wildcard bind would also claim the IPv4 port, which the
        // stack's IPv6 socket does not.
        if (::setsockopt(probe.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on)) != 0)
            return false;
    }
    return ::bind(probe.fd(), address.ai_addr, address.ai_addrlen) == 0;
}

}  // namespace

std::optional<unsigned short> portFromSetting(const QString& setting)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    const QString text = setting.trimmed();
    // The pattern refuses signs, inner blanks and decimals; "99999" passes it but fails the range
    // check, and " 4840 " gives 4840.
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int port = text.toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return static_cast<unsigned short>(port);
}

bool portIsFree(unsigned short port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // AI_PASSIVE with no host yields the wildcard addresses, one per family the system offers.
    hints.ai_flags = AI_PASSIVE;
    addrinfo* addresses = nullptr;
    const QByteArray service = QByteArray::number(port);
    if (::getaddrinfo(nullptr, service.constData(), &hints, &addresses) != 0)
        return false;
    bool free = true;
    // Stops at the first address that cannot be bound; a failed lookup also counts as not free.
    for (const addrinfo* address = addresses; address && free; address = address->ai_next)
        free = canBind(*address);
    ::freeaddrinfo(addresses);
    return free;
}

QString portInUseText(unsigned short port)
{
    return QStringLiteral("Port %1 already in use by another OPC-UA server").arg(port);
}

QString invalidPortText(const QString& setting)
{
    return QStringLiteral("Invalid port setting \"%1\": not an integer from 1 to 65535").arg(setting);
}
