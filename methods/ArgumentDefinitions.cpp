/*
 * Turns a method's argument definition text into OPC UA argument records plus three parallel lists
 * of type, name and array flag. Each accepted element appends to all four vectors together, so
 * index i describes the same argument in each. Elements that are not objects, have no name or name
 * an unknown type are skipped; text that is not a JSON array gives no arguments. An empty
 * definition gives no inputs and a single string output named result.
 */
#include "methods/ArgumentDefinitions.h"

#include "server/UaConversions.h"
#include "server/UaHolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

namespace {

struct TypeName {
    const char* name;
    int typeIndex;
};

// The only types a method argument can have.
const TypeName typeNames[] = {
    {"boolean", UA_TYPES_BOOLEAN}, {"bool", UA_TYPES_BOOLEAN},     {"sbyte", UA_TYPES_SBYTE},
    {"byte", UA_TYPES_BYTE},       {"int16", UA_TYPES_INT16},      {"uint16", UA_TYPES_UINT16},
    {"int32", UA_TYPES_INT32},     {"uint32", UA_TYPES_UINT32},    {"int64", UA_TYPES_INT64},
    {"uint64", UA_TYPES_UINT64},   {"float", UA_TYPES_FLOAT},      {"double", UA_TYPES_DOUBLE},
    {"string", UA_TYPES_STRING},   {"datetime", UA_TYPES_DATETIME}, {"guid", UA_TYPES_GUID},
    {"bytestring", UA_TYPES_BYTESTRING},
};

// A linear search for an exact match; callers lower-case the text first, so "Int32" finds int32.
// Unknown names give null.
const UA_DataType* typeByName(const QString& name)
{
    for (const TypeName& entry : typeNames) {
        if (name == QLatin1String(entry.name))
            return &UA_TYPES[entry.typeIndex];
    }
    return nullptr;
}

// Holds references to the caller's vectors, so copying it by value, as prepareArguments does,
// still fills the caller's vectors.
struct Sequences {
    std::vector<UA_Argument>& arguments;
    std::vector<const UA_DataType*>& types;
    std::vector<QString>& names;
    std::vector<bool>& isArray;

    void clear()
    {
        arguments.clear();
        types.clear();
        names.clear();
        isArray.clear();
    }
};

// Fills a record whose three strings the caller then owns; false when memory ran out.
bool buildArgument(const QString& name, const UA_DataType& type, bool array, const char* description,
                   UaArgument& argument)
{
    argument->name = toUaStringCopy(name);
    argument->dataType = type.typeId;
    argument->valueRank = array ? UA_VALUERANK_ONE_DIMENSION : UA_VALUERANK_SCALAR;
    argument->description = UA_LOCALIZEDTEXT_ALLOC("en-US", description);
    // An empty description may legitimately leave the text pointer null, so that case still counts
    // as allocated.
    const bool textAllocated = argument->description.text.data || std::strlen(description) == 0;
    // Any allocation that fails makes the whole record count as failed.
    return argument->name.data && argument->description.locale.data && textAllocated;
}

void append(Sequences& out, const QString& name, const UA_DataType& type, bool array, const char* description = "")
{
    UaArgument argument;
    // On failure nothing is appended to any vector, so all four keep the same length.
    if (!buildArgument(name, type, array, description, argument))
        return;
    // The released record now belongs to the caller's vector.
    out.arguments.push_back(argument.release());
    out.types.push_back(&type);
    out.names.push_back(name);
    out.isArray.push_back(array);
}

void appendElement(Sequences& out, const QJsonValue& element)
{
    if (!element.isObject())
        return;
    const QJsonObject object = element.toObject();
    const QString name = object.value(QLatin1String("name")).toString().trimmed();
    // The name is trimmed, and a name that is blank after trimming drops the element.
    if (name.isEmpty())
        return;
    QString typeText = object.value(QLatin1String("type")).toString().toLower();
    // Example: "Double []" lowers to "double []", ends with [], chops to "double " and trims to
    // "double", giving an array of doubles.
    const bool array = typeText.endsWith(QLatin1String("[]"));
    if (array) {
        typeText.chop(2);
        typeText = typeText.trimmed();
    }
    const UA_DataType* type = typeByName(typeText);
    if (type)
        append(out, name, *type, array);
}

enum class Direction { Input, Output };

void prepareArguments(Direction direction, const QString& definition, Sequences out)
{
    // Each call starts from empty vectors.
    out.clear();
    if (definition.isEmpty()) {
        // Without a definition, an output list still gets one scalar string argument, result.
        if (direction == Direction::Output)
            append(out, QStringLiteral("result"), UA_TYPES[UA_TYPES_STRING], false, "Method execution result");
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(definition.toUtf8());
    // Invalid JSON or a non-array gives empty vectors here; argumentDefinitionFault reports why.
    if (!document.isArray())
        return;
    for (const QJsonValue& element : document.array())
        appendElement(out, element);
}

}  // namespace

void prepareInputArguments(const QString& definition, std::vector<UA_Argument>& arguments,
                           std::vector<const UA_DataType*>& types, std::vector<QString>& names,
                           std::vector<bool>& isArray)
{
    // Wraps the caller's four vectors so that the shared code fills them in place.
    prepareArguments(Direction::Input, definition, {arguments, types, names, isArray});
}

void prepareOutputArguments(const QString& definition, std::vector<UA_Argument>& arguments,
                            std::vector<const UA_DataType*>& types, std::vector<QString>& names,
                            std::vector<bool>& isArray)
{
    prepareArguments(Direction::Output, definition, {arguments, types, names, isArray});
}
