/*
 * Headless wires a virtual loop, a headless backend and a toolkit together. TestWindow loads a
 * chosen skin file from a chosen resource and records its init calls, clicks and messages in
 * public vectors, with optional hooks that run after each record. Tests build a Headless, then a
 * TestWindow on its toolkit, and read the vectors afterwards.
 */
#pragma once
// A toolkit on the headless backend and the virtual-time loop, with the client's skin as
// resource 102 and a test skin as resource 200, and a window whose slots record what
// reaches them.

#include <functional>
#include <string>
#include <vector>

#include "support/virtual_loop.h"
#include "uikit/embedded_skin.h"
#include "uikit/headless_backend.h"
#include "uikit/toolkit.h"
#include "uikit/window_impl_base.h"

namespace uikit::testing {

// Headless registers the client skin and the test skin under these ids; TestWindow defaults to
// kTestSkin.
inline constexpr int kClientSkin = 102;
inline constexpr int kTestSkin = 200;

// skin/test.xml of resource 200.
inline constexpr const char* kTestLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="400,300" caption="0,0,0,30">
  <VerticalLayout name="root">
    <HorizontalLayout height="30">
      <Label name="title" text="测试"/>
      <Button name="minbtn" width="30"/>
      <Button name="maxbtn" width="30"/>
      <Button name="restorebtn" width="30"/>
      <Button name="closebtn" width="30"/>
    </HorizontalLayout>
    <HorizontalLayout height="40">
      <CheckBox name="check_tid_7" width="90" selected="true" text="任务"/>
      <Option name="op_a" width="60" group="g" selected="true"/>
      <Option name="op_b" width="60" group="g"/>
      <Button name="cancelbtn" width="60"/>
      <Button name="dup" width="60" text="first"/>
    </HorizontalLayout>
    <Container height="40">
      <Button name="covered" float="true" pos="0,0,100,40"/>
      <Label name="cover" float="true" pos="0,0,100,40"/>
      <Button name="hidden" float="true" pos="100,0,200,40" visible="false"/>
      <Button name="disabled" float="true" pos="200,0,300,40" enabled="false"/>
      <Edit name="edit" float="true" pos="300,0,400,40" maxchar="10"/>
    </Container>
    <Label name="dup" text="second"/>
  </VerticalLayout>
</Window>)";

// Members are built in declaration order, so loop exists before the backend takes it and the
// backend exists before the toolkit. Reordering them would pass references to members not yet
// built.
struct Headless {
  Headless();

  testing_support::VirtualLoop loop;
  HeadlessBackend backend{loop};
  Toolkit toolkit{backend};
};

class TestWindow : public WindowImplBase {
 public:
  TestWindow(Toolkit& toolkit, std::string skin_file = "test.xml", int resource_id = kTestSkin)
      : WindowImplBase(toolkit), skin_file_(std::move(skin_file)), resource_id_(resource_id) {}

  std::string GetWindowClassName() const override { return "zeltest"; }
  std::string GetSkinFolder() const override { return "skin\\"; }
  std::string GetSkinFile() const override { return skin_file_; }
  int GetResourceId() const override { return resource_id_; }

  void InitControls() override {
    // Records whether the window was visible and already had a root when InitControls ran.
    events.push_back(std::string("init:") + (IsWindowVisible() ? "shown" : "hidden") + (root() ? ":built" : ":empty"));
    if (on_init) on_init();
  }
  void OnWindowInit() override {
    events.push_back("windowinit");
    if (on_window_init) on_window_init();
  }
  void OnControlClick(const std::string& name, Control& sender) override {
    clicks.push_back(name);
    // The click is recorded first; the base handling runs unless on_click is set and returns true.
    if (on_click && on_click(name, sender)) return;
    WindowImplBase::OnControlClick(name, sender);
  }
  std::intptr_t OnWindowMessage(const loop::Message& message, bool& handled) override {
    messages.push_back(message);
    // With no hook this returns 0 and leaves handled unchanged.
    return on_message ? on_message(message, handled) : 0;
  }

  std::vector<std::string> events;
  std::vector<std::string> clicks;
  std::vector<loop::Message> messages;
  std::function<void()> on_init;
  std::function<void()> on_window_init;
  // True: handled, the default click handling is skipped.
  std::function<bool(const std::string&, Control&)> on_click;
  std::function<std::intptr_t(const loop::Message&, bool&)> on_message;

 private:
  std::string skin_file_;
  int resource_id_;
};

}  // namespace uikit::testing
