#pragma once
// What every sample engine shares. The client starts an engine as
//   TYPE des_url -i TID [param...]
// and, once it has ended (within the client's limit of 120 s), uploads the result file
// upload/TYPE.txt under the install root (the parent of the engine's own folder) unchanged.
//
// The result file is "key=value" lines: type, tid, target and status ("ok", or "error" with
// error holding the reason), then the engine's figures. It is written whole beside its place
// and moved over it, so the client never reads half a file; it is written on every path,
// a wrong command line included, so a stale result is never uploaded as this task's.
// Exit status: 0 measured, 1 the measurement failed, 2 the command line is wrong.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace engines {

struct NumberOption {
  const char* flag;  // "-c"
  long low;
  long high;
  long fallback;
  const char* meaning;  // for the usage text
};

struct EngineCall {
  std::string target;
  std::string tid;
  std::map<std::string, long> numbers;  // every option of the engine, given or defaulted
};

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Measurement {
  bool ok = false;
  Fields fields;      // the figures, in the order written
  std::string error;  // why it failed
};

struct EngineSpec {
  std::string type;     // the program's name and the result file's
  std::string target;   // what des_url names, for the usage text
  std::vector<NumberOption> options;
  std::function<Measurement(const EngineCall&)> measure;
};

// The call, or the reason the command line is wrong (the TID is kept when it could be read).
struct ParsedCall {
  EngineCall call;
  std::string error;
};
ParsedCall ParseEngineArguments(const std::vector<std::string>& arguments, const std::vector<NumberOption>& options);

std::string ResultText(const std::string& type, const EngineCall& call, const Measurement& measurement);

// <upload>/<type>.txt, written whole into a folder of this user's alone; the reason when it
// cannot be.
std::string WriteResultFile(const std::string& upload, const std::string& type, const std::string& text);

std::string UsageText(const EngineSpec& spec);

// Parses, measures, writes the result file, reports on standard error; returns the exit status.
int RunEngine(const EngineSpec& spec, const std::vector<std::string>& arguments, const std::string& upload);

// Milliseconds with three decimals, as the figures are written.
std::string Milliseconds(double ms);

}  // namespace engines
