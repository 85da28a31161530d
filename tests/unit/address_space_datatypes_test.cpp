// The Auto data type: inferred from the host's value, and for mapped items
// named by the sending plug-in's item options in a real SQLite file.
#include "address_space/DataTypeResolution.h"
#include "address_space_fixture.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace addrspace;

namespace {

// Inference accepts plain integers, but "00" is not taken as one and stays String. Decimal and
// exponent forms such as ".05" and "1e3" give Float. An empty value gives String.
TEST(InferDataTypeIndex, ReadsIntegerFloatOrString)
{
    const std::vector<std::pair<QString, unsigned short>> cases = {
        {QStringLiteral("42"), UA_TYPES_INT32},   {QStringLiteral("0"), UA_TYPES_INT32},
        {QStringLiteral("-7"), UA_TYPES_INT32},   {QStringLiteral("00"), UA_TYPES_STRING},
        {QStringLiteral("3.5"), UA_TYPES_FLOAT},  {QStringLiteral("0.0"), UA_TYPES_FLOAT},
        {QStringLiteral(".05"), UA_TYPES_FLOAT},  {QStringLiteral("1e3"), UA_TYPES_FLOAT},
        {QStringLiteral("abc"), UA_TYPES_STRING}, {QString(), UA_TYPES_STRING},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(inferDataTypeIndex(value), expected) << value.toStdString();
}

// Option names match after blanks and dashes are dropped and case is ignored: "Double-Int" becomes
// "doubleint" and gives Int32. Names outside the alias list, such as "Unsigned Int16" or "", fall
// back to String.
TEST(DataTypeIndexForOptionName, MatchesAliasesWithoutBlanksDashesOrCase)
{
    const std::vector<std::pair<const char*, unsigned short>> cases = {
        {"Bit", UA_TYPES_BOOLEAN},
        {"TinyInt", UA_TYPES_BYTE},
        {"SINT", UA_TYPES_INT16},
        {"Unsigned Int", UA_TYPES_UINT16},
        {"Double-Int", UA_TYPES_INT32},
        {"DWORD", UA_TYPES_UINT32},
        {"Integer 64", UA_TYPES_INT64},
        {"Unsigned Int64", UA_TYPES_UINT64},
        {"Floating Point", UA_TYPES_FLOAT},
        {"Long Real", UA_TYPES_DOUBLE},
        {"Byte Array", UA_TYPES_BYTESTRING},
        {"VarChar", UA_TYPES_STRING},
        {"Unsigned Int16", UA_TYPES_STRING},
        {"", UA_TYPES_STRING},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(dataTypeIndexForOptionName(QString::fromLatin1(name)), expected) << name;
}

TEST_F(AddressSpaceTest, AutoTypeOfUnmappedItemFollowsHostValue)
{
    // data_type "512" puts each node's type under value inference, so the pairs repeat the
    // inference table above as namespace-0 type ids.
    const std::vector<std::pair<QString, UA_UInt32>> cases = {
        {QStringLiteral("42"), UA_NS0ID_INT32},   {QStringLiteral("0"), UA_NS0ID_INT32},
        {QStringLiteral("00"), UA_NS0ID_STRING},  {QStringLiteral("3.5"), UA_NS0ID_FLOAT},
        {QStringLiteral("0.0"), UA_NS0ID_FLOAT},  {QStringLiteral("1e3"), UA_NS0ID_FLOAT},
        {QStringLiteral("abc"), UA_NS0ID_STRING}, {QString(), UA_NS0ID_STRING},  // no value at the host
    };
    QList<ItemInstancePlugin> items;
    for (size_t i = 0; i < cases.size(); ++i) {
        const QString name = QStringLiteral("Auto%1").arg(i);
        // A null value means setValue is never called, so the host holds no value for that item
        // and the node ends up String.
        if (!cases[i].first.isNull())
            host.setValue(name, cases[i].first);
        items.append(makeItem(int(i) + 1, name, {{QStringLiteral("data_type"), QStringLiteral("512")}}));
    }
    start(items);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(inspect(QStringLiteral("Auto%1").arg(i)).dataType, cases[i].second)
            << "value " << cases[i].first.toStdString();
}

// Sending plug-ins 7 ("S7Driver") and 8 (whose name needs quoting) with
// their item-options tables; device 20 of plug-in 7 holds the sending items.
class MappedAutoTypeTest : public AddressSpaceTest {
protected:
    // SetUp writes the item-options SQLite file, hands it to the host under the name "itemoptions"
    // next to a separate host database, and installs plug-ins 7 and 8 only.
    void SetUp() override
    {
        // An invalid temporary directory stops the fixture before any file is written.
        ASSERT_TRUE(dir.isValid());
        const QString optionsFile = dir.filePath(QStringLiteral("itemoptions.sqlite"));
        writeItemOptions(optionsFile);
        host.setDatabase(dir.filePath(QStringLiteral("host.sqlite")), {{QStringLiteral("itemoptions"), optionsFile}});

        PluginInstancePlugin s7;
        s7.id = 7;
        s7.name = QStringLiteral("S7Driver");
        PluginInstancePlugin quoted;
        quoted.id = 8;
        quoted.name = QStringLiteral("Odd \"Driver\"");
        host.setPlugins({s7, quoted});
    }

    // The connection lives in an inner scope so that its QSqlDatabase handle is gone before
    // removeDatabase. Qt warns when a connection is removed while a handle to it still exists.
    static void writeItemOptions(const QString& file)
    {
        const QString connection = QStringLiteral("item-options-writer");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(file);
            ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
            QSqlQuery query(db);
            // Each sending plug-in has a table named after it. A row's value is a type key and its
            // name an option alias. The second table's name doubles the quotes inside it, and
            // 'it''s' stores it's.
            const QStringList statements = {
                QStringLiteral("CREATE TABLE \"S7Driver\" (name TEXT, value TEXT)"),
                QStringLiteral("INSERT INTO \"S7Driver\" VALUES ('Long Real', 'DBLREAL'), ('Unsigned Int', 'DBUINT'),"
                               " ('DWORD', 'DBDWORD'), ('SINT', 'DBSINT'), ('Unsigned Int16', 'DBU16'),"
                               " ('Floating Point', 'DBFP')"),
                QStringLiteral("CREATE TABLE \"Odd \"\"Driver\"\"\" (name TEXT, value TEXT)"),
                QStringLiteral("INSERT INTO \"Odd \"\"Driver\"\"\" VALUES ('DWORD', 'it''s')"),
            };
            for (const QString& statement : statements)
                ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
        }
        QSqlDatabase::removeDatabase(connection);
    }

    // A sending item of device 20 whose type key is type + data_type.
    ItemInstancePlugin sender(int id, const QString& type, const QString& dataType, const QString& postscript = {})
    {
        // Every test calls sender before publishSenderDevice, so the item is on senderDevice when
        // the device is added to the host.
        ItemInstancePlugin item;
        item.id = id;
        item.name = QStringLiteral("Sender%1").arg(id);
        item.settings = {{QStringLiteral("type"), type}, {QStringLiteral("data_type"), dataType}};
        // The default postscript is a null QString, so item_postscript is only set when a test
        // passes one.
        if (!postscript.isNull())
            item.settings[QStringLiteral("item_postscript")] = postscript;
        senderDevice.items.append(item);
        return item;
    }

    // A receiving Auto item named after its sending item, with one mapping.
    static ItemInstancePlugin mappedAuto(int id, const ItemInstancePlugin& sender, int senderPluginId = 7)
    {
        // Node ids in these tests match the sending item's name (Sender303 at the end of this
        // file), which is what this node_identifier setting produces for a mapped item.
        ItemInstancePlugin item = makeItem(id, QStringLiteral("Item%1").arg(id),
                                           {{QStringLiteral("data_type"), QStringLiteral("512")},
                                            {QStringLiteral("node_identifier"), QStringLiteral("1")}});
        Mapping mapping;
        mapping.id = id;
        mapping.senderPluginId = senderPluginId;
        mapping.senderDeviceId = 20;
        mapping.senderItemId = sender.id;
        mapping.bidirectional = true;
        item.mappings = {mapping};
        return item;
    }

    // Device 20 is published under plug-ins 7, 8 and 9. SetUp installs no plug-in 9, so mappings
    // to it point at a device whose plug-in is missing.
    void publishSenderDevice()
    {
        senderDevice.id = 20;
        host.addDevice(7, senderDevice);
        host.addDevice(8, senderDevice);
        host.addDevice(9, senderDevice);
    }

    // The temporary directory, and with it both SQLite files, is removed when the fixture is
    // destroyed.
    QTemporaryDir dir;
    DeviceInstancePlugin senderDevice;
};

TEST_F(MappedAutoTypeTest, ItemOptionNameDecidesOverInferredValue)
{
    struct Case {
        ItemInstancePlugin sender;
        QString hostValue;
        UA_UInt32 expected;
    };
    // The key is type + data_type: "DB" + "LREAL" gives "DBLREAL", the row "Long Real", and so
    // Double, even though the host value "42" would infer Int32. For 103, "DB DWORD" loses its
    // blank and becomes "DBDWORD". For 105, "DBU16" finds "Unsigned Int16", which is no alias, so
    // the result is String.
    const std::vector<Case> cases = {
        {sender(101, QStringLiteral("DB"), QStringLiteral("LREAL")), QStringLiteral("42"), UA_NS0ID_DOUBLE},
        {sender(102, QStringLiteral("DB"), QStringLiteral("UINT")), QString(), UA_NS0ID_UINT16},
        {sender(103, QStringLiteral("DB "), QStringLiteral("DWORD")), QString(), UA_NS0ID_UINT32},  // blanks removed
        {sender(104, QStringLiteral("DB"), QStringLiteral("SINT")), QString(), UA_NS0ID_INT16},
        {sender(105, QStringLiteral("DB"), QStringLiteral("U16")), QString(), UA_NS0ID_STRING},
        {sender(106, QStringLiteral("DB"), QStringLiteral("FP")), QString(), UA_NS0ID_FLOAT},
        // No row for the key: the value decides.
        {sender(107, QStringLiteral("DB"), QStringLiteral("NONE")), QStringLiteral("42"), UA_NS0ID_INT32},
        {sender(108, QStringLiteral("DB"), QStringLiteral("NONE"), QStringLiteral("value * 2")), QStringLiteral("12"),
         UA_NS0ID_FLOAT},
        {sender(109, QStringLiteral("DB"), QStringLiteral("NONE"), QStringLiteral("  ")), QStringLiteral("12"),
         UA_NS0ID_INT32},
    };
    publishSenderDevice();
    QList<ItemInstancePlugin> items;
    for (const Case& c : cases) {
        // Host values are stored under the sending item's name, not under the receiving item's
        // name.
        if (!c.hostValue.isNull())
            host.setValue(c.sender.name, c.hostValue);
        // Receiving items reuse the sender ids, so every case has a distinct id and a distinct
        // mapping.
        items.append(mappedAuto(c.sender.id, c.sender));
    }
    start(items);
    for (const Case& c : cases)
        EXPECT_EQ(inspect(c.sender.name).dataType, c.expected) << c.sender.name.toStdString();
}

TEST_F(MappedAutoTypeTest, PluginNameAndTypeKeyReachTheQueryUnaltered)
{
    // The type key "it'" + "s" forms "it's", the value stored in the table of plug-in 8, whose
    // name contains quotes. The DWORD row then gives UInt32, so quotes in both the table name and
    // the key survive the query.
    const ItemInstancePlugin quoted = sender(201, QStringLiteral("it'"), QStringLiteral("s"));
    publishSenderDevice();
    start({mappedAuto(1, quoted, 8)});
    EXPECT_EQ(inspect(quoted.name).dataType, static_cast<UA_UInt32>(UA_NS0ID_UINT32));
}

TEST_F(MappedAutoTypeTest, SendingPluginNotInstalledGivesNoNode)
{
    // All three senders would give Double. Only the plug-in each one is mapped through differs: 9
    // for the first two and 7 for the third.
    const ItemInstancePlugin orphan = sender(301, QStringLiteral("DB"), QStringLiteral("LREAL"));
    const ItemInstancePlugin method = sender(302, QStringLiteral("DB"), QStringLiteral("LREAL"));
    const ItemInstancePlugin installed = sender(303, QStringLiteral("DB"), QStringLiteral("LREAL"));
    publishSenderDevice();
    ItemInstancePlugin methodItem = mappedAuto(2, method, 9);
    methodItem.settings[QStringLiteral("node_type")] = QStringLiteral("1");
    start({mappedAuto(1, orphan, 9), methodItem, mappedAuto(3, installed)});

    EXPECT_EQ(inspect(orphan.name).status, UA_STATUSCODE_BADNODEIDUNKNOWN);
    EXPECT_EQ(inspect(method.name).status, UA_STATUSCODE_BADNODEIDUNKNOWN);
    // Both items mapped through plug-in 9, the method one included, leave no record and log no
    // error. Only Sender303 becomes a node.
    ASSERT_EQ(worker->callbacks.size(), 1u);
    EXPECT_EQ(worker->callbacks.front().identifier, QStringLiteral("Sender303"));
    EXPECT_TRUE(host.logTexts(FakeHost::LogLevel::Error).isEmpty());
}

}  // namespace
