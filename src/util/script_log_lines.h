#pragma once
// Log lines that scripts and end-to-end tests read (the demo, the client flow tests, the wire
// tests): their wording is a contract with those readers and changes only together with them.
#include <string>
#include <string_view>

namespace util::script_log {

// "segment test: campus 良好, carrier 一般, destination 未测"
inline std::string SegmentResult(std::string_view campus, std::string_view carrier, std::string_view destination) {
  return "segment test: campus " + std::string(campus) + ", carrier " + std::string(carrier) + ", destination " +
         std::string(destination);
}

// "test <id> rated 良好 (85)"
inline std::string RunRated(std::string_view test_id, std::string_view word, int score) {
  return "test " + std::string(test_id) + " rated " + std::string(word) + " (" + std::to_string(score) + ")";
}

// "the pushed test RT-<uuid> has ended"
inline std::string PushedTestEnded(std::string_view test_id) {
  return "the pushed test " + std::string(test_id) + " has ended";
}

}  // namespace util::script_log
