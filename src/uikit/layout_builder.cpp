/*
 * Reads layout XML with Boost.PropertyTree into LayoutNode trees, then builds controls from them.
 * ParseLayoutXml checks the nesting depth, parses the text, finds the top Window element and sorts
 * its children into fonts, defaults and other elements. Builder then reads the window attributes
 * and fonts and builds the first element whose kind the registry knows. Malformed values collect
 * in BuiltLayout::problems instead of stopping the build. Element and attribute names are compared
 * without regard to case.
 */
#include "uikit/layout_builder.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <sstream>
#include <string>

#include "uikit/ascii_case.h"
#include "uikit/container.h"
#include "util/xml_depth.h"

namespace uikit {
namespace {

using boost::property_tree::ptree;

std::vector<Attribute> AttributesOf(const ptree& element) {
  std::vector<Attribute> attributes;
  // The property tree keeps an element's XML attributes under the child key <xmlattr>; an element
  // with no attributes has no such child.
  if (auto xmlattr = element.get_child_optional("<xmlattr>")) {
    for (const auto& [name, value] : *xmlattr) attributes.push_back({name, value.data()});
  }
  return attributes;
}

bool IsMarkup(const std::string& key) { return key.starts_with('<'); }  // <xmlattr>, <xmlcomment>, <xmltext>

LayoutNode ReadNode(const std::string& kind, const ptree& element) {
  LayoutNode node{kind, AttributesOf(element), {}};
  for (const auto& [key, child] : element) {
    // Child elements keep their file order; markup keys such as text and comments are dropped.
    if (!IsMarkup(key)) node.children.push_back(ReadNode(key, child));
  }
  return node;
}

// Gives the first attribute whose name matches in any case, or an empty string when none does.
std::string ValueOf(const std::vector<Attribute>& attributes, std::string_view name) {
  for (const Attribute& attribute : attributes) {
    if (EqualsIgnoringCase(attribute.name, name)) return attribute.value;
  }
  return {};
}

class Builder {
 public:
  Builder(const LayoutDocument& document, const ControlRegistry& registry) : document_(document), registry_(registry) {}

  BuiltLayout Build() {
    ReadWindow();
    ReadFonts();
    for (const LayoutNode& element : document_.elements) {
      // Elements of unknown kinds before the root are skipped; elements after the first known one
      // are never built.
      if (!registry_.Knows(element.kind)) continue;
      built_.root = BuildControl(element);
      break;
    }
    return std::move(built_);
  }

 private:
  void Report(std::string control, const Attribute& attribute) {
    built_.problems.push_back({std::move(control), attribute.name, attribute.value});
  }

  void ReadWindow() {
    WindowLayout& window = built_.window;
    for (const Attribute& attribute : document_.window_attributes) {
      std::string name = AsciiLower(attribute.name);
      bool ok = true;
      // size, mininfo, maxinfo and roundcorner share one size parser; the nested conditional picks
      // which field gets the result.
      if (name == "size" || name == "mininfo" || name == "maxinfo" || name == "roundcorner") {
        auto size = ParseSize(attribute.value);
        ok = size.has_value();
        if (ok) (name == "size" ? window.size : name == "mininfo" ? window.min_size : name == "maxinfo" ? window.max_size : window.round_corner) = *size;
      } else if (name == "caption") {
        auto caption = ParseRect(attribute.value);
        ok = caption.has_value();
        // Only the bottom edge of caption is kept: with caption="0,0,0,40" the drag band is 40
        // pixels high.
        if (ok) window.caption_height = caption->bottom;
      } else if (name == "sizebox") {
        auto box = ParseEdges(attribute.value);
        ok = box.has_value();
        if (ok) window.size_box = *box;
      }
      if (!ok) Report("Window", attribute);
    }
  }

  void ReadFonts() {
    for (std::size_t index = 0; index < document_.fonts.size(); ++index) {
      // A font without an id is numbered by its place in the table.
      FontSpec font;
      font.id = static_cast<int>(index);
      for (const Attribute& attribute : document_.fonts[index]) {
        std::string name = AsciiLower(attribute.name);
        bool ok = true;
        if (name == "id" || name == "size") {
          auto number = ParseInt(attribute.value);
          ok = number.has_value();
          // An explicit id replaces the index, so two fonts can share an id; Font then returns the
          // first of them.
          if (ok) (name == "id" ? font.id : font.size) = *number;
        } else if (name == "name") {
          font.family = attribute.value;
        } else if (name == "bold" || name == "underline" || name == "italic" || name == "default") {
          auto flag = ParseBool(attribute.value);
          ok = flag.has_value();
          if (ok) (name == "bold" ? font.bold : name == "underline" ? font.underline : name == "italic" ? font.italic : font.is_default) = *flag;
        }
        // Problems name the font by its index in the table, since a font has no control name.
        if (!ok) Report("Font " + std::to_string(index), attribute);
      }
      // A font is kept even when some of its attributes failed; those fields keep their defaults.
      built_.fonts.push_back(font);
    }
  }

  std::unique_ptr<Control> BuildControl(const LayoutNode& node) {
    // Null for an unknown kind, and the caller then drops the element with all its children.
    std::unique_ptr<Control> control = registry_.Create(node.kind);
    if (!control) return nullptr;
    // The name first, so that every problem below can be reported with it.
    control->SetName(ValueOf(node.attributes, "name"));
    // Every Default entry for this kind is applied in file order before the element's own
    // attributes, so the element's own attributes are applied last.
    for (const auto& [kind, list] : document_.defaults) {
      if (!EqualsIgnoringCase(kind, node.kind)) continue;
      for (AttributeProblem& problem : control->ApplyAttributeList(list)) built_.problems.push_back(std::move(problem));
    }
    for (const Attribute& attribute : node.attributes) {
      // Only malformed values are reported; unknown attributes pass silently.
      if (control->SetAttribute(attribute.name, attribute.value) == AttributeResult::kMalformed) {
        Report(control->name(), attribute);
      }
    }
    // Children of a control that is not a container are ignored.
    auto* container = dynamic_cast<Container*>(control.get());
    if (container != nullptr) {
      for (const LayoutNode& child : node.children) {
        if (auto built = BuildControl(child)) container->Add(std::move(built));
      }
    }
    return control;
  }

  const LayoutDocument& document_;
  const ControlRegistry& registry_;
  BuiltLayout built_;
};

}  // namespace

const FontSpec* BuiltLayout::Font(int id) const {
  const FontSpec* fallback = nullptr;
  for (const FontSpec& font : fonts) {
    // An exact id match wins even after a default font was seen. Otherwise the first font marked
    // default is used, and failing that the first font. With ids {0 marked default, 3}, Font(3)
    // gives the second font and Font(7) gives the first.
    if (font.id == id) return &font;
    if (font.is_default && fallback == nullptr) fallback = &font;
  }
  if (fallback == nullptr && !fonts.empty()) fallback = &fonts.front();
  return fallback;
}

std::optional<LayoutDocument> ParseLayoutXml(std::string_view xml, std::string* error) {
  // The reader, and the tree walks after it, recurse once per level.
  if (!util::XmlDepthWithin(xml)) {
    if (error != nullptr) *error = "elements nested deeper than " + std::to_string(util::kXmlDepthLimit) + " levels";
    return std::nullopt;
  }
  ptree tree;
  try {
    std::istringstream stream{std::string(xml)};
    // read_xml reports a parse failure by throwing; its message goes to error.
    boost::property_tree::read_xml(stream, tree);
  } catch (const boost::property_tree::ptree_error& failure) {
    if (error != nullptr) *error = failure.what();
    return std::nullopt;
  }
  const ptree* window = nullptr;
  for (const auto& [key, child] : tree) {
    // Only top-level children are searched, and the first Window, in any case, is taken.
    if (EqualsIgnoringCase(key, "Window")) {
      window = &child;
      break;
    }
  }
  if (window == nullptr) {
    if (error != nullptr) *error = "no <Window> element at the top of the layout";
    return std::nullopt;
  }
  LayoutDocument document;
  document.window_attributes = AttributesOf(*window);
  for (const auto& [key, child] : *window) {
    if (IsMarkup(key)) continue;
    if (EqualsIgnoringCase(key, "Font")) {
      document.fonts.push_back(AttributesOf(child));
    } else if (EqualsIgnoringCase(key, "Default")) {
      auto attributes = AttributesOf(child);
      // A Default keeps its name and value attributes as a kind and an unparsed attribute list; a
      // missing one becomes an empty string.
      document.defaults.emplace_back(ValueOf(attributes, "name"), ValueOf(attributes, "value"));
    } else {
      document.elements.push_back(ReadNode(key, child));
    }
  }
  return document;
}

BuiltLayout BuildLayout(const LayoutDocument& document, const ControlRegistry& registry) {
  return Builder(document, registry).Build();
}

std::optional<BuiltLayout> BuildLayoutFromXml(std::string_view xml, std::string* error, const ControlRegistry& registry) {
  auto document = ParseLayoutXml(xml, error);
  if (!document) return std::nullopt;
  return BuildLayout(*document, registry);
}

}  // namespace uikit
