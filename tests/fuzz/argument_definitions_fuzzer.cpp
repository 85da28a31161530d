// Any text as an input and as an output argument definition. The lists that
// the parser returns must stay parallel, and every argument must clear.
#include "FuzzInput.h"
#include "methods/ArgumentDefinitions.h"

#include <cstdlib>

namespace {

using Prepare = void (*)(const QString&, std::vector<UA_Argument>&, std::vector<const UA_DataType*>&,
                         std::vector<QString>&, std::vector<bool>&);

void parse(Prepare prepare, const QString& definition)
{
    std::vector<UA_Argument> arguments;
    std::vector<const UA_DataType*> types;
    std::vector<QString> names;
    std::vector<bool> isArray;
    prepare(definition, arguments, types, names, isArray);
    if (types.size() != arguments.size() || names.size() != arguments.size() || isArray.size() != arguments.size())
        std::abort();
    for (UA_Argument& argument : arguments)
        UA_Argument_clear(&argument);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const QString definition = input.restAsText();
    parse(prepareInputArguments, definition);
    parse(prepareOutputArguments, definition);
    return 0;
}
