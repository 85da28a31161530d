// Method argument definitions: a JSON array of {"name": ..., "type": ...}
// objects becomes stack argument records plus parallel type, name and array
// lists. The caller owns the records and clears each with UA_Argument_clear.
#pragma once

#include "server/UaStack.h"

#include <QString>

#include <vector>


void prepareInputArguments(const QString& definition, std::vector<UA_Argument>& arguments,
                           std::vector<const UA_DataType*>& types, std::vector<QString>& names,
                           std::vector<bool>& isArray);
void prepareOutputArguments(const QString& definition, std::vector<UA_Argument>& arguments,
                            std::vector<const UA_DataType*>& types, std::vector<QString>& names,
                            std::vector<bool>& isArray);
