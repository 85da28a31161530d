// A named connection to the host's SQLite database, with the host's further
// databases (such as the item-options schema) attached. Use it on one thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class Database {
public:
    // Opens the connection when open is true; the destructor closes and removes it.
    Database(const QString& connectionName, bool open);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool isOpen() const;

    // Runs query with boundValues bound to its placeholders in order and
    // returns every row as texts. On failure returns no rows and, when error
    // is not null, the driver's message.
    QList<QStringList> performQueryWithResult(const QString& query, const QStringList& boundValues,
                                              QString* error = nullptr);

private:
    QString connectionName_;
    bool open_ = false;
};
