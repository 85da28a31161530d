/*
 * Finds and reads the TLS certificate, the private key and other files that an OPC-UA server
 * device loads. A name of exactly "ZEL" picks the host's own file: its directory is zel_directory
 * joined with tls_certification_directory, and its file name comes from a host setting that the
 * caller names. Any other name is an uploaded file under plugin_directory/pluginName/files. Every
 * read goes through readFile, which logs a failure with the device name and returns an empty
 * array.
 */
#include "server/OPC_UAWorker.h"

#include "plugin/PluginIdentity.h"

#include <QDir>
#include <QFile>

namespace {

// "ZEL" (exact case) names the host's own TLS files; any other name is an
// uploaded file of this plug-in.
const QString hostFilesName = QStringLiteral("ZEL");

QString hostTlsDirectory(PluginInterface& host)
{
    return host.getSetting(QStringLiteral("zel_directory")) + QLatin1Char('/') +
           host.getSetting(QStringLiteral("tls_certification_directory"));
}

QString uploadedFilesDirectory(PluginInterface& host)
{
    return host.getSetting(QStringLiteral("plugin_directory")) + QLatin1Char('/') + pluginName +
           QStringLiteral("/files");
}

// An absolute file name stays as it is.
QString joined(const QString& directory, const QString& fileName)
{
    return QDir(directory).filePath(fileName);
}

QString tlsFilePath(PluginInterface& host, const QString& name, const QString& hostFileSetting)
{
    if (name == hostFilesName)
        return joined(hostTlsDirectory(host), host.getSetting(hostFileSetting));
    return joined(uploadedFilesDirectory(host), name);
}

}  // namespace

QByteArray OPC_UAWorker::getCertificate(const QString& name)
{
    const QString path = tlsFilePath(pluginInterface, name, QStringLiteral("tls_certification_file"));
    pluginInterface.logDebug(QStringLiteral("loading certificate file from %1").arg(path));
    return readFile(path, QStringLiteral("certificate file"));
}

QByteArray OPC_UAWorker::getKey(const QString& name)
{
    const QString path = tlsFilePath(pluginInterface, name, QStringLiteral("tls_private_key_file"));
    pluginInterface.logDebug(QStringLiteral("loading key file from %1").arg(path));
    return readFile(path, QStringLiteral("private key file"));
}

QByteArray OPC_UAWorker::loadFile(const QString& path)
{
    return readFile(path, QStringLiteral("file"));
}

QByteArray OPC_UAWorker::readFile(const QString& path, const QString& kind)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        pluginInterface.logError(QStringLiteral("Could not read the %1 %2 of OPC-UA server %3: %4")
                                     .arg(kind, path, deviceName, file.errorString()));
        return {};
    }
    QByteArray bytes = file.readAll();
    // The stack's PEM parser wants the text zero-terminated within the length.
    if (path.endsWith(QLatin1String(".pem")))
        bytes.append('\0');
    return bytes;
}
