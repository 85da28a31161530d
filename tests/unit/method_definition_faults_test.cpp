// A method item whose argument definitions are no JSON array is still
// offered, and the host log says which definition is wrong and what the
// method lost.
#include "address_space_fixture.h"

#include "methods/ArgumentDefinitionFaults.h"

namespace addrspace {
namespace {

TEST(ArgumentDefinitionFault, OnlyEmptyTextsAndArraysPass)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"[]", ""},
        {R"([{"name":"a","type":"Int32"}])", ""},
        {R"({"name":"a","type":"Int32"})", "is not a JSON array of arguments"},
        {"[{\"name\":", "is not valid JSON ("},
        {"BadIn", "is not valid JSON ("},
    };
    for (const auto& c : cases) {
        const QString fault = argumentDefinitionFault(QString::fromUtf8(c.first));
        const QLatin1String expected(c.second);
        EXPECT_TRUE(expected.isEmpty() ? fault.isEmpty() : fault.startsWith(expected)) << c.first << ": "
                                                                                        << fault.toStdString();
    }
    EXPECT_TRUE(argumentDefinitionFault(QString()).isEmpty());
}

class MethodDefinitionFaults : public AddressSpaceTest {};

TEST_F(MethodDefinitionFaults, InvalidDefinitionsAreNamedWithDeviceAndMethod)
{
    start({makeItem(1, QStringLiteral("BadIn"),
                    {{QStringLiteral("node_type"), QStringLiteral("1")},
                     {QStringLiteral("method_inputs"), QStringLiteral("[{\"name\":\"x\",")},
                     {QStringLiteral("method_outputs"), QStringLiteral("{\"name\":\"y\"}")}}),
           makeItem(2, QStringLiteral("Fine"),
                    {{QStringLiteral("node_type"), QStringLiteral("1")},
                     {QStringLiteral("method_inputs"), QStringLiteral("[{\"name\":\"x\",\"type\":\"Int32\"}]")}})});

    const QStringList errors = host.logTexts(FakeHost::LogLevel::Error);
    // QStringList::filter matches substrings, so each expected message must occur exactly once and
    // name both the server device and the method.
    EXPECT_EQ(errors.filter(QStringLiteral("OPC-UA server Device: method_inputs of method \"BadIn\" is not valid JSON"))
                  .size(),
              1)
        << errors.join(QLatin1Char('\n')).toStdString();
    // The object given as method_outputs is valid JSON but has the wrong shape, so it gets the
    // second kind of message.
    EXPECT_EQ(errors.filter(QStringLiteral("OPC-UA server Device: method_outputs of method \"BadIn\" is not a JSON "
                                           "array of arguments; the method is offered without outputs"))
                  .size(),
              1)
        << errors.join(QLatin1Char('\n')).toStdString();
    // The well-formed "Fine" method must not appear in any error message.
    EXPECT_TRUE(errors.filter(QStringLiteral("\"Fine\"")).isEmpty());
    // Even with both definitions faulty, the "BadIn" method node is still created and can be
    // inspected with a good status.
    EXPECT_EQ(inspect(QStringLiteral("BadIn")).status, UA_STATUSCODE_GOOD);
}

}  // namespace
}  // namespace addrspace
