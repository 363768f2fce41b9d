/*
 * Sets up the heap first, then hands the arguments to runZub.
 */
#include "shell/heap.h"
#include "shell/zub.h"

int main(int argc, char** argv) {
  setUpHeap();
  return runZub(argc, argv);
}
