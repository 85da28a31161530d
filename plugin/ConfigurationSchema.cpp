// The configuration columns the plug-in registers with the host.
#include "plugin/OpcUAServer.h"
#include "plugin/PluginIdentity.h"

namespace {
using Column = DatabaseColumnStructure;

// Every on/off setting in deviceStructure is built here, so they all share the selection values 1
// for Enabled and 0 for Disabled.
Column switchColumn(const QString& name, const QString& defaultValue, const QString& description)
{
    Column column(name, Column::Integer, 2, defaultValue, description);
    column.insertSelectionValues(QStringLiteral("Enabled"), QStringLiteral("1"));
    column.insertSelectionValues(QStringLiteral("Disabled"), QStringLiteral("0"));
    return column;
}

// Help text for the folder_path item column.
const QString folderHelp = QStringLiteral(
    "Enter the hierarchical path for the folder structure in the OPC UA address space e.g. /Site/Building/Machine. "
    "Use forward slashes (/) to separate folder names, e.g., Devices/Test/Sub creates a folder Sub under Test under "
    "Devices. Each folder name should be unique within its parent and use alphanumeric characters or underscores "
    "(avoid special characters like # or %). This path defines where nodes (e.g., variables or devices) will be "
    "placed.");
}  // namespace

QList<DatabaseColumnStructure> OpcUAServer::deviceStructure()
{
    QList<Column> columns;
    // The port is a string column with a default of 4840.
    columns.append(Column(QStringLiteral("port"), Column::String, 0, QStringLiteral("4840"), QStringLiteral("Server port")));

    // The certificate and key columns both offer None and a built-in entry, and default to the
    // built-in one.
    Column certificate(QStringLiteral("certificate"), Column::String, 0, QStringLiteral("ZEL"), QStringLiteral("Certificate"));
    certificate.insertSelectionValues(QStringLiteral("None"), QStringLiteral("none"));
    certificate.insertSelectionValues(QStringLiteral("ZEL Connect certificate"), QStringLiteral("ZEL"));
    Column key(QStringLiteral("key"), Column::String, 0, QStringLiteral("ZEL"), QStringLiteral("Private key"));
    key.insertSelectionValues(QStringLiteral("None"), QStringLiteral("none"));
    key.insertSelectionValues(QStringLiteral("ZEL Connect key"), QStringLiteral("ZEL"));
    // Each file registered for the plug-in is offered by its stored category: 0 joins the
    // certificate choices and 1 the key choices. The other categories that fileStructure defines
    // are not listed here.
    for (const FileInstancePlugin& file : pluginInterface.getPluginFiles(pluginName)) {
        const int category = file.settings.value(QStringLiteral("category")).toInt();
        // A file is shown by its name and stored as its fileName.
        if (category == 0)
            certificate.insertSelectionValues(file.name, file.fileName);
        else if (category == 1)
            key.insertSelectionValues(file.name, file.fileName);
    }
    columns.append(certificate);
    columns.append(key);

    // Each switch defaults to enabled except anonymous user access. The table order is the order
    // in which the columns are appended.
    const struct {
        const char* name;
        const char* defaultValue;
        const char* description;
    } switches[] = {
        {"security_mode_none", "1", "Security mode None enabled on the server"},
        {"security_mode_sign", "1", "Security mode Sign enabled on the server"},
        {"security_mode_sign_and_encrypt", "1", "Security mode Sign & Encrypt enabled on the server"},
        {"security_policy_none", "1", "Security policy None enabled on the server"},
        {"security_policy_basic128rsa15", "1", "Security policy Basic128Rsa15 enabled on the server"},
        {"security_policy_basic256", "1", "Security policy Basic256 enabled on the server"},
        {"security_policy_basic256sha256", "1", "Security policy Basic256Sha256 enabled on the server"},
        {"security_policy_aes128_sha256_rsaoaep", "1", "Security policy Aes128_Sha256_RsaOaep enabled on the server"},
        {"security_policy_aes256_sha256_rsapss", "1", "Security policy Aes256_sha256_RsaPss enabled on the server"},
        {"anonymous_user", "0", "Allow anonymous user access"},
    };
    for (const auto& s : switches)
        columns.append(switchColumn(QString::fromUtf8(s.name), QString::fromUtf8(s.defaultValue),
                                    QString::fromUtf8(s.description)));
    return columns;
}

QList<DatabaseColumnStructure> OpcUAServer::itemStructure() const
{
    QList<Column> columns;
    // The default folder path ends in the %INSTANCE.NAME% placeholder.
    columns.append(Column(QStringLiteral("folder_path"), Column::Text, 1024,
                          QStringLiteral("/ZEL Connect/Devices/%INSTANCE.NAME%"), folderHelp));
    // The namespace defaults to defaultNamespaceUri.
    columns.append(Column(QStringLiteral("namespace"), Column::Text, 1024, defaultNamespaceUri,
                          QStringLiteral("Structure of the folder")));

    // The default 512 matches the Auto entry in the list below.
    Column dataType(QStringLiteral("data_type"), Column::Integer, 0, QStringLiteral("512"), QStringLiteral("Data type of node"));
    const std::pair<const char*, const char*> dataTypes[] = {
        {"Auto", "512"}, {"Bool", "0"}, {"SByte", "1"}, {"Byte", "2"}, {"Int16", "3"}, {"Unsigned Int16", "4"},
        {"Int32", "5"}, {"Unsigned Int32", "6"}, {"Int64", "7"}, {"Unsigned Int64", "8"}, {"Float", "9"},
        {"Double", "10"}, {"String", "11"}, {"ByteString", "14"},
    };
    for (const auto& [label, value] : dataTypes)
        dataType.insertSelectionValues(QString::fromUtf8(label), QString::fromUtf8(value));
    columns.append(dataType);

    // The default 1 selects the name from the mapping sender item.
    Column nodeIdentifier(QStringLiteral("node_identifier"), Column::Integer, 0, QStringLiteral("1"),
                          QStringLiteral("Use mapping name as node identifier and display name"));
    nodeIdentifier.insertSelectionValues(QStringLiteral("Use name from mapping sender item"), QStringLiteral("1"));
    nodeIdentifier.insertSelectionValues(QStringLiteral("Use name from OPC UA item"), QStringLiteral("0"));
    columns.append(nodeIdentifier);

    // The default 0 makes a Variable node; 1 makes a Method node.
    Column nodeType(QStringLiteral("node_type"), Column::Integer, 0, QStringLiteral("0"), QStringLiteral("Type of OPC UA node"));
    nodeType.insertSelectionValues(QStringLiteral("Variable"), QStringLiteral("0"));
    nodeType.insertSelectionValues(QStringLiteral("Method"), QStringLiteral("1"));
    columns.append(nodeType);

    // Both argument columns are empty by default and take JSON arrays of name and type objects, as
    // their help texts show.
    columns.append(Column(QStringLiteral("method_inputs"), Column::String, 0, QString(),
                          QStringLiteral("JSON array defining input arguments, e.g. "
                                         "[{\"name\":\"deviceId\",\"type\":\"String\"},{\"name\":\"targetPort\",\"type\":\"Int32\"}]")));
    columns.append(Column(QStringLiteral("method_outputs"), Column::String, 0, QString(),
                          QStringLiteral("JSON array defining output arguments, e.g. "
                                         "[{\"name\":\"status\",\"type\":\"Boolean\"},{\"name\":\"message\",\"type\":\"String\"}]")));
    return columns;
}

QList<DatabaseColumnStructure> OpcUAServer::fileStructure() const
{
    // Categories 0 (server certificate) and 1 (server key) are the ones deviceStructure offers as
    // choices.
    Column category(QStringLiteral("category"), Column::Integer, 4, QStringLiteral("0"), QStringLiteral("Category of the file"));
    category.insertSelectionValues(QStringLiteral("Server certificate"), QStringLiteral("0"));
    category.insertSelectionValues(QStringLiteral("Server key"), QStringLiteral("1"));
    category.insertSelectionValues(QStringLiteral("User certificate"), QStringLiteral("2"));
    category.insertSelectionValues(QStringLiteral("Trusted client certificate"), QStringLiteral("3"));
    category.insertSelectionValues(QStringLiteral("Trusted issuer certificate"), QStringLiteral("4"));
    return {category};
}

QList<DatabaseColumnStructure> OpcUAServer::dataStructure() const
{
    // The plug-in declares no data columns.
    return {};
}
