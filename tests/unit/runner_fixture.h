// Shared pieces of the host program's tests: a temporary folder for
// configuration and database files, a log that keeps every line, and the
// host's runtime with the echo test plug-in loaded in this process.
#pragma once

#include "runner/CycleScheduler.h"
#include "runner/HostConfig.h"
#include "runner/HostRuntime.h"
#include "runner/Logger.h"
#include "runner/PluginHost.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

inline QString echoPluginPath()
{
    return QFileInfo(QStringLiteral(PLUGIN_PATH)).dir().filePath(QStringLiteral("libecho_plugin.so"));
}

class CapturedLog {
public:
    void add(const QString& line)
    {
        QMutexLocker lock(&mutex_);
        lines_.append(line);
    }
    QStringList lines() const
    {
        QMutexLocker lock(&mutex_);
        return lines_;
    }
    int count(const QString& part) const { return lines().filter(part).size(); }

private:
    mutable QMutex mutex_;
    QStringList lines_;
};

struct ProcessResult {
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};

// Runs zel-host to its end; stdinText is written to its standard input.
inline ProcessResult runZelHost(const QStringList& arguments, const QByteArray& stdinText = {})
{
    QProcess process;
    process.start(QStringLiteral(ZEL_HOST_PATH), arguments);
    process.waitForStarted();
    process.write(stdinText);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

class RunnerTest : public ::testing::Test {
protected:
    RunnerTest() { logger.setThreshold(Logger::Level::Debug); }
    ~RunnerTest() override { stopHost(); }

    QString writeFile(const QString& name, const QByteArray& text)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
        return path;
    }

    // Loads the configuration, the plug-in (the echo plug-in unless named)
    // and its registration, as the host program does before its first cycle.
    void startHost(const QString& configFile, const QString& pluginPath = echoPluginPath())
    {
        const HostConfigResult loaded = loadHostConfig(configFile);
        ASSERT_EQ(loaded.faults, QStringList());
        runtime = std::make_unique<HostRuntime>(logger);
        QString error;
        ASSERT_TRUE(runtime->adopt(loaded.config, &error)) << error.toStdString();
        HostBackend::install(runtime.get());
        ASSERT_TRUE(pluginHost.load(pluginPath, &error)) << error.toStdString();
        ASSERT_TRUE(pluginHost.init(*runtime, &error)) << error.toStdString();
        scheduler = std::make_unique<CycleScheduler>(*runtime, *pluginHost.plugin());
    }

    void stopHost()
    {
        if (scheduler)
            pluginHost.plugin()->stopPlugin();
        scheduler.reset();
        HostBackend::install(nullptr);
        runtime.reset();
    }

    QString valueOf(const QString& name) const
    {
        DataValue value;
        return runtime->getDataValue(name, &value) ? value.values.value(QStringLiteral("value"))
                                                   : QStringLiteral("<none>");
    }

    QTemporaryDir folder;
    CapturedLog log;
    Logger logger{[this](const QString& line) { log.add(line); }};
    std::unique_ptr<HostRuntime> runtime;
    PluginHost pluginHost;
    std::unique_ptr<CycleScheduler> scheduler;
};
