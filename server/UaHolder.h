// Move-only owner of one stack value: clears it exactly once, on destruction
// or reassignment, unless release() handed the value on.
#pragma once

#include "UaStack.h"

#include <cstddef>
#include <utility>

// TypeIndex selects the UA_TYPES descriptor used for init and clear, so it must describe T.
template <typename T, std::size_t TypeIndex>
class UaHolder {
public:
    UaHolder() { UA_init(&value_, &UA_TYPES[TypeIndex]); }
    // Takes ownership of value.
    explicit UaHolder(T value) : value_(value) {}
    // Clearing an initialised value frees nothing, which is why release re-initialises instead of
    // leaving a copy behind.
    ~UaHolder() { UA_clear(&value_, &UA_TYPES[TypeIndex]); }

    UaHolder(const UaHolder&) = delete;
    UaHolder& operator=(const UaHolder&) = delete;
    // Takes other's value through release. This leaves other initialised, so both destructors do
    // not free the same buffers.
    UaHolder(UaHolder&& other) noexcept : value_(other.release()) {}
    UaHolder& operator=(UaHolder&& other) noexcept
    {
        // Without this guard, a self-move would clear the value and then read it back from itself.
        if (this != &other) {
            UA_clear(&value_, &UA_TYPES[TypeIndex]);
            value_ = other.release();
        }
        return *this;
    }

    // Returns the address of the held value so the stack can fill it in place. The holder still
    // clears whatever it holds at the end.
    T* get() { return &value_; }
    const T* get() const { return &value_; }
    T& operator*() { return value_; }
    const T& operator*() const { return value_; }
    T* operator->() { return &value_; }
    const T* operator->() const { return &value_; }

    // Hands the value on; this holder is left empty.
    T release()
    {
        // This is a shallow copy: out shares heap buffers with value_, so value_ must be
        // re-initialised, not cleared.
        T out = value_;
        UA_init(&value_, &UA_TYPES[TypeIndex]);
        return out;
    }

private:
    T value_;
};

using UaVariant = UaHolder<UA_Variant, UA_TYPES_VARIANT>;
using UaDataValue = UaHolder<UA_DataValue, UA_TYPES_DATAVALUE>;
using UaString = UaHolder<UA_String, UA_TYPES_STRING>;
using UaByteString = UaHolder<UA_ByteString, UA_TYPES_BYTESTRING>;
using UaNodeId = UaHolder<UA_NodeId, UA_TYPES_NODEID>;
using UaLocalizedText = UaHolder<UA_LocalizedText, UA_TYPES_LOCALIZEDTEXT>;
using UaQualifiedName = UaHolder<UA_QualifiedName, UA_TYPES_QUALIFIEDNAME>;
using UaArgument = UaHolder<UA_Argument, UA_TYPES_ARGUMENT>;
using UaBrowsePathResult = UaHolder<UA_BrowsePathResult, UA_TYPES_BROWSEPATHRESULT>;
