#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "netprobe/netprobe.h"
#include "util/process_end.h"

int main(int argc, char** argv) {
  const netprobe::Console console{std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) == 1};
  const int code = netprobe::Run(std::vector<std::string>(argv + 1, argv + argc), console);
  // A segment run's workers may still be waiting on late hops: end without joining them.
  util::EndProcess(code);
}
