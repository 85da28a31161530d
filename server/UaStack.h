// The one header that includes the open62541 stack. Its headers are C and
// not warning-clean under -Wextra in C++, so they are treated as system headers.
#pragma once

#if defined(__GNUC__)
#pragma GCC system_header
#endif

#include <open62541/plugin/accesscontrol_default.h>
#include <open62541/plugin/log_stdout.h>
#include <open62541/server.h>
#include <open62541/server_config_default.h>
#include <open62541/types.h>
