#pragma once

// A TCP port on loopback that nothing listens on right now (the kernel's
// choice), so tests can run in parallel.
unsigned short freeTcpPort();
