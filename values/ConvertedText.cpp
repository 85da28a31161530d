/*
 * Converts a node's host text to a scalar of one type index and reuses the previous outcome. Both
 * convert and check call remembers first, and on a miss they call scalarFromText and then
 * remember. One instance therefore holds a single type-and-text entry, which either call can fill
 * and the other can reuse.
 */
#include "values/ConvertedText.h"

#include "address_space/ValueConversion.h"
#include "server/UaHolder.h"

#include <cstring>

namespace {
// A pointer-free type's bytes are its whole value, so a memcpy into scalar_ reproduces it; the
// 16-byte limit is the size of scalar_.
bool keepsBits(const UA_DataType& type)
{
    return type.pointerFree && type.memSize <= 16;
}
}  // namespace

UA_StatusCode ConvertedText::convert(unsigned short typeIndex, const QString& text, UA_Variant* out)
{
    if (remembers(typeIndex, text)) {
        if (status_ != UA_STATUSCODE_GOOD)
            return status_;
        // The kept bytes go into a newly allocated value, so out owns its own copy and the cached
        // bytes stay for the next call.
        if (holdsScalar_) {
            const UA_DataType* type = &UA_TYPES[typeIndex];
            void* value = UA_new(type);
            if (!value)
                return UA_STATUSCODE_BADOUTOFMEMORY;
            std::memcpy(value, scalar_, type->memSize);
            UA_Variant_setScalar(out, value, type);
            return UA_STATUSCODE_GOOD;
        }
    }
    const UA_StatusCode status = scalarFromText(typeIndex, text, out);
    remember(typeIndex, text, status, status == UA_STATUSCODE_GOOD ? out->data : nullptr);
    return status;
}

UA_StatusCode ConvertedText::check(unsigned short typeIndex, const QString& text)
{
    if (remembers(typeIndex, text))
        return status_;
    UaVariant converted;
    const UA_StatusCode status = scalarFromText(typeIndex, text, converted.get());
    remember(typeIndex, text, status, status == UA_STATUSCODE_GOOD ? converted->data : nullptr);
    return status;
}

bool ConvertedText::remembers(unsigned short typeIndex, const QString& text) const
{
    return known_ && typeIndex == typeIndex_ && text == text_;
}

void ConvertedText::remember(unsigned short typeIndex, const QString& text, UA_StatusCode status, const void* scalar)
{
    // Running out of memory says nothing about the text.
    known_ = status != UA_STATUSCODE_BADOUTOFMEMORY;
    if (!known_)
        return;
    text_ = text;
    typeIndex_ = typeIndex;
    status_ = status;
    holdsScalar_ = scalar && keepsBits(UA_TYPES[typeIndex]);
    if (holdsScalar_)
        std::memcpy(scalar_, scalar, UA_TYPES[typeIndex].memSize);
}
