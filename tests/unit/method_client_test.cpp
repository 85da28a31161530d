// A real OPC UA client calls a method node served by a stack server whose
// method callback and argument records are the plug-in's own.
#include "methods/ArgumentDefinitions.h"
#include "methods/MethodCall.h"
#include "server/UaConversions.h"
#include "server/UaHolder.h"

#include "support/FakeHost.h"
#include "support/FreePort.h"

#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>
#pragma GCC diagnostic pop

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

using LogLevel = HostBackend::LogLevel;

// Parent of the method node, and the object id that UA_Client_call passes.
const UA_NodeId objectsFolder = UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER);

// Deep-copies into an owned holder; a failed copy is recorded as a test failure.
UaVariant scalarOf(const void* value, int typeIndex)
{
    UaVariant variant;
    EXPECT_EQ(UA_Variant_setScalarCopy(variant.get(), value, &UA_TYPES[typeIndex]), UA_STATUSCODE_GOOD);
    return variant;
}

UaVariant text(const char* content)
{
    // UA_STRING only borrows content; the copy in scalarOf gives the variant its own bytes.
    const UA_String value = UA_STRING(const_cast<char*>(content));
    return scalarOf(&value, UA_TYPES_STRING);
}

UaVariant int32(UA_Int32 value)
{
    return scalarOf(&value, UA_TYPES_INT32);
}

// Output variants as UA_Client_call returns them; frees them once.
struct CallOutputs {
    size_t size = 0;
    UA_Variant* variants = nullptr;
    // Outputs returned by the call are freed on scope exit, even when an assertion returns from
    // the test early.
    ~CallOutputs() { UA_Array_delete(variants, size, &UA_TYPES[UA_TYPES_VARIANT]); }
};

class MethodClientTest : public ::testing::Test {
protected:
    // The record and host override are set before the node is added, the node before startup, and
    // the server loop runs on its own thread before the client connects, since UA_Client_connect
    // waits for the server's replies.
    void SetUp() override
    {
        plugin.id = 1;
        plugin.name = QStringLiteral("opc_ua_server");
        record.pluginInterface = &plugin;
        record.name = QStringLiteral("Configure");
        DataItem dataItem;
        dataItem.item.id = 42;
        dataItem.item.deviceId = 7;
        dataItem.item.name = QStringLiteral("Configure");
        record.dataItem = NodeDataItem(dataItem);
        // Each template request gets the same JSON object, matching the status and message
        // outputs.
        host.replaceOverride = [](const QString&) { return QStringLiteral(R"({"status":true,"message":"queued"})"); };

        const UA_UInt16 port = freeTcpPort();
        UA_ServerConfig config;
        // The config is zeroed before setMinimal fills it; only errors are logged to stdout.
        std::memset(&config, 0, sizeof config);
        config.logging = UA_Log_Stdout_new(UA_LOGLEVEL_ERROR);
        ASSERT_EQ(UA_ServerConfig_setMinimal(&config, port, nullptr), UA_STATUSCODE_GOOD);
        server = UA_Server_newWithConfig(&config);
        ASSERT_NE(server, nullptr);
        ASSERT_EQ(addMethodNode(), UA_STATUSCODE_GOOD);
        ASSERT_EQ(UA_Server_run_startup(server), UA_STATUSCODE_GOOD);
        // The loop iterates with waitInternal set, so it blocks on network events between rounds.
        // running is atomic because TearDown clears it from the test thread.
        serverThread = std::thread([this] {
            while (running)
                UA_Server_run_iterate(server, true);
        });
        connect(port);
    }

    // The client disconnects while the server loop still runs, then the loop is stopped and joined
    // before the server it uses is shut down and deleted. The null checks cover a SetUp that
    // stopped at a failed assertion.
    void TearDown() override
    {
        if (client) {
            UA_Client_disconnect(client);
            UA_Client_delete(client);
        }
        running = false;
        if (serverThread.joinable())
            serverThread.join();
        if (server) {
            UA_Server_run_shutdown(server);
            UA_Server_delete(server);
        }
    }

    // Builds arguments from the same example definitions as the plug-in. The stack checks incoming
    // calls against the UA_Argument records, while the callback reads the parallel lists stored in
    // record. The argument records are cleared after the add, whatever its status.
    UA_StatusCode addMethodNode()
    {
        std::vector<UA_Argument> inputs, outputs;
        ArgumentLists lists;
        prepareInputArguments(
            QStringLiteral(R"([{"name":"deviceId","type":"String"},{"name":"targetPort","type":"Int32"}])"), inputs,
            lists.inputTypes, lists.inputNames, lists.inputIsArray);
        prepareOutputArguments(
            QStringLiteral(R"([{"name":"status","type":"Boolean"},{"name":"message","type":"String"}])"), outputs,
            lists.outputTypes, lists.outputNames, lists.outputIsArray);
        record.arguments = SharedArgumentLists(lists);
        UA_MethodAttributes attributes = UA_MethodAttributes_default;
        attributes.displayName = UA_LOCALIZEDTEXT(const_cast<char*>("en-US"), const_cast<char*>("Configure"));
        attributes.executable = true;
        attributes.userExecutable = true;
        // record is registered as the method context, so methodCallback receives it as its fifth
        // parameter.
        const UA_StatusCode status = UA_Server_addMethodNode(
            server, methodId, objectsFolder, UA_NODEID_NUMERIC(0, UA_NS0ID_HASCOMPONENT),
            UA_QUALIFIEDNAME(1, const_cast<char*>("Configure")), attributes, &methodCallback, inputs.size(),
            inputs.data(), outputs.size(), outputs.data(), &record, nullptr);
        for (UA_Argument& argument : inputs)
            UA_Argument_clear(&argument);
        for (UA_Argument& argument : outputs)
            UA_Argument_clear(&argument);
        return status;
    }

    void connect(UA_UInt16 port)
    {
        UA_ClientConfig config;
        std::memset(&config, 0, sizeof config);
        config.logging = UA_Log_Stdout_new(UA_LOGLEVEL_ERROR);
        ASSERT_EQ(UA_ClientConfig_setDefault(&config), UA_STATUSCODE_GOOD);
        client = UA_Client_newWithConfig(&config);
        ASSERT_NE(client, nullptr);
        // The client connects over loopback to the port the server was given.
        const std::string url = "opc.tcp://127.0.0.1:" + std::to_string(port);
        ASSERT_EQ(UA_Client_connect(client, url.c_str()), UA_STATUSCODE_GOOD);
    }

    UA_StatusCode callMethod(const UaVariant& first, const UaVariant& second, CallOutputs& outputs)
    {
        const UA_Variant inputs[] = {*first, *second};  // shallow: the holders keep ownership
        // Calls on the Objects folder with exactly two inputs; on return, outputs hold the array
        // the stack allocated.
        return UA_Client_call(client, objectsFolder, methodId, 2, inputs, &outputs.size, &outputs.variants);
    }

    FakeHost host;
    PluginInterface plugin;
    OPC_UAWorker::CallbackStruct record;
    // The method is addressed by this string node id in namespace 1, both when it is added and
    // when it is called.
    const UA_NodeId methodId = UA_NODEID_STRING(1, const_cast<char*>("Configure"));
    UA_Server* server = nullptr;
    UA_Client* client = nullptr;
    std::atomic<bool> running{true};
    std::thread serverThread;
};

// End to end, the stack delivers both inputs to methodCallback. The callback writes the array-form
// payload to item 42 on device 7 and returns the Boolean and the String parsed from the host's
// JSON result.
TEST_F(MethodClientTest, CallDeliversPayloadToHostAndReturnsOutputs)
{
    const UaVariant deviceId = text("dev-9");
    const UaVariant targetPort = int32(4841);
    CallOutputs outputs;

    ASSERT_EQ(callMethod(deviceId, targetPort, outputs), UA_STATUSCODE_GOOD);

    const QList<FakeHost::StoredValue> stored = host.storedValues();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].deviceId, 7);
    EXPECT_EQ(stored[0].itemId, 42);
    EXPECT_EQ(stored[0].value.values.value(QStringLiteral("value")),
              QStringLiteral(R"([{"deviceId":"dev-9"},{"targetPort":4841}])"));
    EXPECT_TRUE(host.hasLog(LogLevel::Info, QStringLiteral("[OPC UA Method] Configure called \u2192 2 output(s) expected")));

    // Two outputs come back, matching the two declared outputs, with status true and message
    // "queued".
    ASSERT_EQ(outputs.size, 2u);
    ASSERT_TRUE(UA_Variant_hasScalarType(&outputs.variants[0], &UA_TYPES[UA_TYPES_BOOLEAN]));
    EXPECT_TRUE(*static_cast<const UA_Boolean*>(outputs.variants[0].data));
    ASSERT_TRUE(UA_Variant_hasScalarType(&outputs.variants[1], &UA_TYPES[UA_TYPES_STRING]));
    EXPECT_EQ(toQString(*static_cast<const UA_String*>(outputs.variants[1].data)), QStringLiteral("queued"));
}

// A String given for the Int32 targetPort is refused by the stack with BADINVALIDARGUMENT. Since
// nothing is written and nothing is logged, the callback never ran.
TEST_F(MethodClientTest, WrongInputTypeIsRefusedBeforeTheHandlerRuns)
{
    const UaVariant deviceId = text("dev-9");
    const UaVariant targetPortAsText = text("4841");
    CallOutputs outputs;

    const UA_StatusCode status = callMethod(deviceId, targetPortAsText, outputs);

    EXPECT_EQ(status, UA_STATUSCODE_BADINVALIDARGUMENT) << UA_StatusCode_name(status);
    EXPECT_TRUE(host.storedValues().isEmpty());
    EXPECT_TRUE(host.logs().isEmpty());
}

}  // namespace
