// Host text <-> node scalar, one row per case of the conversion table.
#include "address_space/ValueConversion.h"
#include "server/OPC_UAWorker.h"
#include "server/UaConversions.h"
#include "server/UaHolder.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Record = OPC_UAWorker::CallbackStruct;
using SharedVariant = std::shared_ptr<UaVariant>;

// Builds a heap variant that holds a deep copy of value, typed by the given UA_TYPES index, so the
// caller's value may go out of scope afterwards. A failed copy is recorded as a test failure, but
// the variant is still returned.
template <typename T>
SharedVariant scalar(T value, unsigned typeIndex)
{
    auto variant = std::make_shared<UaVariant>();
    EXPECT_EQ(UA_Variant_setScalarCopy(variant->get(), &value, &UA_TYPES[typeIndex]), UA_STATUSCODE_GOOD);
    return variant;
}

// Builds a String variant from Qt text. scalar copies the encoded text again into the variant, so
// the result does not depend on the local holder.
SharedVariant string(const QString& text)
{
    UaString value(toUaStringCopy(text));
    return scalar(*value, UA_TYPES_STRING);
}

// Builds a byte-exact String variant for inputs a plain literal would cut short, such as an
// embedded zero: the length comes from the std::string, not from a terminator.
SharedVariant string(const std::string& bytes)
{
    // The UA_String only borrows the bytes of the argument. The copy made in scalar is what the
    // variant keeps, so the borrow needs to last only for this call.
    UA_String value{bytes.size(), reinterpret_cast<UA_Byte*>(const_cast<char*>(bytes.data()))};
    return scalar(value, UA_TYPES_STRING);
}

// Renders a variant for failure messages through the stack's printer. A print failure yields a
// marker text instead of aborting the test.
std::string printed(const UA_Variant& variant)
{
    UaString out;
    if (UA_print(&variant, &UA_TYPES[UA_TYPES_VARIANT], out.get()) != UA_STATUSCODE_GOOD)
        return "<unprintable>";
    return std::string(reinterpret_cast<const char*>(out->data), out->length);
}

// Only the data type index is set and every other member keeps its default, so lastError starts
// empty and any text found there afterwards came from the call under test.
Record recordOfType(unsigned short dataTypeIndex)
{
    Record record;
    record.dataTypeIndex = dataTypeIndex;
    return record;
}

// Collects what Qt's warning channel receives while it lives.
class WarningCapture {
public:
    // Clearing the shared list before installing means a capture reports only warnings raised
    // during its own lifetime. The previous handler is kept for the destructor.
    WarningCapture()
    {
        captured().clear();
        previous_ = qInstallMessageHandler(&WarningCapture::handle);
    }
    // Restores whatever handler was installed before, which lets captures follow one another.
    ~WarningCapture() { qInstallMessageHandler(previous_); }
    QStringList warnings() const { return captured(); }

private:
    // A Qt message handler is a plain function pointer with no room for state, hence one
    // function-local static list shared by every capture.
    static QStringList& captured()
    {
        static QStringList lines;
        return lines;
    }
    // Only QtWarningMsg is kept and other levels are dropped. Nothing is forwarded to the previous
    // handler while the capture is installed.
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg)
            captured().append(text);
    }
    QtMessageHandler previous_;
};

// One row of the text-to-variant table. dataTypeIndex is a position in the stack's type table,
// written as a plain number in the rows: 0 is Boolean and 14 is ByteString, matching the UA_TYPES
// constant each expected value is built with.
struct TextToVariantCase {
    const char* label;
    unsigned short dataTypeIndex;
    QString text;
    SharedVariant expected;  // null when the text must be refused with status
    // Stays Good for rows that expect a value. A refused row must name the status that both
    // conversion paths return.
    UA_StatusCode status = UA_STATUSCODE_GOOD;
};

// Spells a refusal in the table: a null expected variant is what sends the loop into its refusal
// checks.
SharedVariant refused()
{
    return nullptr;
}

// The rows pin down the parsing rules. Any non-zero integer is a true Boolean. A non-integral
// number such as 12.5 is out of range for an integer type, not a mismatch, while an integral
// exponent form such as 1e3 is accepted as 1000. Only a point is a decimal separator. Int64 keeps
// 9007199254740993 exactly. DateTime reads seven fractional digits, so ".0001234" adds 1234 ticks
// to the whole millisecond.
TEST(ValueConversion, TextToVariantReadsWhatFitsAndRefusesTheRest)
{
    const UA_StatusCode range = UA_STATUSCODE_BADOUTOFRANGE;
    const UA_StatusCode mismatch = UA_STATUSCODE_BADTYPEMISMATCH;
    // Two raw bytes whose base64 text is the "AQI=" of the ByteString row.
    const UA_ByteString bytes = UA_STRING_STATIC("\x01\x02");
    const std::vector<TextToVariantCase> cases = {
        {"Boolean 1", 0, "1", scalar<UA_Boolean>(true, UA_TYPES_BOOLEAN)},
        {"Boolean 2", 0, "2", scalar<UA_Boolean>(true, UA_TYPES_BOOLEAN)},
        {"Boolean -1", 0, "-1", scalar<UA_Boolean>(true, UA_TYPES_BOOLEAN)},
        {"Boolean 0", 0, "0", scalar<UA_Boolean>(false, UA_TYPES_BOOLEAN)},
        {"Boolean true", 0, "true", scalar<UA_Boolean>(true, UA_TYPES_BOOLEAN)},
        {"Boolean TRUE", 0, "TRUE", scalar<UA_Boolean>(true, UA_TYPES_BOOLEAN)},
        {"Boolean False", 0, "False", scalar<UA_Boolean>(false, UA_TYPES_BOOLEAN)},
        {"Boolean empty", 0, "", refused(), mismatch},
        {"Boolean abc", 0, "abc", refused(), mismatch},
        {"SByte -128", 1, "-128", scalar<UA_SByte>(-128, UA_TYPES_SBYTE)},
        {"SByte 200", 1, "200", refused(), range},
        {"Byte 300", 2, "300", refused(), range},
        {"Byte not a number", 2, "x1", refused(), mismatch},
        {"Int16 70000", 3, "70000", refused(), range},
        {"Int16 -32768", 3, "-32768", scalar<UA_Int16>(-32768, UA_TYPES_INT16)},
        {"UInt16 -1", 4, "-1", refused(), range},
        {"UInt16 65535", 4, "65535", scalar<UA_UInt16>(65535, UA_TYPES_UINT16)},
        {"Int32 min", 5, "-2147483648", scalar<UA_Int32>(std::numeric_limits<UA_Int32>::min(), UA_TYPES_INT32)},
        {"Int32 3000000000", 5, "3000000000", refused(), range},
        {"Int32 blanks around", 5, " 12 ", scalar<UA_Int32>(12, UA_TYPES_INT32)},
        {"Int32 12.5", 5, "12.5", refused(), range},
        {"Int32 1e3 is an integral number", 5, "1e3", scalar<UA_Int32>(1000, UA_TYPES_INT32)},
        {"Int32 empty", 5, "", refused(), mismatch},
        {"UInt32 max", 6, "4294967295", scalar<UA_UInt32>(4294967295u, UA_TYPES_UINT32)},
        {"UInt32 negative", 6, "-1", refused(), range},
        {"Int64 beyond 32 bits", 7, "5000000000", scalar<UA_Int64>(5000000000LL, UA_TYPES_INT64)},
        {"Int64 exact beyond doubles", 7, "9007199254740993", scalar<UA_Int64>(9007199254740993LL, UA_TYPES_INT64)},
        {"UInt64 max", 8, "18446744073709551615",
         scalar<UA_UInt64>(std::numeric_limits<UA_UInt64>::max(), UA_TYPES_UINT64)},
        {"UInt64 negative", 8, "-1", refused(), range},
        {"Float", 9, "21.5", scalar<UA_Float>(21.5f, UA_TYPES_FLOAT)},
        {"Float beyond its range", 9, "1e39", refused(), range},
        {"Float C locale", 9, "0,5", refused(), mismatch},
        {"Double", 10, "1234.56789", scalar<UA_Double>(1234.56789, UA_TYPES_DOUBLE)},
        {"Double exponent", 10, "-1e-3", scalar<UA_Double>(-0.001, UA_TYPES_DOUBLE)},
        {"Double tiny", 10, "1e-300", scalar<UA_Double>(1e-300, UA_TYPES_DOUBLE)},
        {"Double overflow", 10, "1e999", refused(), range},
        {"Double infinity", 10, "-inf", scalar<UA_Double>(-std::numeric_limits<double>::infinity(), UA_TYPES_DOUBLE)},
        {"Double not a number", 10, "abc", refused(), mismatch},
        {"String non-ASCII", 11, QString::fromUtf8("Grüße 温度 °C"), string(QString::fromUtf8("Grüße 温度 °C"))},
        {"String empty", 11, "", string(std::string())},
        {"String keeps a zero inside", 11, QString::fromUtf8("ab\0cd", 5), string(std::string("ab\0cd", 5))},
        {"DateTime ISO UTC", 12, "2023-11-14T22:13:20.000Z",
         scalar<UA_DateTime>(uaDateTimeFromUnixMs(1700000000000LL), UA_TYPES_DATETIME)},
        {"DateTime ticks", 12, "2023-11-14T22:13:20.0001234Z",
         scalar<UA_DateTime>(uaDateTimeFromUnixMs(1700000000000LL) + 1234, UA_TYPES_DATETIME)},
        {"DateTime not a time", 12, "yesterday", refused(), mismatch},
        {"Guid", 13, "00000001-0002-0003-0405-060708090a0b",
         scalar(UA_Guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, UA_TYPES_GUID)},
        {"Guid not a guid", 13, "1-2-3", refused(), mismatch},
        {"ByteString base64", 14, "AQI=", scalar(bytes, UA_TYPES_BYTESTRING)},
        {"ByteString not base64", 14, "*!", refused(), mismatch},
    };
    // Each row goes through both the worker's conversion and scalarFromText directly, so the two
    // paths must agree: the direct call's status is compared, and the worker's variant and
    // lastError are checked.
    for (const TextToVariantCase& c : cases) {
        Record record = recordOfType(c.dataTypeIndex);
        // convertToVariant takes the record by reference and writes its lastError, which the
        // checks below read.
        UaVariant actual(OPC_UAWorker::convertToVariant(record, c.text));
        UaVariant direct;
        EXPECT_EQ(scalarFromText(c.dataTypeIndex, c.text, direct.get()), c.status) << c.label;
        // A refusal must leave the variant empty. It must also put into lastError exactly the
        // conversionFailure text for this type, input and status, with the input text inside it.
        if (!c.expected) {
            EXPECT_TRUE(UA_Variant_isEmpty(actual.get())) << c.label << ": got " << printed(*actual);
            EXPECT_EQ(record.lastError, conversionFailure(c.dataTypeIndex, c.text, c.status)) << c.label;
            EXPECT_TRUE(record.lastError.contains(c.text)) << c.label;
            continue;
        }
        // An accepted text must give a scalar equal to the expected one under the stack's deep
        // comparison, and it must leave lastError empty.
        EXPECT_TRUE(UA_Variant_isScalar(actual.get())) << c.label;
        EXPECT_TRUE(UA_equal(actual.get(), c.expected->get(), &UA_TYPES[UA_TYPES_VARIANT]))
            << c.label << ": got " << printed(*actual) << ", want " << printed(**c.expected);
        EXPECT_TRUE(record.lastError.isEmpty()) << c.label;
    }
}

// Fixes the two message shapes: an out-of-range value names the text and the type, and a mismatch
// reads "is not a" followed by the type name.
TEST(ValueConversion, FailuresNameTheTextAndTheType)
{
    EXPECT_EQ(conversionFailure(UA_TYPES_BYTE, "300", UA_STATUSCODE_BADOUTOFRANGE),
              "Value \"300\" is out of range for Byte");
    EXPECT_EQ(conversionFailure(UA_TYPES_INT32, "abc", UA_STATUSCODE_BADTYPEMISMATCH), "Value \"abc\" is not a Int32");
}

// One row of the variant-to-text table: the variant a client writes and the text the host must
// receive.
struct VariantToTextCase {
    const char* label;
    unsigned short dataTypeIndex;
    SharedVariant written;
    QString expected;
};

// For Float and Double, the expected texts show four decimals where four decimals give the value
// back (1.5, 21.5, 0.1f, 1e15) and the shorter exact form otherwise (1e-05, 1.23456789), so small
// values are never rounded to zero. Booleans become "1" or "0", and infinity and NaN become "inf"
// and "nan".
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
        {"Float 1e-05 is not cut to zero", 9, scalar<UA_Float>(1e-05f, UA_TYPES_FLOAT), "1e-05"},
        {"Float 1.2345678", 9, scalar<UA_Float>(1.2345678f, UA_TYPES_FLOAT), "1.2345678"},
        {"Float NaN", 9, scalar<UA_Float>(std::numeric_limits<float>::quiet_NaN(), UA_TYPES_FLOAT), "nan"},
        {"Float 0.1", 9, scalar<UA_Float>(0.1f, UA_TYPES_FLOAT), "0.1000"},
        {"Float negative", 9, scalar<UA_Float>(-2.25f, UA_TYPES_FLOAT), "-2.2500"},
        {"Double four places where exact", 10, scalar<UA_Double>(1.5, UA_TYPES_DOUBLE), "1.5000"},
        {"Double 1234.56789 exactly", 10, scalar<UA_Double>(1234.56789, UA_TYPES_DOUBLE), "1234.56789"},
        {"Double 1e-05", 10, scalar<UA_Double>(1e-05, UA_TYPES_DOUBLE), "1e-05"},
        {"Double 1.23456789", 10, scalar<UA_Double>(1.23456789, UA_TYPES_DOUBLE), "1.23456789"},
        {"Double -2.5e-07", 10, scalar<UA_Double>(-2.5e-07, UA_TYPES_DOUBLE), "-2.5e-07"},
        {"Double 1e-300", 10, scalar<UA_Double>(1e-300, UA_TYPES_DOUBLE), "1e-300"},
        {"Double infinity", 10, scalar<UA_Double>(std::numeric_limits<double>::infinity(), UA_TYPES_DOUBLE), "inf"},
        {"Double large", 10, scalar<UA_Double>(1e15, UA_TYPES_DOUBLE), "1000000000000000.0000"},
        {"String non-ASCII", 11, string(QString::fromUtf8("Grüße 温度 °C")), QString::fromUtf8("Grüße 温度 °C")},
        {"String with its length, zero inside", 11, string(std::string("ab\0cd", 5)), QString::fromUtf8("ab\0cd", 5)},
        {"String empty", 11, string(QString()), ""},
        {"DateTime", 12, scalar<UA_DateTime>(uaDateTimeFromUnixMs(1700000000000LL), UA_TYPES_DATETIME),
         "2023-11-14T22:13:20.000Z"},
        {"Guid", 13, scalar(UA_Guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, UA_TYPES_GUID),
         "00000001-0002-0003-0405-060708090a0b"},
        {"ByteString", 14, scalar(UA_ByteString(UA_STRING_STATIC("\x01\x02")), UA_TYPES_BYTESTRING), "AQI="},
    };
    for (const VariantToTextCase& c : cases) {
        Record record = recordOfType(c.dataTypeIndex);
        // convertValue takes the record by pointer and returns the text. lastError must stay empty
        // for every supported row.
        EXPECT_EQ(OPC_UAWorker::convertValue(&record, **c.written), c.expected) << c.label;
        EXPECT_TRUE(record.lastError.isEmpty()) << c.label;
    }
}

// A type index with no text form, a variant to write under it, and the error each direction must
// report.
struct UnsupportedCase {
    unsigned short dataTypeIndex;
    SharedVariant written;
    QString errorOfWrite;  // names the written variant's type
    QString errorOfPut;    // names the index
};

// Writing names the written variant's own type, while putting a text names only the index number.
// The second row writes an Int32 under index 60000, so those two names differ.
TEST(ValueConversion, TypesWithoutATextFormAreReportedInBothDirections)
{
    const std::vector<UnsupportedCase> cases = {
        {UA_TYPES_NODEID, scalar(UA_NODEID_NUMERIC(0, 85), UA_TYPES_NODEID), "Unsupported node data type (NodeId)",
         "Unsupported node data type (" + QString::number(UA_TYPES_NODEID) + ")"},
        // Beyond the stack's type table: must not be looked up there.
        {60000, scalar<UA_Int32>(5, UA_TYPES_INT32), "Unsupported node data type (Int32)",
         "Unsupported node data type (60000)"},
    };
    for (const UnsupportedCase& c : cases) {
        const std::string label = "type index " + std::to_string(c.dataTypeIndex);
        // hasTextForm must already refuse the index, independent of either conversion.
        EXPECT_FALSE(hasTextForm(c.dataTypeIndex)) << label;
        Record writeRecord = recordOfType(c.dataTypeIndex);
        // An unsupported type yields a null QString together with the error, not a text.
        EXPECT_EQ(OPC_UAWorker::convertValue(&writeRecord, **c.written), QString()) << label;
        EXPECT_EQ(writeRecord.lastError, c.errorOfWrite) << label;

        Record putRecord = recordOfType(c.dataTypeIndex);
        // The capture starts after the write conversion, so only warnings from putting "1" are
        // counted.
        WarningCapture capture;
        UaVariant put(OPC_UAWorker::convertToVariant(putRecord, "1"));
        EXPECT_TRUE(UA_Variant_isEmpty(put.get())) << label;
        EXPECT_EQ(putRecord.lastError, c.errorOfPut) << label;
        const QStringList warnings = capture.warnings();
        // If the count differs, ASSERT ends the test there, so the two at() calls below never read
        // past the list.
        ASSERT_EQ(warnings.size(), 2) << label;
        const QString index = QString::number(c.dataTypeIndex);
        // The warnings must come in this order: first the unsupported index, then the failed
        // scalar set, which carries the stack's error code and the same index.
        EXPECT_TRUE(warnings.at(0).contains("Unsupported data type: " + index)) << warnings.at(0).toStdString();
        EXPECT_TRUE(
            warnings.at(1).contains("[opc_ua_server] Failed to set scalar value during write. Error code: "
                                    "2151677952 Data type: " +
                                    index))
            << warnings.at(1).toStdString();
    }
}

// Every text the writer gives reads back to the value written.
TEST(ValueConversion, FloatingTextsReadBackExactly)
{
    // These values are chosen for digits a short format would lose: tiny and huge magnitudes, the
    // smallest subnormal, the largest finite double, and many significant digits.
    const std::vector<double> doubles = {
        0.1, 1e-05, 1.23456789, -2.5e-07, 1e-300, 1e300, 123456.789012345, 5e-324, std::numeric_limits<double>::max(),
        -0.0};
    for (double value : doubles) {
        // textFromScalar's result is dereferenced without a check because Double is a supported
        // type.
        const QString text = *textFromScalar(UA_TYPES_DOUBLE, &value);
        UaVariant back;
        ASSERT_EQ(scalarFromText(UA_TYPES_DOUBLE, text, back.get()), UA_STATUSCODE_GOOD) << text.toStdString();
        // The comparison is exact, with no tolerance: the text must carry every bit of the value.
        EXPECT_EQ(*static_cast<double*>(back->data), value) << text.toStdString();
    }
    // The floats include the largest finite float, the smallest normal one, and a fraction with no
    // short decimal form.
    const std::vector<float> floats = {0.1f, 1e-05f, 3.4028235e38f, 1.17549435e-38f, 7.0f / 3.0f};
    for (float value : floats) {
        const QString text = *textFromScalar(UA_TYPES_FLOAT, &value);
        UaVariant back;
        ASSERT_EQ(scalarFromText(UA_TYPES_FLOAT, text, back.get()), UA_STATUSCODE_GOOD) << text.toStdString();
        EXPECT_EQ(*static_cast<float*>(back->data), value) << text.toStdString();
    }
    double nan = std::numeric_limits<double>::quiet_NaN();
    UaVariant back;
    // NaN never equals itself, so its round trip is checked with isnan instead of EXPECT_EQ.
    ASSERT_EQ(scalarFromText(UA_TYPES_DOUBLE, *textFromScalar(UA_TYPES_DOUBLE, &nan), back.get()), UA_STATUSCODE_GOOD);
    EXPECT_TRUE(std::isnan(*static_cast<double*>(back->data)));
}

// Conversion from Unix milliseconds must clamp to the Int64 limits instead of wrapping when the
// ticks would not fit. Zero maps to the fixed offset between the Unix epoch and the stack's own
// epoch, counted in 100-nanosecond ticks.
TEST(ValueConversion, FarOffTimesSaturateInsteadOfOverflowing)
{
    EXPECT_EQ(uaDateTimeFromUnixMs(std::numeric_limits<long long>::max()), UA_INT64_MAX);
    EXPECT_EQ(uaDateTimeFromUnixMs(std::numeric_limits<long long>::min()), UA_INT64_MIN);
    EXPECT_EQ(uaDateTimeFromUnixMs(0), 116444736000000000LL);
}

TEST(ValueConversion, SupportedTypesWriteNoWarning)
{
    WarningCapture capture;
    // The loop relies on indices 0 through String being supported types, each with a valid reading
    // of "1": true, the number one, or a one-character string.
    for (unsigned short index = 0; index <= UA_TYPES_STRING; ++index) {  // every one has a text for "1"
        Record record = recordOfType(index);
        UaVariant put(OPC_UAWorker::convertToVariant(record, "1"));
        // The variant's type pointer must be exactly this table entry, so a wrong type holding an
        // equal value still fails.
        EXPECT_EQ(put->type, &UA_TYPES[index]);
    }
    // Checked once after all puts: none of them may have raised a warning.
    EXPECT_TRUE(capture.warnings().isEmpty());
}

}  // namespace
