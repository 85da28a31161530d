// A node's remembered conversion: reusing it must give exactly what a fresh
// conversion gives, whatever order texts and types arrive in.
#include "address_space/ValueConversion.h"
#include "server/UaHolder.h"
#include "values/ConvertedText.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Step {
    unsigned short type;
    const char* text;
};

// Converts fresh and through the remembered conversion; both must agree in
// status and value, through convert() and check() alike.
void expectSameAsFresh(ConvertedText& remembered, const Step& step)
{
    const QString text = QString::fromUtf8(step.text);
    UaVariant fresh;
    const UA_StatusCode freshStatus = scalarFromText(step.type, text, fresh.get());
    UaVariant reused;
    const UA_StatusCode reusedStatus = remembered.convert(step.type, text, reused.get());
    SCOPED_TRACE(std::string("type ") + std::to_string(step.type) + " text \"" + step.text + "\"");
    ASSERT_EQ(reusedStatus, freshStatus);
    EXPECT_EQ(remembered.check(step.type, text), freshStatus);
    if (freshStatus != UA_STATUSCODE_GOOD) {
        EXPECT_TRUE(UA_Variant_isEmpty(reused.get()));
        return;
    }
    ASSERT_TRUE(UA_Variant_isScalar(reused.get()));
    EXPECT_EQ(reused->type, fresh->type);
    EXPECT_EQ(UA_order(reused->data, fresh->data, fresh->type), UA_ORDER_EQ);
    EXPECT_NE(reused->data, fresh->data);
}

TEST(ConvertedText, AgreesWithAFreshConversionOverChangingTextsAndTypes)
{
    const std::vector<Step> steps = {
        {UA_TYPES_DOUBLE, "1.5"},      {UA_TYPES_DOUBLE, "1.5"},       {UA_TYPES_DOUBLE, "abc"},
        {UA_TYPES_DOUBLE, "abc"},      {UA_TYPES_DOUBLE, "2.25"},      {UA_TYPES_DOUBLE, ""},
        {UA_TYPES_INT16, "40000"},     {UA_TYPES_INT16, "40000"},      {UA_TYPES_INT16, "-7"},
        {UA_TYPES_INT32, "-7"},        {UA_TYPES_BOOLEAN, "true"},     {UA_TYPES_BOOLEAN, "true"},
        {UA_TYPES_STRING, "text"},     {UA_TYPES_STRING, "text"},      {UA_TYPES_STRING, ""},
        {UA_TYPES_GUID, "72962b91-fa75-4ae6-8d28-b404dc7daf63"},
        {UA_TYPES_GUID, "72962b91-fa75-4ae6-8d28-b404dc7daf63"},
        {UA_TYPES_DATETIME, "2024-01-01T00:00:00.000Z"}, {UA_TYPES_DATETIME, "2024-01-01T00:00:00.000Z"},
        {UA_TYPES_BYTESTRING, "AAEC"}, {UA_TYPES_BYTESTRING, "AAEC"},  {UA_TYPES_DOUBLE, "1.5"},
        {UA_TYPES_NODEID, "i=85"},     {UA_TYPES_NODEID, "i=85"},
    };
    ConvertedText remembered;
    for (const Step& step : steps)
        expectSameAsFresh(remembered, step);
}

// Each reused value is a copy of its own: the stack frees what a read hands it.
TEST(ConvertedText, EveryReuseHandsOutAValueOfItsOwn)
{
    ConvertedText remembered;
    UaVariant first;
    UaVariant second;
    ASSERT_EQ(remembered.convert(UA_TYPES_DOUBLE, QStringLiteral("3.5"), first.get()), UA_STATUSCODE_GOOD);
    ASSERT_EQ(remembered.convert(UA_TYPES_DOUBLE, QStringLiteral("3.5"), second.get()), UA_STATUSCODE_GOOD);
    EXPECT_NE(first->data, second->data);
    *static_cast<UA_Double*>(first->data) = 0;
    EXPECT_EQ(*static_cast<UA_Double*>(second->data), 3.5);
}

}  // namespace
