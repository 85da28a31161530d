// The stack with its client API, for the benchmark programs only.
#pragma once

#if defined(__GNUC__)
#pragma GCC system_header
#endif

#include "server/UaStack.h"

#include <open62541/client.h>
#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>
#include <open62541/client_subscriptions.h>
