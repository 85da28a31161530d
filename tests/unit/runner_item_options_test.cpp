// The item-options tables as the plug-in queries them through the host's
// Database: table names and type keys with quotes find exactly their row.
#include "runner_fixture.h"

#include "host/Database.h"
#include "host/Tools.h"

namespace {

// The parameter is the database path given to the host; RunnerTest supplies startHost and the
// temporary folder.
class ItemOptionsQuery : public RunnerTest, public ::testing::WithParamInterface<const char*> {};

// Doubles every double quote and wraps the result in double quotes. For example, sim"ul'ator
// becomes "sim""ul'ator".
QString quotedIdentifier(QString name)
{
    return QLatin1Char('"') + name.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

TEST_P(ItemOptionsQuery, QuotedNamesAndKeysFindOnlyTheirRow)
{
    const QString database = QString::fromLatin1(GetParam());
    // The plug-in name holds both quote kinds and names its own item-options table. The
    // "simulator" table repeats the value Long'Real under DINT, so a query that loses the quotes
    // in the table name would find the wrong row.
    startHost(writeFile(QStringLiteral("host.json"), QStringLiteral(R"({
      "database": "%1",
      "plugins": [ { "id": 1, "name": "echo_plugin" }, { "id": 2, "name": "sim\"ul'ator" } ],
      "item_options": {
        "sim\"ul'ator": [ { "name": "Long Real", "value": "Long'Real" },
                          { "name": "Real", "value": "Long" },
                          { "name": "Bool", "value": "' OR '1'='1" } ],
        "simulator": [ { "name": "DINT", "value": "Long'Real" } ] } })")
                                                         .arg(database)
                                                         .toUtf8()));

    Database db(QStringLiteral("opc_ua_server_") + Tools::createUniqueID(), true);
    ASSERT_TRUE(db.isOpen());
    // The table is addressed in the itemoptions schema by its quoted name, and the value is bound
    // as a parameter.
    const QString query = QStringLiteral("SELECT name FROM itemoptions.%1 WHERE value = ?")
                              .arg(quotedIdentifier(QStringLiteral("sim\"ul'ator")));
    QString error;
    // Only "Long Real" matches; "Real" holds the prefix "Long" and DINT lives in another table.
    EXPECT_EQ(db.performQueryWithResult(query, {QStringLiteral("Long'Real")}, &error),
              QList<QStringList>{{QStringLiteral("Long Real")}})
        << error.toStdString();
    // The bound text is compared as a whole value, so this text matches no row.
    EXPECT_EQ(db.performQueryWithResult(query, {QStringLiteral("Nothing' OR '1'='1")}, &error), QList<QStringList>{});
}

// With a database file and with values in memory only.
INSTANTIATE_TEST_SUITE_P(Storage, ItemOptionsQuery, ::testing::Values("data/host.sqlite", ""));

}  // namespace
