// A bare open62541 server with the benchmark plant's items as static Double
// variables: the reference that the plug-in is measured against; with
// "datasource", each variable is served by a data source that answers a fixed
// value (the cost floor of serving values through callbacks).
//
//   bench_bare_server PORT ITEMS FOLDERS [datasource]
// Prints "ready" once it listens; runs until SIGINT or SIGTERM.
#include "bench/BareNodes.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
volatile UA_Boolean running = true;

void stop(int)
{
    running = false;
}
}  // namespace

int main(int argc, char* argv[])
{
    const bool dataSource = argc == 5 && std::string(argv[4]) == "datasource";
    if (argc != 4 && !dataSource) {
        std::fprintf(stderr, "usage: bench_bare_server PORT ITEMS FOLDERS [datasource]\n");
        return 2;
    }
    std::signal(SIGINT, stop);
    std::signal(SIGTERM, stop);
    UA_Server* server = UA_Server_new();
    UA_ServerConfig* config = UA_Server_getConfig(server);
    UA_StatusCode status =
        UA_ServerConfig_setMinimal(config, static_cast<UA_UInt16>(std::atoi(argv[1])), nullptr);
    if (status == UA_STATUSCODE_GOOD) {
        status = addBareNodes(server, std::atoi(argv[2]), std::atoi(argv[3]),
                              dataSource ? BareValues::DataSource : BareValues::Static);
    }
    if (status == UA_STATUSCODE_GOOD)
        status = UA_Server_run_startup(server);
    if (status != UA_STATUSCODE_GOOD) {
        std::fprintf(stderr, "bench_bare_server: %s\n", UA_StatusCode_name(status));
        UA_Server_delete(server);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    while (running)
        UA_Server_run_iterate(server, true);
    UA_Server_run_shutdown(server);
    UA_Server_delete(server);
    return 0;
}
