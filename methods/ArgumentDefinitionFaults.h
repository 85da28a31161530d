// What is wrong with a method item's argument definitions, for the log: a
// definition that is no JSON array of arguments gives a method without those
// arguments, and the operator must learn that from the log rather than from
// a client that cannot call it.
#pragma once

#include "host/PluginInterface.h"

#include <QString>

// Empty when the text is empty or a JSON array; otherwise why it is neither.
QString argumentDefinitionFault(const QString& definition);

// Logs one error per faulty definition (method_inputs, method_outputs) of the
// method item, naming the server's device.
void reportArgumentDefinitionFaults(PluginInterface& host, const QString& deviceName, const ItemInstancePlugin& item);
