// The host's abstract plug-in interface. The slot order is part of the
// binary contract with the host: never reorder these operations.
#pragma once

#include "records.h"

#include <QtPlugin>

#define ZELInterface_iid "com.zel-connect.ZEL/1.0.7"

class ZELInterface {
public:
    virtual ~ZELInterface() = default;
    virtual bool init() = 0;
    virtual bool readData(LogList* list) = 0;
    virtual bool getEventData(LogList* list) = 0;
    virtual bool logCallback(LogList* list) = 0;
    virtual bool writeData(LogList* list) = 0;
    virtual bool stopPlugin() = 0;
};

Q_DECLARE_INTERFACE(ZELInterface, ZELInterface_iid)
