// Host text <-> node scalar, one row per case of the conversion table.
#include "server/OPC_UAWorker.h"
#include "server/UaConversions.h"
#include "server/UaHolder.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Record = OPC_UAWorker::CallbackStruct;
using SharedVariant = std::shared_ptr<UaVariant>;

template <typename T>
SharedVariant scalar(T value, unsigned typeIndex)
{
    auto variant = std::make_shared<UaVariant>();
    EXPECT_EQ(UA_Variant_setScalarCopy(variant->get(), &value, &UA_TYPES[typeIndex]), UA_STATUSCODE_GOOD);
    return variant;
}

SharedVariant string(const QString& text)
{
    UaString value(toUaStringCopy(text));
    return scalar(*value, UA_TYPES_STRING);
}

SharedVariant string(const std::string& bytes)
{
    UA_String value{bytes.size(), reinterpret_cast<UA_Byte*>(const_cast<char*>(bytes.data()))};
    return scalar(value, UA_TYPES_STRING);
}

std::string printed(const UA_Variant& variant)
{
    UaString out;
    if (UA_print(&variant, &UA_TYPES[UA_TYPES_VARIANT], out.get()) != UA_STATUSCODE_GOOD)
        return "<unprintable>";
    return std::string(reinterpret_cast<const char*>(out->data), out->length);
}

Record recordOfType(unsigned short dataTypeIndex)
{
    Record record;
    record.dataTypeIndex = dataTypeIndex;
    return record;
}

// Collects what Qt's warning channel receives while it lives.
class WarningCapture {
public:
    WarningCapture()
    {
        captured().clear();
        previous_ = qInstallMessageHandler(&WarningCapture::handle);
    }
    ~WarningCapture() { qInstallMessageHandler(previous_); }
    QStringList warnings() const { return captured(); }

private:
    static QStringList& captured()
    {
        static QStringList lines;
        return lines;
    }
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg)
            captured().append(text);
    }
    QtMessageHandler previous_;
};

struct TextToVariantCase {
    const char* label;
    unsigned short dataTypeIndex;
    QString text;
    SharedVariant expected;
};

TEST(ValueConversion, TextToVariantFollowsTheTable)
{
    const std::vector<TextToVariantCase> cases = {
        {"Boolean 1", 0, "1", scalar<UA_Boolean>(true, UA_TYPES_BOOLEAN)},
        {"Boolean 2", 0, "2", scalar<UA_Boolean>(true, UA_TYPES_BOOLEAN)},
        {"Boolean -1", 0, "-1", scalar<UA_Boolean>(true, UA_TYPES_BOOLEAN)},
        {"Boolean 0", 0, "0", scalar<UA_Boolean>(false, UA_TYPES_BOOLEAN)},
        {"Boolean empty", 0, "", scalar<UA_Boolean>(false, UA_TYPES_BOOLEAN)},
        {"Boolean abc", 0, "abc", scalar<UA_Boolean>(false, UA_TYPES_BOOLEAN)},
        {"Boolean true", 0, "true", scalar<UA_Boolean>(false, UA_TYPES_BOOLEAN)},
        {"SByte 200 wraps", 1, "200", scalar<UA_SByte>(-56, UA_TYPES_SBYTE)},
        {"SByte -128", 1, "-128", scalar<UA_SByte>(-128, UA_TYPES_SBYTE)},
        {"Byte 300 wraps", 2, "300", scalar<UA_Byte>(44, UA_TYPES_BYTE)},
        {"Byte not a number", 2, "x1", scalar<UA_Byte>(0, UA_TYPES_BYTE)},
        {"Int16 70000 wraps", 3, "70000", scalar<UA_Int16>(4464, UA_TYPES_INT16)},
        {"Int16 -32768", 3, "-32768", scalar<UA_Int16>(-32768, UA_TYPES_INT16)},
        {"UInt16 -1 is no unsigned number", 4, "-1", scalar<UA_UInt16>(0, UA_TYPES_UINT16)},
        {"UInt16 65537 wraps", 4, "65537", scalar<UA_UInt16>(1, UA_TYPES_UINT16)},
        {"Int32 min", 5, "-2147483648", scalar<UA_Int32>(std::numeric_limits<UA_Int32>::min(), UA_TYPES_INT32)},
        {"Int32 beyond range", 5, "2147483648", scalar<UA_Int32>(0, UA_TYPES_INT32)},
        {"Int32 blanks around", 5, " 12 ", scalar<UA_Int32>(12, UA_TYPES_INT32)},
        {"Int32 decimal text", 5, "1.5", scalar<UA_Int32>(0, UA_TYPES_INT32)},
        {"UInt32 max", 6, "4294967295", scalar<UA_UInt32>(4294967295u, UA_TYPES_UINT32)},
        {"UInt32 negative", 6, "-1", scalar<UA_UInt32>(0, UA_TYPES_UINT32)},
        {"Int64 beyond 32 bits", 7, "5000000000", scalar<UA_Int64>(5000000000LL, UA_TYPES_INT64)},
        {"Int64 negative", 7, "-5000000000", scalar<UA_Int64>(-5000000000LL, UA_TYPES_INT64)},
        {"UInt64 max", 8, "18446744073709551615",
         scalar<UA_UInt64>(std::numeric_limits<UA_UInt64>::max(), UA_TYPES_UINT64)},
        {"UInt64 negative", 8, "-1", scalar<UA_UInt64>(0, UA_TYPES_UINT64)},
        {"Float", 9, "21.5", scalar<UA_Float>(21.5f, UA_TYPES_FLOAT)},
        {"Float C locale", 9, "0,5", scalar<UA_Float>(0.0f, UA_TYPES_FLOAT)},
        {"Double", 10, "1234.56789", scalar<UA_Double>(1234.56789, UA_TYPES_DOUBLE)},
        {"Double exponent", 10, "-1e-3", scalar<UA_Double>(-0.001, UA_TYPES_DOUBLE)},
        {"Double not a number", 10, "abc", scalar<UA_Double>(0.0, UA_TYPES_DOUBLE)},
        {"String non-ASCII", 11, QString::fromUtf8("Grüße 温度 °C"), string(QString::fromUtf8("Grüße 温度 °C"))},
        {"String empty", 11, "", string(std::string())},
        {"String ends at a zero", 11, QString::fromUtf8("ab\0cd", 5), string(std::string("ab"))},
    };
    for (const TextToVariantCase& c : cases) {
        Record record = recordOfType(c.dataTypeIndex);
        UaVariant actual(OPC_UAWorker::convertToVariant(record, c.text));
        EXPECT_TRUE(UA_Variant_isScalar(actual.get())) << c.label;
        EXPECT_TRUE(UA_equal(actual.get(), c.expected->get(), &UA_TYPES[UA_TYPES_VARIANT]))
            << c.label << ": got " << printed(*actual) << ", want " << printed(**c.expected);
        EXPECT_TRUE(record.lastError.isEmpty()) << c.label;
    }
}

struct VariantToTextCase {
    const char* label;
    unsigned short dataTypeIndex;
    SharedVariant written;
    QString expected;
};

TEST(ValueConversion, VariantToTextFollowsTheTable)
{
    const std::vector<VariantToTextCase> cases = {
        {"Boolean true", 0, scalar<UA_Boolean>(true, UA_TYPES_BOOLEAN), "1"},
        {"Boolean false", 0, scalar<UA_Boolean>(false, UA_TYPES_BOOLEAN), "0"},
        {"SByte", 1, scalar<UA_SByte>(-56, UA_TYPES_SBYTE), "-56"},
        {"Byte", 2, scalar<UA_Byte>(255, UA_TYPES_BYTE), "255"},
        {"Int16", 3, scalar<UA_Int16>(-32768, UA_TYPES_INT16), "-32768"},
        {"UInt16", 4, scalar<UA_UInt16>(65535, UA_TYPES_UINT16), "65535"},
        {"Int32", 5, scalar<UA_Int32>(std::numeric_limits<UA_Int32>::min(), UA_TYPES_INT32), "-2147483648"},
        {"UInt32", 6, scalar<UA_UInt32>(4294967295u, UA_TYPES_UINT32), "4294967295"},
        {"Int64 beyond 32 bits", 7, scalar<UA_Int64>(-5000000000LL, UA_TYPES_INT64), "-5000000000"},
        {"UInt64 max", 8, scalar<UA_UInt64>(std::numeric_limits<UA_UInt64>::max(), UA_TYPES_UINT64),
         "18446744073709551615"},
        {"Float 21.5", 9, scalar<UA_Float>(21.5f, UA_TYPES_FLOAT), "21.5000"},
        {"Float 0.1", 9, scalar<UA_Float>(0.1f, UA_TYPES_FLOAT), "0.1000"},
        {"Float negative", 9, scalar<UA_Float>(-2.25f, UA_TYPES_FLOAT), "-2.2500"},
        {"Double rounds to four places", 10, scalar<UA_Double>(1234.56789, UA_TYPES_DOUBLE), "1234.5679"},
        {"Double large", 10, scalar<UA_Double>(1e15, UA_TYPES_DOUBLE), "1000000000000000.0000"},
        {"String non-ASCII", 11, string(QString::fromUtf8("Grüße 温度 °C")), QString::fromUtf8("Grüße 温度 °C")},
        {"String with its length, zero inside", 11, string(std::string("ab\0cd", 5)), QString::fromUtf8("ab\0cd", 5)},
        {"String empty", 11, string(QString()), ""},
    };
    for (const VariantToTextCase& c : cases) {
        Record record = recordOfType(c.dataTypeIndex);
        EXPECT_EQ(OPC_UAWorker::convertValue(&record, **c.written), c.expected) << c.label;
        EXPECT_TRUE(record.lastError.isEmpty()) << c.label;
    }
}

struct UnsupportedCase {
    unsigned short dataTypeIndex;
    SharedVariant written;
    QString errorOfWrite;  // names the written variant's type
    QString errorOfPut;    // names the index
};

TEST(ValueConversion, UnsupportedTypesAreReportedInBothDirections)
{
    const UA_ByteString bytes = UA_STRING_STATIC("\x01\x02");
    const std::vector<UnsupportedCase> cases = {
        {UA_TYPES_BYTESTRING, scalar(bytes, UA_TYPES_BYTESTRING), "Unsupported node data type (ByteString)",
         "Unsupported node data type (14)"},
        {UA_TYPES_DATETIME, scalar<UA_DateTime>(uaDateTimeFromUnixMs(1700000000000LL), UA_TYPES_DATETIME),
         "Unsupported node data type (DateTime)", "Unsupported node data type (12)"},
        {UA_TYPES_GUID, scalar(UA_Guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, UA_TYPES_GUID),
         "Unsupported node data type (Guid)", "Unsupported node data type (13)"},
        // Beyond the stack's type table: must not be looked up there.
        {60000, scalar<UA_Int32>(5, UA_TYPES_INT32), "Unsupported node data type (Int32)",
         "Unsupported node data type (60000)"},
    };
    for (const UnsupportedCase& c : cases) {
        const std::string label = "type index " + std::to_string(c.dataTypeIndex);
        Record writeRecord = recordOfType(c.dataTypeIndex);
        EXPECT_EQ(OPC_UAWorker::convertValue(&writeRecord, **c.written), QString()) << label;
        EXPECT_EQ(writeRecord.lastError, c.errorOfWrite) << label;

        Record putRecord = recordOfType(c.dataTypeIndex);
        WarningCapture capture;
        UaVariant put(OPC_UAWorker::convertToVariant(putRecord, "1"));
        EXPECT_TRUE(UA_Variant_isEmpty(put.get())) << label;
        EXPECT_EQ(putRecord.lastError, c.errorOfPut) << label;
        const QStringList warnings = capture.warnings();
        ASSERT_EQ(warnings.size(), 2) << label;
        const QString index = QString::number(c.dataTypeIndex);
        EXPECT_TRUE(warnings.at(0).contains("Unsupported data type: " + index)) << warnings.at(0).toStdString();
        EXPECT_TRUE(
            warnings.at(1).contains("[opc_ua_server] Failed to set scalar value during write. Error code: "
                                    "2151677952 Data type: " +
                                    index))
            << warnings.at(1).toStdString();
    }
}

TEST(ValueConversion, SupportedTypesWriteNoWarning)
{
    WarningCapture capture;
    for (unsigned short index = 0; index <= UA_TYPES_STRING; ++index) {
        Record record = recordOfType(index);
        UaVariant put(OPC_UAWorker::convertToVariant(record, "1"));
        EXPECT_EQ(put->type, &UA_TYPES[index]);
    }
    EXPECT_TRUE(capture.warnings().isEmpty());
}

}  // namespace
