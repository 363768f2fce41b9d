// zubpack: writes, lists, checks and extracts the demo's data packs.
#include <cstdio>

#include "zubpack.h"

int main(int argc, char** argv) {
  return runZubpack(argc, argv, stdout, stderr);
}
