// The host program under signals: stop signals end it orderly, SIGHUP
// reloads its configuration.
#include "runner_fixture.h"

#include "support/FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <thread>

namespace {

// zel-host running in the background; its standard error is collected as
// it comes.
class RunningHost {
public:
    RunningHost(const QStringList& arguments)
    {
        // The stack may print to standard output; only the host's log matters here.
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setReadChannel(QProcess::StandardError);
        process_.start(QStringLiteral(ZEL_HOST_PATH), arguments);
        process_.waitForStarted();
    }
    ~RunningHost()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    // Waits until a line containing part has been logged after the first
    // `after` lines; false when the host ended first.
    bool waitForLine(const QString& part, int after = 0)
    {
        while (lineIndex(part, after) < 0) {
            if (!process_.waitForReadyRead(60000) && process_.state() == QProcess::NotRunning)
                return lineIndex(part, after) >= 0;
            read();
        }
        return true;
    }

    int lineIndex(const QString& part, int after = 0)
    {
        read();
        for (int index = after; index < lines_.size(); ++index) {
            if (lines_.at(index).contains(part))
                return index;
        }
        return -1;
    }

    void signal(int signalNumber) { ::kill(static_cast<pid_t>(process_.processId()), signalNumber); }

    // The exit status, or -1 when the host crashed or did not end.
    int waitForExit()
    {
        process_.waitForFinished(120000);
        read();
        return process_.exitStatus() == QProcess::NormalExit && process_.state() == QProcess::NotRunning
                   ? process_.exitCode()
                   : -1;
    }

    QString log() const { return lines_.join(QLatin1Char('\n')); }

private:
    void read()
    {
        pending_ += QString::fromUtf8(process_.readAllStandardError());
        const int end = pending_.lastIndexOf(QLatin1Char('\n'));
        if (end < 0)
            return;
        lines_ += pending_.left(end).split(QLatin1Char('\n'));
        pending_ = pending_.mid(end + 1);
    }

    QProcess process_;
    QString pending_;
    QStringList lines_;
};

QByteArray echoPlant(const char* deviceName)
{
    return QStringLiteral(R"({ "cycle_ms": 50, "database": "data/host.sqlite",
      "plugins": [ { "id": 1, "name": "echo_plugin" } ],
      "devices": [ { "id": 1, "plugin_id": 1, "name": "%1", "items": [ { "id": 11, "name": "Speed" } ] } ] })")
        .arg(QString::fromLatin1(deviceName))
        .toUtf8();
}

class HostSignals : public RunnerTest, public ::testing::WithParamInterface<int> {
protected:
    QStringList echoHost(const QString& config)
    {
        return {QStringLiteral("--config"),    config,
                QStringLiteral("--plugin"),    echoPluginPath(),
                QStringLiteral("--log-level"), QStringLiteral("debug")};
    }
};

TEST_P(HostSignals, StopSignalRunsALastReadCycleThenStopPluginAndExitsZero)
{
    RunningHost host(echoHost(writeFile(QStringLiteral("host.json"), echoPlant("Line 1"))));
    ASSERT_TRUE(host.waitForLine(QStringLiteral("write Speed"))) << host.log().toStdString();

    host.signal(GetParam());

    EXPECT_EQ(host.waitForExit(), 0) << host.log().toStdString();
    const int received = host.lineIndex(QStringLiteral(" received, stopping"));
    ASSERT_GE(received, 0) << host.log().toStdString();
    const int lastRead = host.lineIndex(QStringLiteral("readData Line 1"), received);
    const int stopped = host.lineIndex(QStringLiteral("stopPlugin called"), received);
    EXPECT_GT(lastRead, received);
    EXPECT_GT(stopped, lastRead);
}

INSTANTIATE_TEST_SUITE_P(StopSignals, HostSignals, ::testing::Values(SIGTERM, SIGINT));

class HostReload : public HostSignals {};

TEST_F(HostReload, UnusableFileKeepsTheRunningConfigurationAndAUsableOneReplacesIt)
{
    const QString config = writeFile(QStringLiteral("host.json"), echoPlant("Line 1"));
    RunningHost host(echoHost(config));
    ASSERT_TRUE(host.waitForLine(QStringLiteral("readData Line 1"))) << host.log().toStdString();

    writeFile(QStringLiteral("host.json"), R"({ "cycle_ms": -1 })");
    host.signal(SIGHUP);
    ASSERT_TRUE(host.waitForLine(QStringLiteral("configuration not reloaded"))) << host.log().toStdString();
    EXPECT_GE(host.lineIndex(QStringLiteral(" error ") + config + QStringLiteral(": cycle_ms: ")), 0);
    EXPECT_LT(host.lineIndex(QStringLiteral("stopPlugin called")), 0);
    const int kept = host.lineIndex(QStringLiteral("configuration not reloaded"));
    ASSERT_TRUE(host.waitForLine(QStringLiteral("readData Line 1"), kept)) << host.log().toStdString();

    writeFile(QStringLiteral("host.json"), echoPlant("Line 9"));
    host.signal(SIGHUP);
    ASSERT_TRUE(host.waitForLine(QStringLiteral("readData Line 9"))) << host.log().toStdString();
    const int stopped = host.lineIndex(QStringLiteral("stopPlugin called"));
    EXPECT_GE(stopped, 0);
    EXPECT_LT(stopped, host.lineIndex(QStringLiteral("readData Line 9")));

    host.signal(SIGTERM);
    EXPECT_EQ(host.waitForExit(), 0) << host.log().toStdString();
}

bool canConnect(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

bool canListen(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    const bool listening =
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
    return listening;
}

TEST_F(HostReload, RealPluginServesTheDevicePortUntilStopped)
{
    const unsigned short port = freeTcpPort();
    const QString config = writeFile(QStringLiteral("host.json"), QStringLiteral(R"({ "cycle_ms": 100,
      "plugins": [ { "id": 1, "name": "opc_ua_server" } ],
      "devices": [ { "id": 1, "plugin_id": 1, "name": "Line 1",
                     "settings": { "port": "%1", "certificate": "none", "key": "none", "anonymous_user": "1" },
                     "items": [ { "id": 11, "name": "Speed", "settings": { "data_type": "10" } } ] } ],
      "values": [ { "key": "Speed", "value": "1.5" } ] })")
                                                                      .arg(port)
                                                                      .toUtf8());
    RunningHost host({QStringLiteral("--config"), config});
    ASSERT_TRUE(host.waitForLine(QStringLiteral("serving 1 device(s)"))) << host.log().toStdString();
    // The server opens its port on its own thread; wait until it has.
    for (int attempt = 0; attempt < 600 && !canConnect(port); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(canConnect(port)) << host.log().toStdString();

    host.signal(SIGTERM);

    EXPECT_EQ(host.waitForExit(), 0) << host.log().toStdString();
    EXPECT_TRUE(canListen(port));
}

}  // namespace
