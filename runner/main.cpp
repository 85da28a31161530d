// zel-host: loads the plug-in and serves the configured devices.
//
//   zel-host --config FILE [--plugin PATH] [--log-level debug|info|warning|error]
//   zel-host --check --config FILE [--plugin PATH]
//   zel-host hash-password
#include "runner/HostConfig.h"
#include "runner/HostProcess.h"
#include "runner/Logger.h"
#include "runner/PasswordHash.h"
#include "runner/PluginCheck.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <iostream>
#include <string>

namespace {
// Misuse of the command line and an unusable configuration both exit with 2; a password that
// cannot be hashed exits with 1.
constexpr int usageError = 2;
constexpr int configFault = 2;

const char* const usage =
    "usage: zel-host --config FILE [--plugin PATH] [--log-level debug|info|warning|error]\n"
    "       zel-host --check --config FILE [--plugin PATH]\n"
    "       zel-host hash-password   (reads one password line on stdin)\n";

// qPrintable converts to the local 8-bit encoding; the newline is appended before the conversion
// so each message is one line on stderr.
void printError(const QString& text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), stderr);
}

// Prints the reason with the program name in front, then the full usage text, so every refusal
// ends the same way.
int refuseUsage(const QString& reason)
{
    printError(QStringLiteral("zel-host: ") + reason);
    std::fputs(usage, stderr);
    return usageError;
}

// Reads one line from standard input and prints only its hash on stdout, so a script can capture
// the hash alone.
int hashPassword()
{
    std::string line;
    // Fails only when nothing at all could be read; a last line without a newline still counts as
    // a password.
    if (!std::getline(std::cin, line) && line.empty()) {
        printError(QStringLiteral("zel-host: no password on standard input"));
        return usageError;
    }
    // Drops a trailing carriage return so that a CRLF line ending is not hashed as part of the
    // password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // Checked after the carriage return is stripped, so input of only "\r\n" is refused as well.
    if (line.empty()) {
        printError(QStringLiteral("zel-host: an empty password is not accepted"));
        return usageError;
    }
    const QString hash = PasswordHash::create(QString::fromStdString(line));
    // An empty hash means that creation failed. The input was usable, so the exit code is 1 and
    // not the usage code.
    if (hash.isEmpty()) {
        printError(QStringLiteral("zel-host: could not hash the password"));
        return 1;
    }
    std::fputs(qPrintable(hash + QLatin1Char('\n')), stdout);
    return 0;
}

// Without --plugin, the library is looked up in the directory of the executable.
QString defaultPluginPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libopc_ua_server.so"));
}

// The plug-in checks the settings only when the file loaded without faults; every fault found is
// printed to stderr, and "FILE: usable" goes to stdout only when none remain.
int checkConfig(const QString& file, const QString& pluginPath)
{
    HostConfigResult result = loadHostConfig(file);
    if (result.faults.isEmpty())
        result.faults = checkSettingsWithPlugin(result.config, pluginPath);
    for (const QString& fault : result.faults)
        printError(fault);
    if (!result.faults.isEmpty())
        return configFault;
    std::fputs(qPrintable(file + QStringLiteral(": usable\n")), stdout);
    return 0;
}

// Qt's own warnings reach the host log too, so that every line is in its format.
Logger* qtMessageLogger = nullptr;

// Debug and info map to Debug, warning to Warning, and critical and fatal to Error. Messages that
// arrive while no logger is installed are dropped.
void logQtMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    const Logger::Level level = type == QtDebugMsg || type == QtInfoMsg ? Logger::Level::Debug
                                : type == QtWarningMsg                  ? Logger::Level::Warning
                                                                        : Logger::Level::Error;
    if (qtMessageLogger)
        qtMessageLogger->log(level, text);
}

// For its lifetime, routes Qt's messages to the given logger; the destructor puts Qt's default
// handler back before it clears the pointer.
class QtMessagesToLog {
public:
    explicit QtMessagesToLog(Logger& logger)
    {
        qtMessageLogger = &logger;
        qInstallMessageHandler(logQtMessage);
    }
    ~QtMessagesToLog()
    {
        qInstallMessageHandler(nullptr);
        qtMessageLogger = nullptr;
    }
    QtMessagesToLog(const QtMessagesToLog&) = delete;
    QtMessagesToLog& operator=(const QtMessagesToLog&) = delete;
};
}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // Tested before the parser runs, because the parser would refuse "hash-password" as an
    // unexpected positional argument; it matches only when it is the sole argument.
    if (arguments.size() == 2 && arguments.at(1) == QLatin1String("hash-password"))
        return hashPassword();

    QCommandLineParser parser;
    const QCommandLineOption configOption(QStringLiteral("config"), QStringLiteral("Configuration file."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption pluginOption(QStringLiteral("plugin"), QStringLiteral("Plug-in library."),
                                          QStringLiteral("PATH"));
    const QCommandLineOption logLevelOption(QStringLiteral("log-level"), QStringLiteral("Lowest level logged."),
                                            QStringLiteral("LEVEL"), QStringLiteral("info"));
    const QCommandLineOption checkOption(QStringLiteral("check"), QStringLiteral("Only check the configuration."));
    parser.addOptions({configOption, pluginOption, logLevelOption, checkOption});
    if (!parser.parse(arguments))
        return refuseUsage(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return refuseUsage(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    if (!parser.isSet(configOption))
        return refuseUsage(QStringLiteral("--config FILE is required"));
    const QString configFile = parser.value(configOption);
    const QString pluginPath = parser.isSet(pluginOption) ? parser.value(pluginOption) : defaultPluginPath();
    // Returns before the log level is read, so an unknown --log-level does not affect --check.
    if (parser.isSet(checkOption))
        return checkConfig(configFile, pluginPath);

    const std::optional<Logger::Level> level = Logger::levelFromName(parser.value(logLevelOption));
    if (!level)
        return refuseUsage(QStringLiteral("unknown log level \"%1\"").arg(parser.value(logLevelOption)));
    Logger logger;
    logger.setThreshold(*level);
    // Declared after the logger, so it is destroyed first and Qt messages stop reaching the logger
    // before the logger goes away.
    const QtMessagesToLog qtMessages(logger);
    // The exit code of the program is whatever run() returns.
    HostProcess host({configFile, pluginPath}, logger);
    return host.run();
}
