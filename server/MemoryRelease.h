// glibc keeps memory freed after a large request (a big Browse, a long
// string) in its arenas, so the host's resident size would stay at its peak.
// Called regularly from every server; hands free pages back to the system
// when the process has grown well beyond the lowest size seen after a
// release. Process-wide, at most once a second.
#pragma once

void releaseFreedMemoryAfterGrowth();

// Resident size of this process in bytes; 0 when unknown.
long long residentBytes();
