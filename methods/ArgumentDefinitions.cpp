#include "methods/ArgumentDefinitions.h"

void prepareInputArguments(const QString&, std::vector<UA_Argument>& arguments, std::vector<const UA_DataType*>& types,
                           std::vector<QString>& names, std::vector<bool>& isArray)
{
    arguments.clear();
    types.clear();
    names.clear();
    isArray.clear();
}

void prepareOutputArguments(const QString& definition, std::vector<UA_Argument>& arguments,
                            std::vector<const UA_DataType*>& types, std::vector<QString>& names,
                            std::vector<bool>& isArray)
{
    prepareInputArguments(definition, arguments, types, names, isArray);
}
