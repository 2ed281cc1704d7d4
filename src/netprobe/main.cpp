#include <iostream>
#include <string>
#include <vector>

#include "netprobe/netprobe.h"

int main(int argc, char** argv) {
  return netprobe::Run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
