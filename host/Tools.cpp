/*
 * Builds each identifier from a random UUID in text form, without braces.
 */
#include "Tools.h"

#include <QUuid>

QString Tools::createUniqueID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
