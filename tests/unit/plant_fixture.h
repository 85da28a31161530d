// The host's runtime and cycles with the real opc_ua_server plug-in loaded in
// this process, and real OPC UA clients on the device's port: what a plant
// sees, with the cycles stepped by the test.
#pragma once

#include "runner_fixture.h"

#include "UaTestClient.h"
#include "plugin/PluginIdentity.h"
#include "server/UaConversions.h"
#include "server/UaHolder.h"
#include "support/FreePort.h"

#include <memory>

// Adds to RunnerTest one plug-in device on a free TCP port, a connected UaTestClient, and read and
// write helpers. The helpers address nodes by string NodeId in the namespace found at start-up.
class PlantTest : public RunnerTest {
protected:
    ~PlantTest() override
    {
        // The client is released before the host stops, so its session ends while the server still
        // runs.
        client.reset();
        stopHost();
    }

    // Starts the plug-in on `items` (JSON array text) of device "Line 1" with
    // the given initial values (JSON array text) and connects a client.
    void startPlant(const QString& items, const QString& values = QStringLiteral("[]"),
                    const QString& extraDevices = QString())
    {
        port = freeTcpPort();
        const QString config = QStringLiteral(R"({ "cycle_ms": 100, "database": "data/host.sqlite",
          "plugins": [ { "id": 1, "name": "opc_ua_server" }, { "id": 2, "name": "simulator" } ],
          "devices": [ %4 { "id": 1, "plugin_id": 1, "name": "Line 1",
            "settings": { "port": "%1", "certificate": "none", "key": "none", "anonymous_user": "1" },
            "items": %2 } ],
          "values": %3 })")
                                   .arg(port)
                                   .arg(items, values, extraDevices);
        configFile = writeFile(QStringLiteral("host.json"), config.toUtf8());
        startHost(configFile, QStringLiteral(PLUGIN_PATH));
        // A fatal assertion inside startHost returns only from that helper, so it is checked here
        // before any cycle runs.
        if (HasFatalFailure())
            return;
        scheduler->runCycle();  // the first cycle builds the server
        client = std::make_unique<UaTestClient>();
        ASSERT_EQ(client->connect(port), UA_STATUSCODE_GOOD);
        // This stays 0 if the namespace read fails or the URI is missing, so nodes would then be
        // looked up in namespace 0.
        namespaceIndex = namespaceOf(defaultNamespaceUri);
    }

    unsigned short namespaceOf(const QString& uri)
    {
        UaVariant array;
        if (client->read(UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER_NAMESPACEARRAY), array.get()) != UA_STATUSCODE_GOOD)
            return 0;
        const auto* names = static_cast<const UA_String*>(array->data);
        for (size_t i = 0; i < array->arrayLength; ++i) {
            if (toQString(names[i]) == uri)
                return static_cast<unsigned short>(i);
        }
        return 0;
    }

    UaNodeId node(const QString& name) const
    {
        // The name's UTF-8 bytes are copied into a string NodeId owned by the UaNodeId.
        return UaNodeId(UA_NODEID_STRING_ALLOC(namespaceIndex, name.toUtf8().constData()));
    }

    // The value attribute as a client reads it, source time included.
    UaDataValue readValue(const QString& name)
    {
        UaNodeId id = node(name);
        UA_ReadValueId toRead;
        UA_ReadValueId_init(&toRead);
        // toRead and request only borrow id's memory and the stack struct. Only the response is
        // cleared, so nothing is freed twice.
        toRead.nodeId = *id;
        toRead.attributeId = UA_ATTRIBUTEID_VALUE;
        UA_ReadRequest request;
        UA_ReadRequest_init(&request);
        request.nodesToRead = &toRead;
        request.nodesToReadSize = 1;
        // BOTH asks for the source timestamp as well as the server timestamp.
        request.timestampsToReturn = UA_TIMESTAMPSTORETURN_BOTH;
        UA_ReadResponse response = UA_Client_Service_read(client->get(), request);
        UaDataValue out;
        if (response.responseHeader.serviceResult == UA_STATUSCODE_GOOD && response.resultsSize == 1)
            UA_DataValue_copy(&response.results[0], out.get());
        else
            out->status = response.responseHeader.serviceResult, out->hasStatus = true;
        UA_ReadResponse_clear(&response);
        return out;
    }

    // A missing status flag means Good, which is 0.
    static UA_StatusCode statusOf(const UaDataValue& value) { return value->hasStatus ? value->status : 0; }

    UA_StatusCode writeDataValue(const QString& name, const UA_DataValue& value)
    {
        UaNodeId id = node(name);
        UA_WriteValue toWrite;
        UA_WriteValue_init(&toWrite);
        toWrite.nodeId = *id;
        toWrite.attributeId = UA_ATTRIBUTEID_VALUE;
        // A shallow copy, so the caller keeps ownership of the value's contents.
        toWrite.value = value;
        UA_WriteRequest request;
        UA_WriteRequest_init(&request);
        request.nodesToWrite = &toWrite;
        request.nodesToWriteSize = 1;
        UA_WriteResponse response = UA_Client_Service_write(client->get(), request);
        UA_StatusCode status = response.responseHeader.serviceResult;
        if (status == UA_STATUSCODE_GOOD)
            status = response.resultsSize == 1 ? response.results[0] : UA_STATUSCODE_BADUNEXPECTEDERROR;
        UA_WriteResponse_clear(&response);
        return status;
    }

    template <typename T>
    UA_StatusCode writeScalar(const QString& name, T value, unsigned typeIndex)
    {
        UA_DataValue dataValue;
        UA_DataValue_init(&dataValue);
        // Points at the local value without copying it. This is enough because the write is
        // synchronous.
        UA_Variant_setScalar(&dataValue.value, &value, &UA_TYPES[typeIndex]);
        dataValue.hasValue = true;
        return writeDataValue(name, dataValue);
    }

    QString storedTime(const QString& name) const
    {
        DataValue value;
        // Reads the host runtime's stored time, not the client's view, as ISO text with
        // milliseconds. It is empty when the name is unknown.
        return runtime->getDataValue(name, &value) ? value.time.toString(Qt::ISODateWithMs) : QString();
    }

    QString configFile;
    unsigned short port = 0;
    unsigned short namespaceIndex = 0;
    std::unique_ptr<UaTestClient> client;
};

// One item of device "Line 1" as configuration JSON.
inline QString itemJson(int id, const QString& name, int dataType, int readWrite = 0)
{
    // Fills %1 with id, %2 with name, %3 with readWrite and %4 with dataType. data_type is written
    // as a JSON string, while read_write is a number.
    return QStringLiteral(R"({ "id": %1, "name": "%2", "read_write": %3,
      "settings": { "data_type": "%4", "folder_path": "/Plant" } })")
        .arg(id)
        .arg(name)
        .arg(readWrite)
        .arg(dataType);
}
