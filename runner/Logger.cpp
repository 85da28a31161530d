/*
 * Formats each log entry as a UTC timestamp with milliseconds, the level name and the text
 * flattened to one line, and hands it to a sink, standard error by default. The threshold is
 * atomic and read without the lock, so rejected levels cost one load; the mutex makes sink calls
 * one at a time so lines from different threads never interleave.
 */
#include "runner/Logger.h"

#include <QDateTime>

#include <cstdio>

namespace {
void writeToStandardError(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    // Flushed per line so each entry appears at once.
    std::fflush(stderr);
}

// Keeps one entry on one line, whatever the text carries.
QString singleLine(QString text)
{
    // CRLF is replaced first, so it becomes one space rather than two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}
}  // namespace

Logger::Logger() : sink_(writeToStandardError) {}

Logger::Logger(Sink sink) : sink_(std::move(sink)) {}

void Logger::setThreshold(Level level)
{
    threshold_.store(static_cast<int>(level), std::memory_order_relaxed);
}

bool Logger::wants(Level level) const
{
    // A level is wanted when its numeric value is at least the threshold's.
    return static_cast<int>(level) >= threshold_.load(std::memory_order_relaxed);
}

void Logger::log(Level level, const QString& text)
{
    // Debug lines arrive per node and cycle: a dropped one must cost nothing.
    if (!wants(level))
        return;
    QMutexLocker lock(&mutex_);
    const QString time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    sink_(time + QLatin1Char(' ') + levelName(level) + QLatin1Char(' ') + singleLine(text));
}

QString Logger::levelName(Level level)
{
    switch (level) {
        case Level::Debug:
            return QStringLiteral("debug");
        case Level::Info:
            return QStringLiteral("info");
        case Level::Warning:
            return QStringLiteral("warning");
        case Level::Error:
            return QStringLiteral("error");
    }
    // Reached only for a value outside the four enumerators.
    return QStringLiteral("info");
}

std::optional<Logger::Level> Logger::levelFromName(const QString& name)
{
    // Exact, case-sensitive match of the names levelName gives; any other text yields nullopt.
    for (Level level : {Level::Debug, Level::Info, Level::Warning, Level::Error}) {
        if (levelName(level) == name)
            return level;
    }
    return std::nullopt;
}
