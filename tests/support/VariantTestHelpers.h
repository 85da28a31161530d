// Building and printing stack variants in tests.
#pragma once

#include "server/UaConversions.h"
#include "server/UaHolder.h"

#include <gtest/gtest.h>

#include <initializer_list>

template <typename T>
UaVariant arrayOf(std::initializer_list<T> values, int typeIndex)
{
    UaVariant variant;
    EXPECT_EQ(UA_Variant_setArrayCopy(variant.get(), values.begin(), values.size(), &UA_TYPES[typeIndex]),
              UA_STATUSCODE_GOOD);
    return variant;
}

// The stack's own text form of a variant, for failure messages.
inline QString printed(const UA_Variant& variant)
{
    UaString out;
    if (UA_print(&variant, &UA_TYPES[UA_TYPES_VARIANT], out.get()) != UA_STATUSCODE_GOOD)
        return QStringLiteral("<unprintable>");
    return toQString(*out);
}
