// zel-host running in the background, for tests of the host program.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <signal.h>
#include <sys/types.h>

// zel-host running in the background; its standard error is collected as
// it comes.
class RunningHost {
public:
    explicit RunningHost(const QStringList& arguments, const QString& program = QStringLiteral(ZEL_HOST_PATH))
    {
        // The stack may print to standard output; only the host's log matters here.
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setReadChannel(QProcess::StandardError);
        process_.start(program, arguments);
        process_.waitForStarted();
    }
    ~RunningHost()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    // Waits until a line containing part has been logged after the first
    // `after` lines; false when the host ended first.
    bool waitForLine(const QString& part, int after = 0)
    {
        while (lineIndex(part, after) < 0) {
            if (!process_.waitForReadyRead(60000) && process_.state() == QProcess::NotRunning)
                return lineIndex(part, after) >= 0;
            read();
        }
        return true;
    }

    int lineIndex(const QString& part, int after = 0)
    {
        read();
        for (int index = after; index < lines_.size(); ++index) {
            if (lines_.at(index).contains(part))
                return index;
        }
        return -1;
    }

    void signal(int signalNumber) { ::kill(static_cast<pid_t>(process_.processId()), signalNumber); }

    // The exit status, or -1 when the host crashed or did not end.
    int waitForExit()
    {
        process_.waitForFinished(120000);
        read();
        return process_.exitStatus() == QProcess::NormalExit && process_.state() == QProcess::NotRunning
                   ? process_.exitCode()
                   : -1;
    }

    QString log() const { return lines_.join(QLatin1Char('\n')); }
    int count(const QString& part)
    {
        read();
        return lines_.filter(part).size();
    }
    qint64 pid() const { return process_.processId(); }

private:
    void read()
    {
        pending_ += QString::fromUtf8(process_.readAllStandardError());
        const int end = pending_.lastIndexOf(QLatin1Char('\n'));
        if (end < 0)
            return;
        lines_ += pending_.left(end).split(QLatin1Char('\n'));
        pending_ = pending_.mid(end + 1);
    }

    QProcess process_;
    QString pending_;
    QStringList lines_;
};
