// The DataItem that a node's binding record carries for the host cycles, held
// only as far as the node needs it. A mapped node shares one full record
// (sending plug-in, item and device) that nothing changes after node
// creation. An unmapped node's record is a default one but for its item
// (and the ids -1 of the sending plug-in and of the mapping), so only the
// item is held, shared with the item list the nodes were built from, and
// the full record is made when a cycle asks for it.
#pragma once

#include "host/records.h"

#include <memory>

class NodeDataItem {
public:
    // A default DataItem (mappingId -1, no item).
    NodeDataItem() = default;
    // Holds this record as it is.
    explicit NodeDataItem(DataItem record);
    // The record of an item without mappings.
    static NodeDataItem ofUnmappedItem(std::shared_ptr<const ItemInstancePlugin> item);

    int mappingId() const;
    const ItemInstancePlugin& item() const;
    const ItemInstancePlugin& senderItem() const;
    // The whole record, equal to the one the node was given.
    DataItem record() const;

private:
    std::shared_ptr<const DataItem> record_;          // a record held as given
    std::shared_ptr<const ItemInstancePlugin> item_;  // an unmapped node's item
};
