// The Auto data type (item setting data_type 512): a node's type from the
// item's current value and, for a mapped node, from the name that the sending
// plug-in's item options give the sending item's type.
#pragma once

#include "server/OPC_UAWorker.h"

#include <QString>

#include <optional>

constexpr unsigned short autoDataTypeIndex = 512;

// Int32 for an integer text, Float for a decimal one, String otherwise.
unsigned short inferDataTypeIndex(const QString& value);

// The type an item-option name stands for ("Long Real" -> Double); String
// when the name is not known.
unsigned short dataTypeIndexForOptionName(const QString& optionName);

// The type of a mapped node. Looks up the record's current value at the host
// (the caller holds OPC_UAWorker::mutexCallback) and the sending plug-in's
// item options. No type when the sending plug-in is not installed.
std::optional<unsigned short> resolveMappedAutoDataType(PluginInterface& host, OPC_UAWorker::CallbackStruct& record,
                                                        const ItemInstancePlugin& namingItem, int senderPluginId);

// The type of an unmapped node, from its current value at the host (the
// caller holds OPC_UAWorker::mutexCallback).
unsigned short resolveUnmappedAutoDataType(OPC_UAWorker::CallbackStruct& record);
