// zubpack: writes, lists, checks and extracts the demo's data packs, and
// starts a new show from the one compiled in.
#include <cstdio>

#include "zubpack.h"

int main(int argc, char** argv) {
  return runZubpack(argc, argv, stdout, stderr, starterShow());
}
