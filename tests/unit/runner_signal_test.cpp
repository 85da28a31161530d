// The host program under signals: stop signals end it orderly, SIGHUP
// reloads its configuration.
#include "runner_fixture.h"

#include "support/FreePort.h"
#include "support/RunningHost.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <thread>

namespace {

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

// Waiting for "write Speed" makes sure the host is already running read/write cycles before the
// signal arrives, so the signal never lands during startup.
TEST_P(HostSignals, StopSignalRunsALastReadCycleThenStopPluginAndExitsZero)
{
    RunningHost host(echoHost(writeFile(QStringLiteral("host.json"), echoPlant("Line 1"))));
    ASSERT_TRUE(host.waitForLine(QStringLiteral("write Speed"))) << host.log().toStdString();

    // Sends the parameter of this instance: SIGTERM in one run and SIGINT in the other (see the
    // instantiation below).
    host.signal(GetParam());

    EXPECT_EQ(host.waitForExit(), 0) << host.log().toStdString();
    // The leading space lets one pattern match the notice for either signal, e.g. "SIGTERM
    // received, stopping"; lineIndex gives a negative index when no line matches.
    const int received = host.lineIndex(QStringLiteral(" received, stopping"));
    ASSERT_GE(received, 0) << host.log().toStdString();
    // Both searches start at the stop notice, so only a read and a stopPlugin logged after it
    // count. A missing line gives a negative index, and the EXPECT_GT checks below then fail.
    const int lastRead = host.lineIndex(QStringLiteral("readData Line 1"), received);
    const int stopped = host.lineIndex(QStringLiteral("stopPlugin called"), received);
    EXPECT_GT(lastRead, received);
    // The order received < lastRead < stopped is the rule under test: one more read cycle runs
    // after the notice, and the plugin is stopped only after that read.
    EXPECT_GT(stopped, lastRead);
}

// Runs the parameterised stop test once per value: SIGTERM, then SIGINT.
INSTANTIATE_TEST_SUITE_P(StopSignals, HostSignals, ::testing::Values(SIGTERM, SIGINT));

// Reuses the HostSignals helpers through TEST_F, so GetParam is never called in its tests.
class HostReload : public HostSignals {};

TEST_F(HostReload, UnusableFileKeepsTheRunningConfigurationAndAUsableOneReplacesIt)
{
    const QString config = writeFile(QStringLiteral("host.json"), echoPlant("Line 1"));
    RunningHost host(echoHost(config));
    ASSERT_TRUE(host.waitForLine(QStringLiteral("readData Line 1"))) << host.log().toStdString();

    // The same file is overwritten with a configuration whose negative cycle_ms must be rejected.
    // The host is still started on this path, so the next SIGHUP rereads it.
    writeFile(QStringLiteral("host.json"), R"({ "cycle_ms": -1 })");
    host.signal(SIGHUP);
    ASSERT_TRUE(host.waitForLine(QStringLiteral("configuration not reloaded"))) << host.log().toStdString();
    // The error line names the configuration path and the rejected field, e.g. " error <path>:
    // cycle_ms: ...".
    EXPECT_GE(host.lineIndex(QStringLiteral(" error ") + config + QStringLiteral(": cycle_ms: ")), 0);
    // No stopPlugin line so far means the failed reload left the running plugin alone.
    EXPECT_LT(host.lineIndex(QStringLiteral("stopPlugin called")), 0);
    const int kept = host.lineIndex(QStringLiteral("configuration not reloaded"));
    // Waiting only for reads after the "not reloaded" line shows that cycles go on with the old
    // configuration.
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

// Returns true if the port can be bound on all interfaces and listened on. SO_REUSEADDR keeps
// leftover TIME_WAIT entries, such as those from canConnect's probes, from blocking the bind, so a
// false result means something still holds the port.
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
    // The free port goes into the device settings as a string through %1.
    const QString config = writeFile(QStringLiteral("host.json"), QStringLiteral(R"({ "cycle_ms": 100,
      "plugins": [ { "id": 1, "name": "opc_ua_server" } ],
      "devices": [ { "id": 1, "plugin_id": 1, "name": "Line 1",
                     "settings": { "port": "%1", "certificate": "none", "key": "none", "anonymous_user": "1" },
                     "items": [ { "id": 11, "name": "Speed", "settings": { "data_type": "10" } } ] } ],
      "values": [ { "key": "Speed", "value": "1.5" } ] })")
                                                                      .arg(port)
                                                                      .toUtf8());
    // This host gets only --config, with no --plugin path and no log level.
    RunningHost host({QStringLiteral("--config"), config});
    ASSERT_TRUE(host.waitForLine(QStringLiteral("serving 1 device(s)"))) << host.log().toStdString();
    // The server opens its port on its own thread; wait until it has.
    for (int attempt = 0; attempt < 600 && !canConnect(port); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // One last check after up to 600 polls of 50 ms each (about 30 s), so a server that never
    // opens the port fails here with the log attached.
    ASSERT_TRUE(canConnect(port)) << host.log().toStdString();

    host.signal(SIGTERM);

    EXPECT_EQ(host.waitForExit(), 0) << host.log().toStdString();
    // Binding the port again after exit shows the stopped plugin released it.
    EXPECT_TRUE(canListen(port));
}

}  // namespace

namespace {

class HostSignalStorm : public HostSignals {
protected:
    // Sends 20 SIGHUPs back to back without waiting, so most of them arrive while the first reload
    // is still in progress.
    void storm(RunningHost& host)
    {
        for (int i = 0; i < 20; ++i)
            host.signal(SIGHUP);
    }
};

TEST_F(HostSignalStorm, SighupsDuringAReloadFoldIntoOneMore)
{
    RunningHost host(echoHost(writeFile(QStringLiteral("host.json"), echoPlant("Line 1"))));
    ASSERT_TRUE(host.waitForLine(QStringLiteral("readData Line 1"))) << host.log().toStdString();

    storm(host);
    ASSERT_TRUE(host.waitForLine(QStringLiteral("configuration reloaded"))) << host.log().toStdString();
    const int firstReload = host.lineIndex(QStringLiteral("configuration reloaded"));
    // Waits for a read cycle after the first reload, so a folded follow-up reload has its chance
    // to run before the stop.
    ASSERT_TRUE(host.waitForLine(QStringLiteral("readData Line 1"), firstReload)) << host.log().toStdString();
    host.signal(SIGTERM);

    EXPECT_EQ(host.waitForExit(), 0) << host.log().toStdString();
    EXPECT_GE(host.count(QStringLiteral("SIGHUP received")), 1);
    // Twenty signals must give one reload plus at most one more: between 1 and 2 "SIGHUP received"
    // lines.
    EXPECT_LE(host.count(QStringLiteral("SIGHUP received")), 2) << host.log().toStdString();
}

TEST_F(HostSignalStorm, StopSignalGoesAheadOfPendingReloads)
{
    RunningHost host(echoHost(writeFile(QStringLiteral("host.json"), echoPlant("Line 1"))));
    ASSERT_TRUE(host.waitForLine(QStringLiteral("readData Line 1"))) << host.log().toStdString();

    storm(host);
    // SIGTERM follows the storm at once, while SIGHUPs are still pending.
    host.signal(SIGTERM);

    EXPECT_EQ(host.waitForExit(), 0) << host.log().toStdString();
    const int stopping = host.lineIndex(QStringLiteral("SIGTERM received, stopping"));
    ASSERT_GE(stopping, 0) << host.log().toStdString();
    // The one reload the first SIGHUP may have begun; none after the stop.
    EXPECT_LE(host.count(QStringLiteral("SIGHUP received")), 1) << host.log().toStdString();
    // The search starts at the stop notice: no SIGHUP may be handled after it.
    EXPECT_LT(host.lineIndex(QStringLiteral("SIGHUP received"), stopping), 0);
}

TEST_F(HostSignals, FailedLastSaveOfValuesEndsWithAnErrorAndNonZeroStatus)
{
    RunningHost host(echoHost(writeFile(QStringLiteral("host.json"), echoPlant("Line 1"))));
    ASSERT_TRUE(host.waitForLine(QStringLiteral("readData Line 1"))) << host.log().toStdString();

    // Another writer holding the database is, to the host, a store that fails.
    const QString connection = QStringLiteral("blocking_writer");
    {
        // A separately named Qt connection on the same file the configuration names
        // (data/host.sqlite inside the test folder). It lives in this block so its objects are
        // gone before removeDatabase.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(folder.filePath(QStringLiteral("data/host.sqlite")));
        ASSERT_TRUE(db.open());
        QSqlQuery lock(db);
        // BEGIN EXCLUSIVE takes SQLite's exclusive lock, so every write the host tries fails until
        // ROLLBACK.
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE"))) << lock.lastError().text().toStdString();
        ASSERT_TRUE(host.waitForLine(QStringLiteral("cannot save values to the database"))) << host.log().toStdString();

        host.signal(SIGTERM);
        // The lock is still held at the stop, so the final save fails too and the host must exit
        // with status 1 rather than 0.
        EXPECT_EQ(host.waitForExit(), 1) << host.log().toStdString();
        // The lock is released only after the host has exited.
        lock.exec(QStringLiteral("ROLLBACK"));
    }
    // Called after the block has closed, so no QSqlDatabase or QSqlQuery still uses the connection
    // when it is removed.
    QSqlDatabase::removeDatabase(connection);
    const int stopping = host.lineIndex(QStringLiteral("SIGTERM received, stopping"));
    // The save-failure error must be logged after the stop notice.
    EXPECT_GT(host.lineIndex(QStringLiteral(" error stopped, but the last values could not be saved"), stopping),
              stopping)
        << host.log().toStdString();
}

}  // namespace
