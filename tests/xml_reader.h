// A small, strict XML reader for the tests: enough of XML 1.0 to check that a
// document is well-formed UTF-8 and to look at its elements.
#ifndef KESTRUM_TESTS_XML_READER_H_
#define KESTRUM_TESTS_XML_READER_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum::testing {

struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;  // values with references resolved
  std::vector<XmlElement> children;
  std::string text;  // the character data directly inside, references resolved

  // The attribute's value, or "" when it has none.
  std::string attribute(const std::string& key) const;
  // This element's text followed by that of its children, depth first.
  std::string allText() const;
  // Every element at or below this one for which match(element) holds, in document order.
  template <typename Match>
  void collect(Match&& match, std::vector<const XmlElement*>& found) const {
    if (match(*this)) found.push_back(this);
    for (const XmlElement& child : children) child.collect(match, found);
  }
};

// Reads a whole document: an optional XML declaration, comments, one root
// element. Returns nothing and says why in error when the document is not
// well-formed: bad UTF-8 or characters XML forbids, unmatched or misnested tags,
// repeated attributes, a bare "&" or "<", an unknown entity, text outside the root.
std::optional<XmlElement> readXml(std::string_view document, std::string& error);

}  // namespace kestrum::testing

#endif  // KESTRUM_TESTS_XML_READER_H_
