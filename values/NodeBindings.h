// The binding records of one worker's nodes: the list the stack points into,
// the index that finds them by node identifier, and every operation that
// moves values between clients, records and the host's cycles.
//
// Lock contract: OPC_UAWorker::mutexCallback (one for all workers) guards
// every record. Operations that need it held take a BindingLock, so only a
// caller that holds the lock can call them. The stack's read and write go
// through the data source, which never writes a node: nothing here calls back
// into the stack while the lock is held.
#pragma once

#include "address_space/NodeIndex.h"
#include "server/OPC_UAWorker.h"

#include <QMutexLocker>

#include <list>
#include <vector>

// Holds OPC_UAWorker::mutexCallback for its lifetime.
class BindingLock {
public:
    BindingLock() : locker_(&OPC_UAWorker::mutexCallback) {}
    BindingLock(const BindingLock&) = delete;
    BindingLock& operator=(const BindingLock&) = delete;

private:
    QMutexLocker locker_;
};

// A client's write that no read cycle collected before the server stopped.
struct UncollectedWrite {
    const OPC_UAWorker::CallbackStruct* binding;
    QString value;
    long long timeMs;
};

class NodeBindings {
public:
    using Record = OPC_UAWorker::CallbackStruct;
    using NodeState = OPC_UAWorker::NodeState;

    std::list<Record>& records() { return records_; }

    // Node construction: appends the record (its address becomes the node
    // context) and, when the node fails, removes it again.
    Record& append(const BindingLock&, Record&& record);
    Record& append(const BindingLock& lock, const Record& record) { return append(lock, Record(record)); }
    void dropLast(const BindingLock&);
    // Room for this many records in the index, ahead of a build.
    void reserve(const BindingLock&, std::size_t records);
    // The first record, in creation order, whose identifier is text, or whose
    // identifier is empty and whose name is text.
    Record* find(const BindingLock&, const QString& text);

    // Host cycles; each takes the lock for its whole run.
    NodeState state(const QString& identifier);
    NodeState take(const QString& identifier, bool withDataItem);
    void clearPending(const QString& identifier);
    bool deliver(const QString& value, const QString& identifier);

    // From now on client writes are refused; returns the writes that were
    // acknowledged and not collected, so they can still reach the host.
    std::vector<UncollectedWrite> closeWrites();

private:
    std::list<Record> records_;  // node-based: element addresses stay put
    BasicNodeIndex<Record> index_;
};

// Server thread: the node's data source, on its record.
void readBinding(const BindingLock&, OPC_UAWorker::CallbackStruct& binding, UA_DataValue* out);
UA_StatusCode writeBinding(const BindingLock&, OPC_UAWorker::CallbackStruct& binding, const UA_DataValue& written);
