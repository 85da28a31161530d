/*
 * Holds a node's DataItem either as one shared full record or, for an unmapped node, as only its
 * shared item. The accessors read whichever is set, with the full record taking precedence, and
 * fall back to a static default item.
 */
#include "address_space/NodeDataItem.h"

namespace {
const ItemInstancePlugin& noItem()
{
    static const ItemInstancePlugin none;
    return none;
}
}  // namespace

NodeDataItem::NodeDataItem(DataItem record) : record_(std::make_shared<const DataItem>(std::move(record))) {}

NodeDataItem NodeDataItem::ofUnmappedItem(std::shared_ptr<const ItemInstancePlugin> item)
{
    NodeDataItem held;
    held.item_ = std::move(item);
    return held;
}

int NodeDataItem::mappingId() const
{
    return record_ ? record_->mappingId : -1;
}

const ItemInstancePlugin& NodeDataItem::item() const
{
    if (record_)
        return record_->item;
    return item_ ? *item_ : noItem();
}

const ItemInstancePlugin& NodeDataItem::senderItem() const
{
    return record_ ? record_->senderItem : noItem();
}

DataItem NodeDataItem::record() const
{
    if (record_)
        return *record_;
    // For an unmapped item the rebuilt record gets senderPlugin.id -1. With neither pointer set,
    // the result is a plain default DataItem.
    DataItem made;
    if (item_) {
        made.item = *item_;
        made.senderPlugin.id = -1;
    }
    return made;
}
