// The names the screenshot recorder gives the main window's pages, read from the client's own
// skin on the headless backend.
#include "app/window_screenshots.h"

#include <gtest/gtest.h>

#include "../uikit/headless_fixture.h"
#include "uikit/container.h"

namespace app {
namespace {

using uikit::testing::Headless;
using uikit::testing::TestWindow;

TEST(PageName, NamesEveryPageOfTheMainWindowBySkin) {
  Headless headless;
  TestWindow window(headless.toolkit, "frame.xml", uikit::testing::kClientSkin);
  ASSERT_TRUE(window.Create(nullptr, "main", 0));
  auto* pages = window.FindControl<uikit::TabLayout>("switch");
  ASSERT_NE(pages, nullptr);
  const char* const expected[] = {"report", "tests", "diagnosis", "run", "trace", "segment", "loading"};
  ASSERT_EQ(pages->count(), std::size(expected)) << "a page was added or removed: name it";
  for (int index = 0; index < static_cast<int>(std::size(expected)); ++index) {
    ASSERT_TRUE(pages->SelectItem(index));
    EXPECT_EQ(PageName(window), expected[index]) << index;
  }
}

TEST(PageName, AWindowWithoutThePageSwitchIsMain) {
  Headless headless;
  TestWindow window(headless.toolkit);
  ASSERT_TRUE(window.Create(nullptr, "test", 0));
  EXPECT_EQ(PageName(window), "main");
}

}  // namespace
}  // namespace app
