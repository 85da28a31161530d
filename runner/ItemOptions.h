// The sending plug-ins' item-options tables: one SQLite table per plug-in
// name, with the columns name and value, in the file that Database
// connections attach as the schema "itemoptions".
#pragma once

#include "runner/HostConfig.h"

#include <QString>

namespace ItemOptions {

inline const QString schemaName = QStringLiteral("itemoptions");

// Replaces every table of file with the given rows. Plug-in names reach SQL
// only as quoted identifiers and row texts only as bound values.
bool write(const QString& file, const QMap<QString, QList<ItemOption>>& options, QString* error);

}  // namespace ItemOptions
