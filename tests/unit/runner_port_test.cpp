// A device's port belongs to its server alone: a port held by another
// socket, or a setting that is no port, opens nothing and says why, and a
// port freed later gets its server.
#include "runner_fixture.h"

#include "support/FreePort.h"
#include "support/RunningHost.h"
#include "support/UaTestClient.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

// %1 takes the id in both places. Port is placed inside quotes, so even invalid texts stay JSON
// strings. The item id is id * 10: for example, id 2 gives item 20 named "Speed 2".
QString deviceJson(int id, const QString& name, const QString& port)
{
    return QStringLiteral(R"({ "id": %1, "plugin_id": 1, "name": "%2",
        "settings": { "port": "%3", "certificate": "none", "key": "none", "anonymous_user": "1" },
        "items": [ { "id": %4, "name": "Speed %1", "settings": { "data_type": "10" } } ] })")
        .arg(id)
        .arg(name, port)
        .arg(id * 10);
}

// Wraps the device texts, comma-joined, in a configuration with one opc_ua_server plug-in and a
// 100 ms cycle.
QByteArray plant(const QStringList& devices)
{
    return QStringLiteral(R"({ "cycle_ms": 100, "plugins": [ { "id": 1, "name": "opc_ua_server" } ],
      "devices": [ %1 ] })")
        .arg(devices.join(QStringLiteral(", ")))
        .toUtf8();
}

// Tries a TCP connection to the loopback address of the given family. It returns true only when
// connect succeeds, so a refused port reads as false.
bool canConnect(int family, unsigned short port)
{
    const int fd = ::socket(family, SOCK_STREAM, 0);
    bool connected = false;
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    } else {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        address.sin6_port = htons(port);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ::close(fd);
    return connected;
}

// Used to skip the IPv6 checks where the machine has no IPv6 loopback.
bool hasIpv6Loopback()
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    // The port in the zeroed address is 0, so the kernel picks one; the bind fails only if ::1
    // cannot be used.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

// A plain listening IPv4 socket on every address, as another program holds it.
class Ipv4Squatter {
public:
    // SOCK_CLOEXEC keeps the socket out of the host processes the test starts, so only this object
    // holds the port. No reuse options are set.
    explicit Ipv4Squatter(unsigned short port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(port);
        // Short-circuiting means listen runs only after a successful bind; listening_ is true only
        // if both succeed.
        listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd_, 4) == 0;
    }
    ~Ipv4Squatter() { release(); }
    bool listening() const { return listening_; }
    // Setting fd_ to -1 makes a second call do nothing, so release before destruction closes the
    // socket once.
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    bool listening_ = false;
};

// Binds as a server that shares its port would (SO_REUSEADDR, SO_REUSEPORT).
bool canBindSharing(int family, unsigned short port)
{
    // The reuse options must be set before bind to take effect.
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
    bool bound = false;
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(port);
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    } else {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(port);
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ::close(fd);
    return bound;
}

// Inodes of the process's sockets that listen on TCP (IPv4 or IPv6).
int listeningSocketsOf(qint64 pid)
{
    // Collects listening sockets' inodes from the kernel tables. After the header row is dropped,
    // column 3 is the state, where 0A is LISTEN, and column 9 is the inode.
    QSet<QString> listening;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QStringList rows = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n')).mid(1);
        for (const QString& row : rows) {
            const QStringList columns = row.simplified().split(QLatin1Char(' '));
            if (columns.size() > 9 && columns.at(3) == QLatin1String("0A"))
                listening.insert(columns.at(9));
        }
    }
    int count = 0;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // QDir::System is needed to list the fd entries, whose link targets such as socket:[…] are not
    // files.
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        static const QRegularExpression socketInode(QStringLiteral("socket:\\[(\\d+)\\]"));
        const QRegularExpressionMatch match = socketInode.match(target);
        // Counts file descriptors, so two descriptors on one listening socket count twice.
        if (match.hasMatch() && listening.contains(match.captured(1)))
            ++count;
    }
    return count;
}

// Returns the first endpoint's application URI, or an empty text when the call fails or finds
// none. An empty text then fails every startsWith check below.
QString applicationUriAt(unsigned short port)
{
    std::vector<EndpointSummary> endpoints;
    if (getEndpoints(port, &endpoints) != UA_STATUSCODE_GOOD || endpoints.empty())
        return QString();
    return endpoints.front().applicationUri;
}

class HostPorts : public RunnerTest {
protected:
    // Warnings and errors only: the test reads the log only while it waits
    // for a line, and a full pipe would stall the host.
    QStringList hostArguments(const QString& config)
    {
        // --log-level warning keeps the host's output down to warnings and errors.
        return {QStringLiteral("--config"), config, QStringLiteral("--log-level"), QStringLiteral("warning")};
    }
};

TEST_F(HostPorts, SecondHostOnTheSamePortDoesNotServeAndTheFirstKeepsEveryClient)
{
    const QString port = QString::number(freeTcpPort());
    RunningHost first(hostArguments(writeFile(QStringLiteral("a.json"), plant({deviceJson(1, QStringLiteral("Line A"), port)}))));
    // The first host must be listening before the second starts, so that the second is the one
    // that meets the conflict.
    ASSERT_TRUE(waitForListening(port.toUShort())) << first.log().toStdString();

    RunningHost second(hostArguments(writeFile(QStringLiteral("b.json"), plant({deviceJson(1, QStringLiteral("Line B"), port)}))));
    const QString conflict = QStringLiteral("device \"Line B\": Port %1 already in use by another OPC-UA server").arg(port);
    // The line names the second host's device, "Line B", and the port.
    ASSERT_TRUE(second.waitForLine(conflict)) << second.log().toStdString();

    // Nor can any other server that would share the port.
    EXPECT_FALSE(canBindSharing(AF_INET, port.toUShort()));
    // The IPv6 check runs only where an IPv6 loopback exists.
    if (hasIpv6Loopback()) {
        EXPECT_FALSE(canBindSharing(AF_INET6, port.toUShort()));
    }
    // All 20 connections must be answered by the first host, whose URI starts with its device's
    // name in this form.
    for (int client = 0; client < 20; ++client) {
        EXPECT_TRUE(applicationUriAt(port.toUShort()).startsWith(QStringLiteral("urn:Line.A"))) << client;
    }
    // Still refused on later cycles, and said once.
    EXPECT_EQ(listeningSocketsOf(second.pid()), 0);
    second.signal(SIGTERM);
    // A refused port is not a failure of the process: SIGTERM must still end it with exit code 0.
    EXPECT_EQ(second.waitForExit(), 0) << second.log().toStdString();
    // Exactly one line, though the second host ran through several cycles while refused.
    EXPECT_EQ(second.count(QStringLiteral("already in use")), 1) << second.log().toStdString();
    // The first host still serves after the second has gone.
    EXPECT_TRUE(applicationUriAt(port.toUShort()).startsWith(QStringLiteral("urn:Line.A")));
    first.signal(SIGTERM);
    EXPECT_EQ(first.waitForExit(), 0) << first.log().toStdString();
}

TEST_F(HostPorts, PortHeldOnIpv4AloneOpensNothingUntilFreedThenServes)
{
    const unsigned short port = freeTcpPort();
    // The squatter holds the port on IPv4 only. The host must still open nothing, not even on
    // IPv6.
    Ipv4Squatter squatter(port);
    ASSERT_TRUE(squatter.listening());
    RunningHost host(hostArguments(
        writeFile(QStringLiteral("host.json"), plant({deviceJson(1, QStringLiteral("Line 1"), QString::number(port))}))));
    const QString conflict = QStringLiteral("device \"Line 1\": Port %1 already in use by another OPC-UA server").arg(port);
    ASSERT_TRUE(host.waitForLine(conflict)) << host.log().toStdString();
    EXPECT_EQ(listeningSocketsOf(host.pid()), 0);
    if (hasIpv6Loopback()) {
        EXPECT_FALSE(canConnect(AF_INET6, port));
    }

    // Frees the port while the host keeps running; a later cycle must then open the server.
    squatter.release();

    // Once the port is free, the server must serve on IPv4 and, where available, on IPv6 as well.
    EXPECT_TRUE(waitForListening(port)) << host.log().toStdString();
    EXPECT_TRUE(applicationUriAt(port).startsWith(QStringLiteral("urn:Line.1")));
    if (hasIpv6Loopback()) {
        EXPECT_TRUE(canConnect(AF_INET6, port));
    }
    host.signal(SIGTERM);
    EXPECT_EQ(host.waitForExit(), 0) << host.log().toStdString();
    // The refusal was logged once, not once per cycle before the port was freed.
    EXPECT_EQ(host.count(QStringLiteral("already in use")), 1) << host.log().toStdString();
}

// The texts are an empty port, letters, an inner space, a fraction, 0, values above 65535, a
// negative number and exponent notation. Each must be rejected.
const char* const invalidPorts[] = {"", "abc", "48 40", "4840.5", "0", "65536", "65537", "-1", "1e3"};

TEST_F(HostPorts, SettingThatIsNoPortOpensNothingAndSaysWhy)
{
    QStringList devices;
    int id = 0;
    // Ids run from 1 to 9, giving devices "Device 1" to "Device 9" with items 10 to 90.
    for (const char* port : invalidPorts) {
        ++id;
        devices.append(deviceJson(id, QStringLiteral("Device %1").arg(id), QString::fromLatin1(port)));
    }
    RunningHost host(hostArguments(writeFile(QStringLiteral("host.json"), plant(devices))));
    // Waits for the message about the last device, Device 9, before checking sockets and counting
    // lines.
    const QString lastDevice = QStringLiteral("device \"Device %1\": Invalid port setting").arg(id);
    ASSERT_TRUE(host.waitForLine(lastDevice)) << host.log().toStdString();

    EXPECT_EQ(listeningSocketsOf(host.pid()), 0);
    host.signal(SIGTERM);
    EXPECT_EQ(host.waitForExit(), 0) << host.log().toStdString();
    // Resets the counter to rebuild the same device names in the same order.
    id = 0;
    for (const char* port : invalidPorts) {
        ++id;
        // Each message appears exactly once and quotes the setting as written; the empty port
        // gives "".
        EXPECT_EQ(host.count(QStringLiteral("device \"Device %1\": Invalid port setting \"%2\": not an integer from 1 "
                                            "to 65535")
                                 .arg(id)
                                 .arg(QString::fromLatin1(port))),
                  1)
            << port << "\n"
            << host.log().toStdString();
    }
}

TEST_F(HostPorts, CheckNamesSettingsThatDoNotFitTheSchema)
{
    // "Good" is valid. The test expects four of "Aliased"'s settings to be reported: the port, the
    // anonymous_user and security_mode_sign values, and the item's data_type.
    const QString config = writeFile(
        QStringLiteral("host.json"),
        QStringLiteral(R"({ "plugins": [ { "id": 1, "name": "opc_ua_server" } ],
          "devices": [
            { "id": 1, "plugin_id": 1, "name": "Good", "settings": { "port": "4840" } },
            { "id": 2, "plugin_id": 1, "name": "Aliased", "settings": { "port": "65537", "anonymous_user": "yes",
                "security_mode_sign": "2" },
              "items": [ { "id": 21, "name": "Speed", "settings": { "data_type": "13" } } ] } ] })")
            .toUtf8());

    // --check validates the file and exits without serving.
    const ProcessResult result = runZelHost({QStringLiteral("--check"), QStringLiteral("--config"), config});

    // The test expects exit code 2 when settings do not fit, and 0 when they do.
    EXPECT_EQ(result.exitCode, 2) << result.standardError.toStdString();
    for (const char* field : {"devices[1].settings.port", "devices[1].settings.anonymous_user",
                              "devices[1].settings.security_mode_sign", "devices[1].items[0].settings.data_type"})
        EXPECT_TRUE(result.standardError.contains(QLatin1String(field))) << field << "\n"
                                                                         << result.standardError.toStdString();
    // The offending port value is quoted in the message.
    EXPECT_TRUE(result.standardError.contains(QStringLiteral("\"65537\""))) << result.standardError.toStdString();
    // Paths count from zero, so devices[0] would be "Good", which must not be named.
    EXPECT_FALSE(result.standardError.contains(QStringLiteral("devices[0]"))) << result.standardError.toStdString();
}

TEST_F(HostPorts, CheckAcceptsAFileWhoseSettingsFitTheSchema)
{
    // The same device text the running-host tests use must pass the check, including
    // anonymous_user "1" and data_type "10".
    const QString config = writeFile(QStringLiteral("host.json"), plant({deviceJson(1, QStringLiteral("Line 1"), QStringLiteral("4840"))}));

    const ProcessResult result = runZelHost({QStringLiteral("--check"), QStringLiteral("--config"), config});

    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
}

}  // namespace
