/*
 * Rewrites the item-options SQLite file on a private connection. Inside one transaction every user
 * table is dropped and one table per plug-in name is created and filled from bound rows, so
 * readers see either the whole old set or the whole new set. write makes the folder, opens and
 * removes the connection; writeAll commits, or rolls back on any failure.
 */
#include "runner/ItemOptions.h"

#include "host/Tools.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {
QString quotedIdentifier(const QString& name)
{
    QString quoted = name;
    // Inner quotes are doubled: my"p becomes "my""p".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool exec(QSqlQuery& query, const QString& statement, QString* error)
{
    if (query.exec(statement))
        return true;
    *error = query.lastError().text();
    return false;
}

bool dropAllTables(QSqlDatabase& db, QString* error)
{
    QSqlQuery query(db);
    // The escaped LIKE keeps SQLite's own sqlite_ tables out; names are collected before dropping
    // because reusing query for DROP discards its result rows.
    if (!exec(query,
              QStringLiteral(
                  "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"),
              error))
        return false;
    QStringList tables;
    while (query.next())
        tables.append(query.value(0).toString());
    for (const QString& table : tables) {
        if (!exec(query, QStringLiteral("DROP TABLE %1").arg(quotedIdentifier(table)), error))
            return false;
    }
    return true;
}

bool createTable(QSqlDatabase& db, const QString& pluginName, const QList<ItemOption>& rows, QString* error)
{
    QSqlQuery query(db);
    const QString table = quotedIdentifier(pluginName);
    if (!exec(query, QStringLiteral("CREATE TABLE %1 (name TEXT NOT NULL, value TEXT NOT NULL)").arg(table), error))
        return false;
    // Prepared once and bound per row, so row texts never become part of the SQL text.
    query.prepare(QStringLiteral("INSERT INTO %1 (name, value) VALUES (?, ?)").arg(table));
    for (const ItemOption& row : rows) {
        query.addBindValue(row.name);
        query.addBindValue(row.value);
        if (!query.exec()) {
            *error = QStringLiteral("table %1: %2").arg(table, query.lastError().text());
            return false;
        }
    }
    return true;
}

bool writeAll(QSqlDatabase& db, const QMap<QString, QList<ItemOption>>& options, QString* error)
{
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    bool written = dropAllTables(db, error);
    for (auto it = options.cbegin(); written && it != options.cend(); ++it)
        written = createTable(db, it.key(), it.value(), error);
    if (written && db.commit())
        return true;
    // The commit error is taken only when all writes succeeded; otherwise the first failure's
    // message is kept.
    if (written)
        *error = db.lastError().text();
    db.rollback();
    return false;
}
}  // namespace

bool ItemOptions::write(const QString& file, const QMap<QString, QList<ItemOption>>& options, QString* error)
{
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        *error = QStringLiteral("cannot create the folder of %1").arg(file);
        return false;
    }
    // A unique connection name keeps concurrent writes from sharing or replacing one another's
    // connection.
    const QString connectionName = QStringLiteral("zel_host_itemoptions_") + Tools::createUniqueID();
    bool written = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(file);
        if (db.open())
            written = writeAll(db, options, error);
        else
            *error = db.lastError().text();
        db.close();
    }
    // db has gone out of scope in the block above, so no QSqlDatabase still refers to the
    // connection when it is removed.
    QSqlDatabase::removeDatabase(connectionName);
    return written;
}
