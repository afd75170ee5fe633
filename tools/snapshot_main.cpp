// tangent-frames-snapshot's entry: the run is in snapshot.cpp.
#include "snapshot_tool.h"

int main(int argc, char** argv) { return SnapshotMain(argc, argv); }
