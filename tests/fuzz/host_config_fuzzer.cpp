// Any bytes as the host program's configuration file.
#include "FuzzInput.h"
#include "runner/HostConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

QString configPath()
{
    static QTemporaryDir folder;
    return folder.filePath(QStringLiteral("host.json"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QFile file(configPath());
    // Truncate drops the previous input's bytes. A file that cannot be opened aborts, so the run
    // fails loudly instead of testing nothing.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();
    // The result is discarded; the target only exercises loading arbitrary bytes.
    loadHostConfig(file.fileName());
    return 0;
}
