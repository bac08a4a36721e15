#include <cstdio>

#include "start_sequence.h"

int main(int argc, char** argv) {
  int status = tavrin::shell::process_entry(std::vector<std::string>(argv, argv + argc));
  std::fflush(stdout);
  return status;
}
