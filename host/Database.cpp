/*
 * Opens a named Qt SQLite connection on the file the installed host backend names, or on a private
 * in-memory database when no backend is installed or the name is empty, then attaches the
 * backend's further databases under their schema names. Queries find the connection again by its
 * name, so that name must stay unique while an instance lives. The destructor closes the
 * connection and unregisters the name.
 */
#include "Database.h"

#include "HostBackend.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {
QString sqlIdentifier(const QString& name)
{
    // Doubling each embedded double quote keeps a schema name from ending the identifier early;
    // for example a"b becomes "a""b".
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool attach(QSqlDatabase& db, const QString& schema, const QString& file)
{
    QSqlQuery query(db);
    // A schema name cannot be bound as a parameter, so it goes into the statement text quoted, and
    // only the file name is bound.
    query.prepare(QStringLiteral("ATTACH DATABASE ? AS %1").arg(sqlIdentifier(schema)));
    query.addBindValue(file);
    return query.exec();
}
}  // namespace

Database::Database(const QString& connectionName, bool open) : connectionName_(connectionName)
{
    if (!open)
        return;
    HostBackend* host = HostBackend::current();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    const QString file = host ? host->databaseFile() : QString();
    db.setDatabaseName(file.isEmpty() ? QStringLiteral(":memory:") : file);
    open_ = db.open();
    // A failed open leaves open_ false, so every later query answers "database not open"; without
    // a backend there is nothing to attach.
    if (!open_ || !host)
        return;
    const QMap<QString, QString> attached = host->attachedDatabases();
    for (auto it = attached.cbegin(); it != attached.cend(); ++it)
        attach(db, it.key(), it.value());
}

Database::~Database()
{
    {
        // The inner scope destroys this handle before removeDatabase runs, because Qt warns of a
        // connection still in use while any handle to it exists; false keeps the lookup from
        // opening it again.
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        if (db.isValid())
            db.close();
    }
    if (QSqlDatabase::contains(connectionName_))
        QSqlDatabase::removeDatabase(connectionName_);
}

bool Database::isOpen() const
{
    return open_;
}

QList<QStringList> Database::performQueryWithResult(const QString& query, const QStringList& boundValues,
                                                    QString* error)
{
    QList<QStringList> rows;
    if (!open_) {
        if (error)
            *error = QStringLiteral("database not open");
        return rows;
    }
    QSqlQuery q(QSqlDatabase::database(connectionName_, false));
    if (!q.prepare(query)) {
        if (error)
            *error = q.lastError().text();
        return rows;
    }
    for (const QString& value : boundValues)
        q.addBindValue(value);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return rows;
    }
    while (q.next()) {
        QStringList row;
        // Each row is read column by column, and every value is converted to text.
        for (int column = 0; column < q.record().count(); ++column)
            row.append(q.value(column).toString());
        rows.append(row);
    }
    return rows;
}
