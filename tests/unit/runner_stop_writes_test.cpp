// A client keeps writing while the host program stops or reloads: every
// write it saw answered Good is in the host's store afterwards.
#include "runner_fixture.h"

#include "UaTestClient.h"
#include "plugin/PluginIdentity.h"
#include "server/UaConversions.h"
#include "server/UaHolder.h"
#include "support/FreePort.h"
#include "support/RunningHost.h"

#include <csignal>
#include <thread>

namespace {

// The parameter is the signal sent during the writes: SIGTERM stops the host, SIGHUP reloads it.
class WritesAroundAStop : public RunnerTest, public ::testing::WithParamInterface<int> {
protected:
    QString writeConfig(unsigned short port)
    {
        // Both hosts in the test write this same host.json with the database "host.sqlite", so the
        // second host opens the store the first one left. Only the port differs between them.
        return writeFile(QStringLiteral("host.json"), QStringLiteral(R"({ "cycle_ms": 50, "database": "host.sqlite",
          "plugins": [ { "id": 1, "name": "opc_ua_server" } ],
          "devices": [ { "id": 1, "plugin_id": 1, "name": "Line 1",
            "settings": { "port": "%1", "certificate": "none", "key": "none", "anonymous_user": "1" },
            "items": [ { "id": 11, "name": "Setpoint", "settings": { "data_type": "6", "folder_path": "/" } } ] } ],
          "values": [ { "key": "Setpoint", "value": "0" } ] })")
                                                          .arg(port)
                                                          .toUtf8());
    }

    static UaNodeId setpoint(unsigned short namespaceIndex)
    {
        // A string node id "Setpoint" in the given namespace; the _ALLOC form allocates its own
        // copy of the string.
        return UaNodeId(UA_NODEID_STRING_ALLOC(namespaceIndex, "Setpoint"));
    }

    // Returns the index of defaultNamespaceUri in the server's namespace array. It returns 0 if
    // the read fails or the URI is absent, which gives a Setpoint id that the later writes or
    // reads will not find.
    static unsigned short namespaceIndexOf(UaTestClient& client)
    {
        UaVariant array;
        if (client.read(UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER_NAMESPACEARRAY), array.get()) != UA_STATUSCODE_GOOD)
            return 0;
        for (size_t i = 0; i < array->arrayLength; ++i) {
            if (toQString(static_cast<const UA_String*>(array->data)[i]) == defaultNamespaceUri)
                return static_cast<unsigned short>(i);
        }
        return 0;
    }

    // Writes 1, 2, 3, ... until a write fails; the last value answered Good.
    static UA_UInt32 writeUntilRefused(UaTestClient& client, unsigned short namespaceIndex, RunningHost& host,
                                       int signalNumber)
    {
        UaNodeId node = setpoint(namespaceIndex);
        UA_UInt32 lastGood = 0;
        for (UA_UInt32 value = 1; value < 100000; ++value) {
            // The signal is sent just before value 40 is written, so values 1 to 39 are all
            // written before the host starts stopping or reloading.
            if (value == 40)
                host.signal(signalNumber);
            UA_Variant variant;
            // The variant points at the loop variable itself, with no copy; it is valid only for
            // the write call below.
            UA_Variant_setScalar(&variant, &value, &UA_TYPES[UA_TYPES_UINT32]);
            if (UA_Client_writeValueAttribute(client.get(), *node, &variant) != UA_STATUSCODE_GOOD)
                break;
            lastGood = value;
        }
        // Gives 0 if the very first write was refused, and at most 99999 if no write ever fails.
        return lastGood;
    }

    static UA_UInt32 readSetpoint(unsigned short port)
    {
        UaTestClient reader;
        if (reader.connect(port) != UA_STATUSCODE_GOOD)
            return 0;
        UaVariant value;
        // Uses a fresh client on the new port. Any connect or read failure, or a value that is not
        // UInt32, yields 0, so the test cannot pass through a failed read because it expects at
        // least 39.
        if (reader.read(*setpoint(namespaceIndexOf(reader)), value.get()) != UA_STATUSCODE_GOOD ||
            !UA_Variant_hasScalarType(value.get(), &UA_TYPES[UA_TYPES_UINT32]))
            return 0;
        return *static_cast<UA_UInt32*>(value->data);
    }
};

TEST_P(WritesAroundAStop, EveryAcknowledgedWriteIsStored)
{
    const unsigned short port = freeTcpPort();
    const QString config = writeConfig(port);
    UA_UInt32 lastGood = 0;
    {
        RunningHost host({QStringLiteral("--config"), config});
        ASSERT_TRUE(host.waitForLine(QStringLiteral("serving 1 device(s)"))) << host.log().toStdString();
        UaTestClient client;
        ASSERT_EQ(client.connect(port), UA_STATUSCODE_GOOD) << host.log().toStdString();
        lastGood = writeUntilRefused(client, namespaceIndexOf(client), host, GetParam());
        // At least 39 because values 1 to 39 were written before the signal.
        ASSERT_GE(lastGood, 39u);
        // A reload does not end the process, so the test waits for the reload to finish and then
        // stops the host itself.
        if (GetParam() == SIGHUP) {
            ASSERT_TRUE(host.waitForLine(QStringLiteral("configuration reloaded"))) << host.log().toStdString();
            host.signal(SIGTERM);
        }
        ASSERT_EQ(host.waitForExit(), 0) << host.log().toStdString();
    }
    // The store survives the process: a new host serves what was acknowledged.
    // On another port: the old one may be held by connections in TIME_WAIT.
    const unsigned short nextPort = freeTcpPort();
    RunningHost again({QStringLiteral("--config"), writeConfig(nextPort)});
    ASSERT_TRUE(again.waitForLine(QStringLiteral("serving 1 device(s)"))) << again.log().toStdString();
    // Waits for the new server's port to accept connections before reading from it.
    ASSERT_TRUE(waitForListening(nextPort)) << again.log().toStdString();
    EXPECT_EQ(readSetpoint(nextPort), lastGood) << again.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, WritesAroundAStop, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Names the two instances Stop and Reload instead of by signal
                             // number.
                             return info.param == SIGTERM ? std::string("Stop") : std::string("Reload");
                         });

}  // namespace
