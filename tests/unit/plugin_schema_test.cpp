/*
 * Checks the configuration schema the plug-in reports to the host. init registers the name, the
 * version and four column lists. deviceStructure, itemStructure, fileStructure and dataStructure
 * are each compared column by column, in order, against ExpectedColumn rows. Files the fake host
 * already holds become certificate and key choices of the device columns, chosen by their category
 * setting.
 */
#include "FakeHost.h"
#include "plugin/OpcUAServer.h"

#include <gtest/gtest.h>

namespace {

using Column = DatabaseColumnStructure;
using Level = HostBackend::LogLevel;

// dataType is compared as an int and choices as flattened "label=value" texts, so each row can be
// written inline.
struct ExpectedColumn {
    const char* name;
    int dataType;
    int size;
    QString defaultValue;
    QString description;
    QStringList choices;  // "label=value", in order
};

// Flattening keeps the order of the selection values, so one EXPECT_EQ checks both content and
// order.
QStringList choicesOf(const Column& column)
{
    QStringList out;
    for (const Column::SelectionValue& choice : column.selectionValues)
        out.append(choice.label + QLatin1Char('=') + choice.value);
    return out;
}

void expectColumns(const QList<Column>& actual, const std::vector<ExpectedColumn>& expected)
{
    // Asserting the count first keeps the index loop inside both lists; SCOPED_TRACE names the
    // failing column.
    ASSERT_EQ(actual.size(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const Column& column = actual.at(static_cast<int>(i));
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(column.name, QString::fromUtf8(expected[i].name));
        EXPECT_EQ(static_cast<int>(column.dataType), expected[i].dataType);
        EXPECT_EQ(column.size, expected[i].size);
        EXPECT_EQ(column.defaultValue, expected[i].defaultValue);
        EXPECT_EQ(column.description, expected[i].description);
        EXPECT_EQ(choicesOf(column), expected[i].choices);
    }
}

// Shared by the on/off device columns: label first, then the stored value.
const QStringList onOff = {QStringLiteral("Enabled=1"), QStringLiteral("Disabled=0")};

FileInstancePlugin file(const QString& name, const QString& fileName, const QString& category)
{
    FileInstancePlugin f;
    f.name = name;
    f.fileName = fileName;
    // A null category leaves the setting out; an empty text would still be inserted.
    if (!category.isNull())
        f.settings.insert(QStringLiteral("category"), category);
    return f;
}

TEST(ConfigurationSchema, RegistersNameVersionAndAllFourListsThenLogs)
{
    FakeHost host;
    OpcUAServer plugin;
    // The counts are the column lists' sizes: no data columns, 1 file column, 13 device columns
    // and 7 item columns. The log line must come after registration.
    EXPECT_TRUE(plugin.init());
    EXPECT_EQ(host.registered().name, QStringLiteral("opc_ua_server"));
    EXPECT_EQ(host.registered().version, 26u);
    EXPECT_TRUE(host.registeredData.isEmpty());
    EXPECT_EQ(host.registeredFiles.size(), 1);
    EXPECT_EQ(host.registeredDevices.size(), 13);
    EXPECT_EQ(host.registeredItems.size(), 7);
    EXPECT_TRUE(host.hasLog(Level::Debug, QStringLiteral("Done initializing")));
}

TEST(ConfigurationSchema, DeviceColumnsWithoutUploadedFiles)
{
    FakeHost host;
    OpcUAServer plugin;
    // With no uploaded files, certificate and key offer only their two built-in choices.
    // anonymous_user defaults to "0" while the security columns default to "1".
    expectColumns(plugin.deviceStructure(),
                  {
                      {"port", 2, 0, "4840", "Server port", {}},
                      {"certificate", 2, 0, "ZEL", "Certificate", {"None=none", "ZEL Connect certificate=ZEL"}},
                      {"key", 2, 0, "ZEL", "Private key", {"None=none", "ZEL Connect key=ZEL"}},
                      {"security_mode_none", 0, 2, "1", "Security mode None enabled on the server", onOff},
                      {"security_mode_sign", 0, 2, "1", "Security mode Sign enabled on the server", onOff},
                      {"security_mode_sign_and_encrypt", 0, 2, "1",
                       "Security mode Sign & Encrypt enabled on the server", onOff},
                      {"security_policy_none", 0, 2, "1", "Security policy None enabled on the server", onOff},
                      {"security_policy_basic128rsa15", 0, 2, "1",
                       "Security policy Basic128Rsa15 enabled on the server", onOff},
                      {"security_policy_basic256", 0, 2, "1", "Security policy Basic256 enabled on the server", onOff},
                      {"security_policy_basic256sha256", 0, 2, "1",
                       "Security policy Basic256Sha256 enabled on the server", onOff},
                      {"security_policy_aes128_sha256_rsaoaep", 0, 2, "1",
                       "Security policy Aes128_Sha256_RsaOaep enabled on the server", onOff},
                      {"security_policy_aes256_sha256_rsapss", 0, 2, "1",
                       "Security policy Aes256_sha256_RsaPss enabled on the server", onOff},
                      {"anonymous_user", 0, 2, "0", "Allow anonymous user access", onOff},
                  });
}

// Files with category "0", or with no category, become certificate choices. Category "1" becomes
// key choices. Categories 2 to 4 appear in neither list. Uploaded files follow the built-in
// choices in the order the host lists them.
TEST(ConfigurationSchema, UploadedServerCertificatesAndKeysBecomeChoicesInHostOrder)
{
    FakeHost host;
    host.setFiles({
        file("Line cert", "line_cert.der", "0"),
        file("No category", "nocat.der", QString()),
        file("Line key", "line_key.der", "1"),
        file("Operator", "operator.der", "2"),
        file("Trusted client", "client.der", "3"),
        file("Trusted issuer", "ca.der", "4"),
        file("Second cert", "second.pem", "0"),
    });
    OpcUAServer plugin;
    const QList<Column> devices = plugin.deviceStructure();
    EXPECT_EQ(choicesOf(devices.at(1)),
              QStringList({"None=none", "ZEL Connect certificate=ZEL", "Line cert=line_cert.der",
                           "No category=nocat.der", "Second cert=second.pem"}));
    EXPECT_EQ(choicesOf(devices.at(2)), QStringList({"None=none", "ZEL Connect key=ZEL", "Line key=line_key.der"}));
}

TEST(ConfigurationSchema, ItemAndFileColumns)
{
    FakeHost host;
    OpcUAServer plugin;
    const QString folderHelp = QStringLiteral(
        "Enter the hierarchical path for the folder structure in the OPC UA address space e.g. "
        "/Site/Building/Machine. Use forward slashes (/) to separate folder names, e.g., Devices/Test/Sub creates a "
        "folder Sub under Test under Devices. Each folder name should be unique within its parent and use "
        "alphanumeric characters or underscores (avoid special characters like # or %). This path defines where "
        "nodes (e.g., variables or devices) will be placed.");
    const QList<Column> items = plugin.itemStructure();
    // The namespace default is checked only by its prefix and suffix and then reused as the
    // expected value, so the full comparison does not depend on the text in between.
    EXPECT_TRUE(items.at(1).defaultValue.startsWith(QStringLiteral("http://")));
    EXPECT_TRUE(items.at(1).defaultValue.endsWith(QStringLiteral("/Server/UA")));
    expectColumns(items,
                  {
                      {"folder_path", 8, 1024, "/ZEL Connect/Devices/%INSTANCE.NAME%", folderHelp, {}},
                      {"namespace", 8, 1024, items.at(1).defaultValue, "Structure of the folder", {}},
                      {"data_type", 0, 0, "512", "Data type of node",
                       {"Auto=512", "Bool=0", "SByte=1", "Byte=2", "Int16=3", "Unsigned Int16=4", "Int32=5",
                        "Unsigned Int32=6", "Int64=7", "Unsigned Int64=8", "Float=9", "Double=10", "String=11",
                        "ByteString=14"}},
                      {"node_identifier", 0, 0, "1", "Use mapping name as node identifier and display name",
                       {"Use name from mapping sender item=1", "Use name from OPC UA item=0"}},
                      {"node_type", 0, 0, "0", "Type of OPC UA node", {"Variable=0", "Method=1"}},
                      {"method_inputs", 2, 0, QString(),
                       "JSON array defining input arguments, e.g. "
                       "[{\"name\":\"deviceId\",\"type\":\"String\"},{\"name\":\"targetPort\",\"type\":\"Int32\"}]",
                       {}},
                      {"method_outputs", 2, 0, QString(),
                       "JSON array defining output arguments, e.g. "
                       "[{\"name\":\"status\",\"type\":\"Boolean\"},{\"name\":\"message\",\"type\":\"String\"}]",
                       {}},
                  });
    // The file column's category values 0 to 4 are the values the certificate and key choices
    // above are filtered by.
    expectColumns(plugin.fileStructure(),
                  {{"category", 0, 4, "0", "Category of the file",
                    {"Server certificate=0", "Server key=1", "User certificate=2", "Trusted client certificate=3",
                     "Trusted issuer certificate=4"}}});
    EXPECT_TRUE(plugin.dataStructure().isEmpty());
}

}  // namespace
