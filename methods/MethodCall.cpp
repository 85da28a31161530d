#include "methods/MethodCall.h"

UA_StatusCode methodCallback(UA_Server*, const UA_NodeId*, void*, const UA_NodeId*, void*, const UA_NodeId*, void*,
                             size_t, const UA_Variant*, size_t, UA_Variant*)
{
    return UA_STATUSCODE_BADNOTIMPLEMENTED;
}
