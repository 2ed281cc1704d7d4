/*
 * Shared plumbing for the engines. RunEngine parses the command line into an EngineCall, calls the
 * engine's measure only when parsing succeeded, and turns the outcome into key=value text. It then
 * writes that text to a hidden file named with the process id and renames it over <type>.txt, and
 * picks the exit status. The result file is written even when the command line is wrong, so the
 * error reaches the file as well as standard error.
 */
#include "engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "util/private_folder.h"

namespace engines {
namespace {

namespace fs = std::filesystem;

// The whole text must be consumed, so "12x", "" and "+5" fail, and a value too large for long
// fails as out of range.
bool ParseNumber(const std::string& text, long& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// A value goes into a line of its own: a line end inside it would forge another key.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

// Defaults are filled in first, so numbers holds every option even when parsing stops early. The
// rest must be flag/value pairs.
ParsedCall ParseEngineArguments(const std::vector<std::string>& arguments, const std::vector<NumberOption>& options) {
  ParsedCall parsed;
  for (const NumberOption& option : options) parsed.call.numbers[option.flag] = option.fallback;
  if (arguments.empty() || arguments[0].empty() || arguments[0].starts_with("-")) {
    parsed.error = "the first argument must be the target";
    return parsed;
  }
  parsed.call.target = arguments[0];
  bool have_tid = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& flag = arguments[i];
    if (i + 1 == arguments.size()) {
      parsed.error = flag.starts_with("-") ? flag + " needs a value" : "unexpected argument \"" + flag + "\"";
      return parsed;
    }
    // The next argument is taken as the value whatever it is, so "-i -t" sets the TID to "-t".
    const std::string& value = arguments[++i];
    if (flag == "-i") {
      parsed.call.tid = value;
      have_tid = true;
      continue;
    }
    const NumberOption* known = nullptr;
    for (const NumberOption& option : options) {
      if (flag == option.flag) known = &option;
    }
    if (known == nullptr) {
      parsed.error = "unknown option \"" + flag + "\"";
      return parsed;
    }
    long number = 0;
    // With the range 1 to 100, "-t 0" and "-t 101" are rejected and "-t 10" is stored. A repeated
    // flag keeps its last value.
    if (!ParseNumber(value, number) || number < known->low || number > known->high) {
      parsed.error = flag + " needs a whole number from " + std::to_string(known->low) + " to " +
                     std::to_string(known->high) + ", not \"" + value + "\"";
      return parsed;
    }
    parsed.call.numbers[flag] = number;
  }
  // "-i" given an empty value counts as missing.
  if (!have_tid || parsed.call.tid.empty()) parsed.error = "-i TID is required";
  return parsed;
}

// Lines come in a fixed order: type, tid, target, status, error when failed, then the fields in
// order. Only values pass through OneLine, not keys or the type.
std::string ResultText(const std::string& type, const EngineCall& call, const Measurement& measurement) {
  std::string text = "type=" + type + "\ntid=" + OneLine(call.tid) + "\ntarget=" + OneLine(call.target) + "\n";
  text += measurement.ok ? "status=ok\n" : "status=error\nerror=" + OneLine(measurement.error) + "\n";
  for (const auto& [key, value] : measurement.fields) text += key + "=" + OneLine(value) + "\n";
  return text;
}

std::string WriteResultFile(const std::string& upload, const std::string& type, const std::string& text) {
  const fs::path folder = upload;
  const fs::path target = folder / (type + ".txt");
  const fs::path partial = folder / ("." + type + ".txt." + std::to_string(::getpid()));
  std::error_code error = util::EnsurePrivateFolder(upload);
  if (error) return "cannot create " + folder.string() + ": " + error.message();
  {
    // The result names the client; it is the user's alone whatever the umask.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // fchmod sets 0600 exactly even if a leftover partial with the same name already existed,
    // since O_CREAT keeps an existing file's mode.
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
      if (fd >= 0) ::close(fd);
      return "cannot write " + partial.string();
    }
    ::close(fd);
    // Reopened by path and truncated, so the file keeps the mode just set.
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file << text;
    file.flush();
    // The flush makes a write error show in the stream state before anything is renamed.
    if (!file) {
      fs::remove(partial, error);
      return "cannot write " + partial.string();
    }
  }
  // The rename stays within one folder, so the target is replaced in one step.
  fs::rename(partial, target, error);
  if (error) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    return "cannot move the result to " + target.string() + ": " + error.message();
  }
  return {};
}

std::string UsageText(const EngineSpec& spec) {
  std::string text = "usage: " + spec.type + " TARGET -i TID";
  for (const NumberOption& option : spec.options) text += std::string(" [") + option.flag + " N]";
  text += "\n  TARGET  " + spec.target + "\n  -i TID  the task id the result is filed under\n";
  for (const NumberOption& option : spec.options) {
    text += std::string("  ") + option.flag + " N    " + option.meaning + " (" + std::to_string(option.low) + " to " +
            std::to_string(option.high) + ", default " + std::to_string(option.fallback) + ")\n";
  }
  text += "The result goes to " + spec.type + ".txt in the client's upload folder as key=value lines.\n"
          "Exit status: 0 measured, 1 the measurement failed, 2 the command line is wrong.\n";
  return text;
}

int RunEngine(const EngineSpec& spec, const std::vector<std::string>& arguments, const std::string& upload) {
  // Help is recognised only as the sole argument.
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    std::cout << UsageText(spec);
    return 0;
  }
  const ParsedCall parsed = ParseEngineArguments(arguments, spec.options);
  const Measurement measurement = parsed.error.empty() ? spec.measure(parsed.call) : Measurement{false, {}, parsed.error};
  const std::string written = WriteResultFile(upload, spec.type, ResultText(spec.type, parsed.call, measurement));
  // A wrong command line yields 2 even if the write also failed. A write failure outranks a failed
  // measurement, though both yield 1.
  if (!parsed.error.empty()) {
    std::cerr << spec.type << ": " << parsed.error << "\n" << UsageText(spec);
    return 2;
  }
  if (!written.empty()) {
    std::cerr << spec.type << ": " << written << "\n";
    return 1;
  }
  if (!measurement.ok) {
    std::cerr << spec.type << ": " << measurement.error << "\n";
    return 1;
  }
  return 0;
}

// 12.34567 ms is written as "12.346".
std::string Milliseconds(double ms) {
  char text[48];
  std::snprintf(text, sizeof text, "%.3f", ms);
  return text;
}

}  // namespace engines
