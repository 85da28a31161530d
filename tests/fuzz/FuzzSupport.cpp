/*
 * Installs a Qt message handler that discards every message.
 */
#include "FuzzInput.h"

#include <QtGlobal>

void silenceQtMessages()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}
