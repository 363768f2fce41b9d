#include "shell/zub.h"

int main(int argc, char** argv) {
  return runZub(argc, argv);
}
