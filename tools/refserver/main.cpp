/*
 * Parses the command line and runs the server; help text goes to standard output with 0, a wrong
 * command line to standard error.
 */
#include <iostream>
#include <string>
#include <vector>

#include "refserver/options.h"
#include "refserver/server.h"

int main(int argc, char** argv) {
  const refserver::ParsedOptions parsed =
      refserver::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    (parsed.exit_code == 0 ? std::cout : std::cerr) << parsed.message;
    return parsed.exit_code;
  }
  return refserver::Serve(*parsed.options, std::cout, std::cerr);
}
