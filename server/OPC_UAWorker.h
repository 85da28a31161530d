// One OPC UA server for one configured device.
//
// Threads: the owner (the plug-in object, under its serverMutex) constructs
// the worker, runs addVariables, doWork, the node-state operations and the
// destructor on host threads. The stack calls value, method, session and log
// callbacks on the worker's own server thread. Binding records are guarded by
// the process-wide mutexCallback, which is never held while the stack writes
// a node (the stack calls writeFunction from inside that write).
#pragma once

#include "address_space/NodeDataItem.h"
#include "host/PluginInterface.h"
#include "methods/ArgumentLists.h"
#include "server/ClientGuard.h"
#include "server/UaHolder.h"
#include "server/UaStack.h"
#include "values/ConvertedText.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QPair>
#include <QString>

#include <atomic>
#include <cstdarg>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class NodeBindings;

class OPC_UAWorker {
public:
    // Binding record of one node: ties the node to its host item. The stack
    // holds its address as node context, so records never move.
    struct CallbackStruct {
        PluginInterface* pluginInterface = nullptr;
        QString identifier;    // host key of the value; may hold %NAME% placeholders
        QString name;          // item name; finds the node when identifier is empty
        QString value;         // last known value
        QDateTime timestamp;   // UTC time of value
        QString desiredValue;  // written into the node, not yet collected by the host
        unsigned short dataTypeIndex = 0;  // index into UA_TYPES (512: Auto, before resolution)
        int deviceId = 0;
        int itemId = 0;
        NodeDataItem dataItem;  // the record the host cycles exchange for this node
        QString lastError;
        // Method nodes only; empty lists for variable nodes.
        SharedArgumentLists arguments;
        // A client's write waits in desiredValue for the read cycle while
        // desiredPending (an empty text is a value too); written at
        // desiredTimeMs (ms since 1970).
        long long desiredTimeMs = 0;
        // The value the last read cycle collected, served while
        // collectedInFlight until the host's store shows it, so that a read
        // never steps back to the value before.
        long long collectedAtMs = 0;
        QString collectedValue;
        // The last text shown or checked, converted to the node's type.
        ConvertedText converted;
        // The host's change count when value and timestamp were taken from
        // it by identifier (0: not taken so): while the count stays, the
        // host would answer the same.
        quint64 hostChangeCount = 0;
        bool desiredPending = false;
        bool collectedInFlight = false;
        // A host value has arrived since the node was built: before that, reads
        // have nothing true to show.
        bool valueKnown = false;
        // Set when the server stops taking writes: later writes are refused.
        bool writesClosed = false;
    };

    // Snapshot of a node for the host's read cycle.
    struct NodeState {
        DataItem dataItem;
        QString desiredValue;
        bool hasDesiredValue = false;  // desiredValue holds a client's write (maybe empty)
        QString error;  // "Unknown identifier <id>" when no node has the identifier
    };

    // Shuts the server down and frees it, after detaching the worker from the
    // access-control and logger contexts so the stack frees only its own data
    // and nothing reaches the departing worker.
    struct Deleter {
        void* stackAccessControlContext;  // value-initialised to null by unique_ptr
        void operator()(UA_Server* server) const;
    };

    OPC_UAWorker(PluginInterface& pluginInterface, const DeviceInstancePlugin& device);
    virtual ~OPC_UAWorker();
    OPC_UAWorker(const OPC_UAWorker&) = delete;
    OPC_UAWorker& operator=(const OPC_UAWorker&) = delete;

    // Address space (host thread, before doWork).
    void addVariables(QList<ItemInstancePlugin> items);
    UA_StatusCode addNode(const ItemInstancePlugin& item, const ItemInstancePlugin& namingItem,
                          CallbackStruct& record);
    UA_StatusCode setCallbacks(const ItemInstancePlugin& namingItem, unsigned short namespaceIndex,
                               QByteArray nodeIdText);
    bool readable(const ItemInstancePlugin& item) const;
    bool writable(const ItemInstancePlugin& item) const;
    unsigned short addNamespaceIndex(const std::string& namespaceUri);
    UA_StatusCode addFolderHierarchy(const std::string& folderPath, const std::string& namespaceUri,
                                     UA_NodeId* parentOut);
    static QString getNodeIdentifier(const ItemInstancePlugin& item, const Mapping& mapping,
                                     PluginInterface& host);

    // Value conversion by the record's dataTypeIndex.
    static QString convertValue(CallbackStruct* record, const UA_Variant& value);
    static UA_Variant convertToVariant(CallbackStruct& record, QString text);

    // Certificate and key files.
    QByteArray getCertificate(const QString& name);
    QByteArray getKey(const QString& name);
    QByteArray loadFile(const QString& path);

    static void loggerMethod(void* context, UA_LogLevel level, UA_LogCategory category, const char* msg,
                             va_list args);

    // Opens the device's port and starts the server thread; not Good when
    // the server does not listen (BadResourceUnavailable: the port, on some
    // address family, is held by another socket). Called once.
    UA_StatusCode doWork();

    // Node state for the host cycles (host thread, under serverMutex); each
    // delegates to the node bindings.
    NodeState getNodeState(const QString& identifier);
    void clearNodeDesiredValue(QString identifier);
    // Collects and clears the pending value under one hold of the lock, so a
    // client write cannot slip in between.
    NodeState takeNodeState(const QString& identifier);
    // The same without a copy of the node's DataItem (left default), for a
    // record that comes back as itself.
    NodeState takeNodeValue(const QString& identifier);
    bool writeDeviceValueToNode(QString value, QString identifier);

    bool isRunning() const;
    void endProcess();

    static QMutex mutexCallback;

    int deviceId = 0;
    QString deviceName;             // names the server in its log lines
    unsigned short listenPort = 0;  // 0: the port setting is no port
    PluginInterface& pluginInterface;
    ClientGuard clientGuard;  // declared before server: the stack calls into it until the server is freed
    std::unique_ptr<UA_Server, Deleter> server;
    std::atomic<bool> keepRunning{true};  // read by the server thread, cleared by the owner
    std::thread serverThread;
    // The binding records, their index and the operations on them; the stack
    // holds addresses of the records as node contexts.
    std::unique_ptr<NodeBindings> bindings;
    std::list<CallbackStruct>& callbacks;  // the records of bindings, in creation order
    std::map<std::string, unsigned short> namespaceIndices;
    // Folders found or added, by namespace index and folder path.
    std::map<std::pair<unsigned short, std::string>, UaNodeId> folderNodes;
    // While addVariables runs: the host's expansions of item settings that
    // are alike for every node of a device, by device id and text.
    std::optional<QHash<QPair<int, QString>, QString>> deviceWideExpansions;

private:
    // kind names the file in the error line ("certificate file", ...).
    QByteArray readFile(const QString& path, const QString& kind);
};

// "0.2.6" for 26, "1.0.7" for 107, "1.2.3.4" for 1234.
QString dottedConnectorVersion(unsigned int v);
