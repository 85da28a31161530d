// Configuration texts that an attacker or a careless editor could write: they
// must read only what they should, build nodes or fail with a log line, and
// never crash the server.
#include "address_space_fixture.h"
#include "address_space/DataTypeResolution.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

namespace {

using addrspace::AddressSpaceTest;
using addrspace::makeItem;

// One sending plug-in whose item-options table has a single row; hostile
// plug-in names and type keys must find nothing else and change nothing.
class HostileItemOptions : public ::testing::Test {
protected:
    // Builds the options database before the host is pointed at it, so each test starts with one
    // table named like the plug-in "Driver" holding exactly one row that maps the type key KEY to
    // DWORD.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The file lives in the temporary directory, so each test gets a fresh database and
        // nothing carries over between tests.
        optionsFile = dir.filePath(QStringLiteral("itemoptions.sqlite"));
        execute({QStringLiteral("CREATE TABLE \"Driver\" (name TEXT, value TEXT)"),
                 QStringLiteral("INSERT INTO \"Driver\" VALUES ('DWORD', 'KEY')")});
        // The options file is registered under the "itemoptions" key next to the host's own
        // database; services then takes the host's own id.
        host.setDatabase(dir.filePath(QStringLiteral("host.sqlite")), {{QStringLiteral("itemoptions"), optionsFile}});
        services.id = host.self.id;
    }

    // Runs the statements in order on a private named connection and stops at the first failing
    // one, printing SQLite's error text. The inner scope destroys the QSqlDatabase handle before
    // removeDatabase, because Qt keeps a connection that still has a live handle and only warns.
    void execute(const QStringList& statements)
    {
        const QString connection = QStringLiteral("hostile-options-writer");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(optionsFile);
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            for (const QString& statement : statements)
                ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
        }
        QSqlDatabase::removeDatabase(connection);
    }

    // Uses a connection name of its own, so it never meets the writer's. It returns -1 when the
    // file will not open or the "Driver" table no longer exists, for example after a DROP TABLE
    // got through, and the final check for one row then fails.
    int rowsInDriverTable()
    {
        const QString connection = QStringLiteral("hostile-options-reader");
        int rows = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(optionsFile);
            if (db.open()) {
                QSqlQuery query(QStringLiteral("SELECT count(*) FROM \"Driver\""), db);
                if (query.next())
                    rows = query.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase(connection);
        return rows;
    }

    // The resolved type for a sending plug-in named pluginName and a sending
    // item whose type key is typeKey (the host has no value for it).
    std::optional<unsigned short> resolve(const QString& pluginName, const QString& typeKey)
    {
        // The id 7 is the same number passed as the last argument to resolveMappedAutoDataType
        // below. setPlugins replaces the host's plug-in list, so each case sees only this one
        // name.
        PluginInstancePlugin plugin;
        plugin.id = 7;
        plugin.name = pluginName;
        host.setPlugins({plugin});
        ItemInstancePlugin namingItem;
        namingItem.name = QStringLiteral("Sender");
        // The item's type key goes in its "type" setting. The host holds no value for "Sender", so
        // the result rests on the options table alone.
        namingItem.settings = {{QStringLiteral("type"), typeKey}};
        OPC_UAWorker::CallbackStruct record;
        record.pluginInterface = &services;
        record.identifier = QStringLiteral("Sender");
        // resolveMappedAutoDataType runs with OPC_UAWorker::mutexCallback held, and the locker
        // releases it when resolve returns.
        QMutexLocker lock(&OPC_UAWorker::mutexCallback);
        return resolveMappedAutoDataType(services, record, namingItem, 7);
    }

    FakeHost host;
    PluginInterface services;
    QTemporaryDir dir;
    QString optionsFile;
};

TEST_F(HostileItemOptions, QuotesSemicolonsAndSqlKeywordsReadOnlyWhatTheyName)
{
    struct Case {
        const char* pluginName;
        const char* typeKey;
        unsigned short expected;
    };
    // Only the exact pair Driver/KEY finds the row and yields UInt32. Every text carrying quotes,
    // semicolons, UNION or a system table name must find no row and fall back to String.
    const std::vector<Case> cases = {
        {"Driver", "KEY", UA_TYPES_UINT32},                       // the one real row
        {"Driver", "' OR '1'='1", UA_TYPES_STRING},               // no row: the value decides (none: String)
        {"Driver", "KEY';DELETEFROM\"Driver\";--", UA_TYPES_STRING},
        {"Driver\"; DROP TABLE \"Driver\"; --", "KEY", UA_TYPES_STRING},  // no such table
        {"Driver\" WHERE 1=1 UNION SELECT name FROM \"Driver", "x", UA_TYPES_STRING},
        {"sqlite_master", "table", UA_TYPES_STRING},
    };
    for (const Case& c : cases) {
        const std::optional<unsigned short> type =
            resolve(QString::fromUtf8(c.pluginName), QString::fromUtf8(c.typeKey));
        ASSERT_TRUE(type.has_value()) << c.pluginName;
        EXPECT_EQ(*type, c.expected) << c.pluginName << " / " << c.typeKey;
    }
    // After all six lookups the table still holds its one row, so no DELETE or DROP text was run.
    EXPECT_EQ(rowsInDriverTable(), 1);
}

using HostileNames = AddressSpaceTest;

// Each item must either get a node or have an Error log line that names it. The log is matched on
// the first 40 characters, so the 20000-character name need not be logged in full.
TEST_F(HostileNames, ControlCharactersLongAndNonAsciiTextsBuildNodesOrFailCleanly)
{
    const QString control = QStringLiteral("Tab\tNew\nLine\x01End");
    const QString longName = QString(20000, QLatin1Char('x'));
    const QString nonAscii = QStringLiteral("Ölpumpe 温度 ✓");
    QList<ItemInstancePlugin> items = {
        makeItem(1, control, {{QStringLiteral("folder_path_orig"), QStringLiteral("/Ctl\x02/\x7f")}}),
        makeItem(2, longName, {{QStringLiteral("folder_path_orig"), QStringLiteral("/") + QString(5000, 'f')}}),
        makeItem(3, nonAscii, {{QStringLiteral("folder_path_orig"), QStringLiteral("/Anlage/Überdruck")}}),
        makeItem(4, QStringLiteral("Plain")),
    };
    start(items);
    for (const ItemInstancePlugin& item : items) {
        const bool hasNode = inspect(item.name).status == UA_STATUSCODE_GOOD;
        const bool logged = host.hasLogContaining(HostBackend::LogLevel::Error, item.name.left(40));
        EXPECT_TRUE(hasNode || logged) << item.name.left(40).toStdString();
    }
    // The non-ASCII name must come back unchanged as the display name. The plain item must be
    // built whatever happened to the others.
    EXPECT_EQ(inspect(nonAscii).displayName, nonAscii);
    EXPECT_EQ(inspect(QStringLiteral("Plain")).status, UA_STATUSCODE_GOOD);
}

}  // namespace
