#include "update/updater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "support/own_log.h"
#include "support/scratch_dir.h"

namespace update {
namespace {

using ::testing::HasSubstr;
using testing_support::OwnLog;
using testing_support::ScratchDir;

// Paths below the root are the root's text plus "/bin/zel" and the like: without a root of its
// own they would name the system's folders.
TEST(RunUpdate, WithoutAnAbsoluteRootNothingIsTouched) {
  ScratchDir dir;
  const std::string package = dir.Write("zel.zip", "not looked at");
  for (const char* root : {"", "campus", "./campus"}) {
    OwnLog log;
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunUpdate({"--version", "9"}, UpdaterSettings{root, package}, out, err), 1) << root;
    EXPECT_THAT(log.Text(), HasSubstr("the installation's folder is unknown")) << root;
    EXPECT_EQ(log.Count("\n"), 1u) << log.Text();
  }
}

}  // namespace
}  // namespace update
