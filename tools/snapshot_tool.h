// The snapshot tool's whole run, called by its main (snapshot_main.cpp) and by
// the tests that run it with allocations failing.
#pragma once

// The exit code: 0 written, 1 not drawn in full or not written, 2 bad arguments.
int SnapshotMain(int argc, char** argv);
