/*
 * Builds, with bare stack calls only, the address space that the benchmark plant gets from the
 * plug-in: a Bench folder under Objects, optional numbered subfolders, and Double variables dealt
 * over them in turn. Each variable is either a plain node holding 1.5 or a data-source node whose
 * read callback answers 1.5 with the Unix epoch as source time. Names and string identifiers come
 * from the shared bench naming helpers, so both address spaces match node for node.
 */
#include "bench/BareNodes.h"

#include "bench/BenchSupport.h"

#include <QByteArray>

#include <vector>

namespace {
// The LOCALIZEDTEXT and QUALIFIEDNAME macros take a non-const char pointer and only point at the
// text, so every text they see must live until the add call returns.
char* const locale = const_cast<char*>("en-US");

UA_StatusCode addFolder(UA_Server* server, UA_UInt16 ns, const UA_NodeId& parent, QByteArray& name,
                        QByteArray& idText, UA_NodeId* out)
{
    UA_ObjectAttributes attributes = UA_ObjectAttributes_default;
    attributes.displayName = UA_LOCALIZEDTEXT(locale, name.data());
    // The folder gets a string identifier from idText, a HasComponent reference from its parent
    // and FolderType as its type.
    return UA_Server_addObjectNode(server, UA_NODEID_STRING(ns, idText.data()), parent,
                                   UA_NODEID_NUMERIC(0, UA_NS0ID_HASCOMPONENT), UA_QUALIFIEDNAME(ns, name.data()),
                                   UA_NODEID_NUMERIC(0, UA_NS0ID_FOLDERTYPE), attributes, nullptr, out);
}

// Does the least a data source can: the value and its source time.
UA_StatusCode readFixedValue(UA_Server*, const UA_NodeId*, void*, const UA_NodeId*, void*, UA_Boolean,
                             const UA_NumericRange*, UA_DataValue* out)
{
    const UA_Double value = 1.5;
    // The value is copied into the answer on each read; the source time is always the epoch.
    const UA_StatusCode status = UA_Variant_setScalarCopy(&out->value, &value, &UA_TYPES[UA_TYPES_DOUBLE]);
    if (status != UA_STATUSCODE_GOOD)
        return status;
    out->hasValue = true;
    out->hasSourceTimestamp = true;
    out->sourceTimestamp = UA_DATETIME_UNIX_EPOCH;
    return UA_STATUSCODE_GOOD;
}

UA_StatusCode addVariable(UA_Server* server, UA_UInt16 ns, const UA_NodeId& parent, int index, BareValues values)
{
    QByteArray name = benchItemName(index).toUtf8();
    QByteArray description;
    UA_Double value = 1.5;
    UA_VariableAttributes attributes = UA_VariableAttributes_default;
    attributes.displayName = UA_LOCALIZEDTEXT(locale, name.data());
    attributes.description = UA_LOCALIZEDTEXT(locale, description.data());
    attributes.accessLevel = UA_ACCESSLEVELMASK_READ | UA_ACCESSLEVELMASK_WRITE;
    attributes.dataType = UA_TYPES[UA_TYPES_DOUBLE].typeId;
    attributes.valueRank = UA_VALUERANK_SCALAR;
    // setScalar only points at the local value, which is enough because the add call copies the
    // attributes before value goes out of scope.
    UA_Variant_setScalar(&attributes.value, &value, &UA_TYPES[UA_TYPES_DOUBLE]);
    if (values == BareValues::Static)
        return UA_Server_addVariableNode(server, UA_NODEID_STRING(ns, name.data()), parent,
                                         UA_NODEID_NUMERIC(0, UA_NS0ID_ORGANIZES), UA_QUALIFIEDNAME(ns, name.data()),
                                         UA_NODEID_NUMERIC(0, UA_NS0ID_BASEDATAVARIABLETYPE), attributes, nullptr,
                                         nullptr);
    UA_DataSource source;
    source.read = readFixedValue;
    source.write = nullptr;
    return UA_Server_addDataSourceVariableNode(
        server, UA_NODEID_STRING(ns, name.data()), parent, UA_NODEID_NUMERIC(0, UA_NS0ID_ORGANIZES),
        UA_QUALIFIEDNAME(ns, name.data()), UA_NODEID_NUMERIC(0, UA_NS0ID_BASEDATAVARIABLETYPE), attributes, source,
        nullptr, nullptr);
}
}  // namespace

UA_StatusCode addBareNodes(UA_Server* server, int items, int folders, BareValues values)
{
    const UA_UInt16 ns = UA_Server_addNamespace(server, benchNamespaceUri);
    QByteArray benchName("Bench");
    UA_NodeId bench = UA_NODEID_NULL;
    UA_StatusCode status =
        addFolder(server, ns, UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER), benchName, benchName, &bench);
    // With no folders there is one entry, Bench itself, so every item goes directly under Bench.
    std::vector<UA_NodeId> parents(static_cast<size_t>(folders > 0 ? folders : 1), bench);
    for (int f = 0; f < folders && status == UA_STATUSCODE_GOOD; ++f) {
        // The folder's name is the last part of its path, "/Bench/F007" giving "F007", and its
        // identifier is "Bench.F007".
        QByteArray name = benchFolderPath(f).section(QLatin1Char('/'), -1).toUtf8();
        QByteArray idText = "Bench." + name;
        parents[static_cast<size_t>(f)] = UA_NODEID_NULL;
        status = addFolder(server, ns, bench, name, idText, &parents[static_cast<size_t>(f)]);
    }
    // Items are numbered from 1 and dealt over the parents in turn: with three folders, items 1 to
    // 4 go to F000, F001, F002 and F000 again, as plantItem assigns them; the first failure stops
    // all further adding and is returned.
    for (int i = 1; i <= items && status == UA_STATUSCODE_GOOD; ++i)
        status = addVariable(server, ns, parents[static_cast<size_t>((i - 1) % static_cast<int>(parents.size()))], i,
                             values);
    for (UA_NodeId& parent : parents)
        UA_NodeId_clear(&parent);
    UA_NodeId_clear(&bench);
    return status;
}
