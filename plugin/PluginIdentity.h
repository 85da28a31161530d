// Who this plug-in is, towards the host and towards OPC UA clients.
#pragma once

#include <QString>

inline const QString pluginName = QStringLiteral("opc_ua_server");
constexpr unsigned pluginVersion = 26;

// Web identity of the host product, used in URIs that clients see.
inline const QString productUri = QStringLiteral("http://www.zel-connect.com");
inline const QString defaultNamespaceUri = QStringLiteral("http://www.zel-connect.com/Server/UA");
inline const QString applicationUriSuffix = QStringLiteral(".ZELConnect");
