#pragma once
// Layout files: a window's size and caption, its font table, default attributes per kind and
// its nested controls, as XML:
//
//   <Window size="816,560" caption="0,0,0,40">
//     <Font id="3" name="Noto Sans CJK SC" size="14" bold="true"/>
//     <Default name="Button" value="textcolor=&quot;FF333333&quot;"/>
//     <VerticalLayout> <Label name="title" text="…"/> … </VerticalLayout>
//   </Window>
//
// The XML is first read into a small tree of nodes (kind, attributes in order, children);
// the builder then creates each control through a registry of kinds and applies the kind's
// defaults and then its own attributes. An element of an unknown kind is skipped with all it
// holds, an unknown attribute is ignored, and a malformed value is reported with the name of
// the control it belongs to while the rest of the layout is still built.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uikit/attribute_list.h"
#include "uikit/control.h"
#include "uikit/control_registry.h"

namespace uikit {

struct LayoutNode {
  std::string kind;
  std::vector<Attribute> attributes;
  std::vector<LayoutNode> children;
};

struct FontSpec {
  int id = 0;
  std::string family;
  int size = 12;  // pixels
  bool bold = false;
  bool underline = false;
  bool italic = false;
  bool is_default = false;
  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

struct LayoutDocument {
  std::vector<Attribute> window_attributes;
  std::vector<std::vector<Attribute>> fonts;           // each <Font>'s attributes
  std::vector<std::pair<std::string, std::string>> defaults;  // kind, attribute list
  // The other elements of the window; the first one of a known kind is the root control.
  std::vector<LayoutNode> elements;
};

// Nothing, with `error` set, when the text is not XML or has no <Window> at its top.
std::optional<LayoutDocument> ParseLayoutXml(std::string_view xml, std::string* error = nullptr);

// The window as the layout describes it.
struct WindowLayout {
  Size size;
  int caption_height = 0;  // the bottom of `caption`: the band that drags the window
  Size min_size;
  Size max_size;           // 0: no limit
  Edges size_box;          // how far in from each edge a drag resizes
  Size round_corner;
};

struct BuiltLayout {
  WindowLayout window;
  std::vector<FontSpec> fonts;
  std::unique_ptr<Control> root;  // null when the layout has no control
  std::vector<AttributeProblem> problems;

  // The font with `id`, or the default font, or null with an empty table.
  const FontSpec* Font(int id) const;
};

BuiltLayout BuildLayout(const LayoutDocument& document, const ControlRegistry& registry = ControlRegistry::Stock());

// ParseLayoutXml, then BuildLayout.
std::optional<BuiltLayout> BuildLayoutFromXml(std::string_view xml, std::string* error = nullptr,
                                              const ControlRegistry& registry = ControlRegistry::Stock());

}  // namespace uikit
