// Host text -> node scalar -> host text for every data-type index, including
// indices without a conversion; and raw scalar bytes -> text for every type.
#include "FuzzInput.h"
#include "server/OPC_UAWorker.h"
#include "server/UaHolder.h"

#include <cstdlib>
#include <cstring>

namespace {

// Texts that a conversion produced must read back to the same scalar.
void checkRoundTrip(OPC_UAWorker::CallbackStruct& record, const UA_Variant& first)
{
    const QString text = OPC_UAWorker::convertValue(&record, first);
    UaVariant again(OPC_UAWorker::convertToVariant(record, text));
    if (record.dataTypeIndex >= UA_TYPES_FLOAT)  // fixed-point texts round; strings stop at a zero byte
        return;
    if (UA_order(&first, again.get(), &UA_TYPES[UA_TYPES_VARIANT]) != UA_ORDER_EQ)
        std::abort();
}

void textToVariantAndBack(unsigned short index, const QString& text)
{
    OPC_UAWorker::CallbackStruct record;
    record.dataTypeIndex = index;
    UaVariant variant(OPC_UAWorker::convertToVariant(record, text));
    if (UA_Variant_isEmpty(variant.get()))
        return;
    if (!UA_Variant_hasScalarType(variant.get(), &UA_TYPES[index]))
        std::abort();
    checkRoundTrip(record, *variant.get());
}

// Fixed-size types only: their bytes are any value of the type.
void rawScalarToText(unsigned short index, const uint8_t* data, size_t size)
{
    if (index >= UA_TYPES_STRING || size < UA_TYPES[index].memSize)
        return;
    alignas(8) uint8_t scalar[8] = {};
    std::memcpy(scalar, data, UA_TYPES[index].memSize);
    if (index == UA_TYPES_BOOLEAN)  // the stack's decoder yields 0 or 1 only
        scalar[0] &= 1;
    UaVariant variant;
    if (UA_Variant_setScalarCopy(variant.get(), scalar, &UA_TYPES[index]) != UA_STATUSCODE_GOOD)
        return;
    OPC_UAWorker::CallbackStruct record;
    record.dataTypeIndex = index;
    OPC_UAWorker::convertValue(&record, *variant.get());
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
    // Indices past String and the Auto marker 512 have no conversion and must fail cleanly.
    const uint8_t choice = input.byte();
    const unsigned short index = choice == 0xff ? 512 : static_cast<unsigned short>(choice % 16);
    if (size > 1)
        rawScalarToText(index, data + 1, size - 1);
    textToVariantAndBack(index, input.restAsText());
    return 0;
}
