#pragma once
// What the reference server's tests share: its XML documents read back as a tree, and route
// commands that note what would have started instead of starting it.
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tasks/task_list.h"

namespace refserver_testing {

inline boost::property_tree::ptree ReadXml(const std::string& text) {
  std::istringstream in(text);
  boost::property_tree::ptree tree;
  boost::property_tree::read_xml(in, tree);
  return tree;
}

class NoCommands : public tasks::RouteCommands {
 public:
  void Start(const std::string& command_line, bool) override { started.push_back(command_line); }
  void PauseAfterPostCommand() override {}
  std::vector<std::string> started;
};

}  // namespace refserver_testing
