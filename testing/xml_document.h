// A chart's document read with expat into a tree of elements, for the tests and
// the chart's fuzz target: expat checks that it is well-formed XML in UTF-8, and
// the tree lets them look at its elements.
#ifndef KESTRUM_TESTING_XML_DOCUMENT_H_
#define KESTRUM_TESTING_XML_DOCUMENT_H_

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

// Whether this build could read documents: the cross builds find no expat for
// their target, and a test that reads one is skipped there (the golden cases
// still hold those builds' charts to the same bytes).
bool xmlReaderAvailable();

// Reads a whole document as UTF-8, whatever its declaration says. Returns nothing
// and says why, and where, in error when it is not well-formed: bad UTF-8 or
// characters XML forbids, unmatched or misnested tags, repeated attributes, a
// bare "&" or "<", an unknown entity, text or a second element outside the root.
std::optional<XmlElement> readXml(std::string_view document, std::string& error);

}  // namespace kestrum::testing

#endif  // KESTRUM_TESTING_XML_DOCUMENT_H_
