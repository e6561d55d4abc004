/*
 * Builds a tree of XmlElement with expat where KESTRUM_HAVE_EXPAT is set, and elsewhere offers the
 * same two functions in a form that reports the lack of a reader. readXml lends a Tree on its own
 * stack to expat as user data. The three handlers run inside XML_Parse and share that Tree,
 * opening, filling and closing elements through its list of pointers.
 */
#include "xml_document.h"

#if KESTRUM_HAVE_EXPAT
#include <expat.h>

#include <climits>
#include <memory>
#include <utility>
#endif

namespace kestrum::testing {

std::string XmlElement::attribute(const std::string& key) const {
  const auto it = attributes.find(key);
  return it == attributes.end() ? std::string() : it->second;
}

// The element's own text comes first even where it stood after a child: <a>x<b>y</b>z</a> gives
// "xzy".
std::string XmlElement::allText() const {
  std::string out = text;
  for (const XmlElement& child : children) out += child.allText();
  return out;
}

#if KESTRUM_HAVE_EXPAT

namespace {

// The elements open at the parser's position, outermost first. A new child is
// added only to the innermost, whose earlier children are all closed, so no
// pointer held here moves when its vector grows.
struct Tree {
  std::optional<XmlElement> root;
  std::vector<XmlElement*> open;
};

void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  Tree& tree = *static_cast<Tree*>(data);
  XmlElement* e;
  if (tree.open.empty()) {
    e = &tree.root.emplace();
  } else {
    e = &tree.open.back()->children.emplace_back();
  }
  e->name = name;
  for (const XML_Char** a = attributes; *a; a += 2) e->attributes.emplace(a[0], a[1]);
  tree.open.push_back(e);
}

void XMLCALL endElement(void* data, const XML_Char*) { static_cast<Tree*>(data)->open.pop_back(); }

void XMLCALL characters(void* data, const XML_Char* text, int length) {
  Tree& tree = *static_cast<Tree*>(data);
  // Expat may hand over one run of text in several calls, without a final zero byte, so each piece
  // is appended by its length.
  tree.open.back()->text.append(text, static_cast<std::size_t>(length));
}

}  // namespace

bool xmlReaderAvailable() { return true; }

std::optional<XmlElement> readXml(std::string_view document, std::string& error) {
  error.clear();
  if (document.size() > INT_MAX) {
    error = "document too long to read in one piece";
    return std::nullopt;
  }
  const std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"),
                                                                       XML_ParserFree);
  if (!parser) {
    error = "no memory for the parser";
    return std::nullopt;
  }
  Tree tree;
  XML_SetUserData(parser.get(), &tree);
  XML_SetElementHandler(parser.get(), startElement, endElement);
  XML_SetCharacterDataHandler(parser.get(), characters);
  // XML_TRUE marks this as the last piece, so a document that stops inside an element is an error
  // rather than a wait for more.
  if (XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE) !=
      XML_STATUS_OK) {
    error = std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " at byte " +
            std::to_string(XML_GetCurrentByteIndex(parser.get()));
    return std::nullopt;
  }
  return std::move(tree.root);
}

#else

bool xmlReaderAvailable() { return false; }

std::optional<XmlElement> readXml(std::string_view, std::string& error) {
  error = "this build has no XML library";
  return std::nullopt;
}

#endif

}  // namespace kestrum::testing
