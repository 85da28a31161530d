// A device's TCP port: its setting read strictly, and whether the server
// could hold it alone.
//
// The stack's listen sockets are bound without SO_REUSEPORT (the server
// configuration clears tcpReuseAddr), so a second server on the port fails
// to bind instead of sharing its clients. The stack counts a listen as done
// when any one address family was bound; portIsFree tells beforehand whether
// every family the stack will try can be bound.
#pragma once

#include <QString>

#include <optional>

// The port of a `port` setting: an integer from 1 to 65535, surrounding
// blanks allowed; nullopt for anything else (empty, "abc", "48 40", "4840.5",
// 0, 65536, -1).
std::optional<unsigned short> portFromSetting(const QString& setting);

// True when every wildcard address (IPv4 and, where the system has it, IPv6)
// can be bound on the port now, with the socket options the stack uses.
bool portIsFree(unsigned short port);

// "Port 4840 already in use by another OPC-UA server".
QString portInUseText(unsigned short port);

// "Invalid port setting \"abc\": not an integer from 1 to 65535".
QString invalidPortText(const QString& setting);
