// The element helpers: points, rectangles, area lists, wide texts, 64-bit
// numbers, and the repair of texts XML cannot carry.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "XmlTestSupport.h"
#include "results/text_values.h"
#include "results/xml/xml_elements.h"

using namespace results::xml;
using xml_test::ChildNames;
using xml_test::TextAt;

namespace {

using Names = std::vector<std::string>;

// A document with one root element to append to.
struct Scratch {
  tinyxml2::XMLDocument doc;
  XMLElement* root = doc.NewElement("root");
  Scratch() { doc.InsertEndChild(root); }
  std::string Text() {
    tinyxml2::XMLPrinter printer(nullptr, true);
    doc.Print(&printer);
    return printer.CStr();
  }
};

TEST(XmlElements, AreaListInterleavesRectanglesAndPointLists) {
  Scratch s;
  TRect rects[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  POINT points[3] = {{-5, 7}, {0, 0}, {9, -9}};
  TPointArray lists[2] = {{3, points}, {0, nullptr}};
  TAreaArray areas{2, rects, lists};
  AddAreaList(s.doc, areas, s.root);
  EXPECT_EQ(s.Text(),
            "<root><AreaList><Count>2</Count>"
            "<Rect><left>1</left><top>2</top><right>3</right><bottom>4</bottom></Rect>"
            "<Point><PointCount>3</PointCount><Point><x>-5</x><y>7</y></Point><Point><x>0</x><y>0</y></Point>"
            "<Point><x>9</x><y>-9</y></Point></Point>"
            "<Rect><left>5</left><top>6</top><right>7</right><bottom>8</bottom></Rect>"
            "<Point><PointCount>0</PointCount></Point>"
            "</AreaList></root>");
}

TEST(XmlElements, AreaListWithoutRectangles) {
  Scratch s;
  TPointArray lists[1] = {{0, nullptr}};
  AddAreaList(s.doc, TAreaArray{1, nullptr, lists}, s.root);
  EXPECT_EQ(ChildNames(s.root->FirstChildElement("AreaList")), (Names{"Count", "Point"}));
  Scratch empty;
  AddAreaList(empty.doc, TAreaArray{3, nullptr, nullptr}, empty.root);
  EXPECT_EQ(ChildNames(empty.root->FirstChildElement("AreaList")), (Names{"Count"}));
}

TEST(XmlElements, NumbersAndTexts) {
  Scratch s;
  AddUInt64Element(s.doc, "u64", UINT64_MAX, s.root);
  AddIntElement(s.doc, "i", INT32_MIN, s.root);
  AddUIntElement(s.doc, "u", UINT32_MAX, s.root);
  AddFloatElement(s.doc, "f", 0.1f, s.root);
  AddWideTextElement(s.doc, "w", u"\u0416\u00e9 \U0001D11E", s.root);
  AddWideTextElement(s.doc, "none", nullptr, s.root);
  AddTextElement(s.doc, "null", static_cast<const char*>(nullptr), s.root);
  char fixed[4] = {'A', 'B', 'C', 'D'};  // no terminating zero
  AddFixedTextElement(s.doc, "fixed", fixed, s.root);
  EXPECT_EQ(TextAt(s.root, "u64"), "18446744073709551615");
  EXPECT_EQ(TextAt(s.root, "i"), "-2147483648");
  EXPECT_EQ(TextAt(s.root, "u"), "4294967295");
  EXPECT_EQ(TextAt(s.root, "f"), "0.1");
  EXPECT_EQ(TextAt(s.root, "w"), "\xD0\x96\xC3\xA9 \xF0\x9D\x84\x9E");
  EXPECT_EQ(TextAt(s.root, "none"), "");
  EXPECT_EQ(TextAt(s.root, "null"), "");
  EXPECT_EQ(TextAt(s.root, "fixed"), "ABCD");
}

TEST(XmlElements, CountAttributesAreSigned64BitDecimals) {
  Scratch s;
  SetCountAttribute(s.root, "Count", -1);
  SetCountAttribute(s.root, "Length", INT64_MAX);
  EXPECT_EQ(s.Text(), "<root Count=\"-1\" Length=\"9223372036854775807\"/>");
}

// The XML form replaces what XML cannot carry; the JSON form only the bytes
// that are no UTF-8 (it carries control characters escaped).
TEST(XmlElements, TextsXmlCannotCarryAreRepaired) {
  struct TextCase {
    std::string in, out, json;
  };
  const std::string r = "\xEF\xBF\xBD";
  for (const TextCase& item : std::vector<TextCase>{
           {"plain & <simple>", "plain & <simple>", "plain & <simple>"},
           {"tab\tline\ncr\r", "tab\tline\ncr\r", "tab\tline\ncr\r"},
           {"\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E",
            "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"},
           {"a\x01" "b\x1e" "c\x7f", "a" + r + "b" + r + "c\x7f", "a\x01" "b\x1e" "c\x7f"},
           {"\xC3(", r + "(", r + "("},                     // broken sequence
           {"\xFF", r, r},                                  // no lead byte
           {"\xC0\xAF", r + r, r + r},                      // overlong
           {"\xED\xA0\x80", r + r + r, r + r + r},          // surrogate
           {"\xEF\xBF\xBE\xEF\xBF\xBF", r + r + r + r + r + r, "\xEF\xBF\xBE\xEF\xBF\xBF"},  // U+FFFE, U+FFFF
           {"\xF4\x90\x80\x80", r + r + r + r, r + r + r + r},    // beyond U+10FFFF
           {"end\xE2\x82", "end" + r + r, "end" + r + r},         // cut short
       }) {
    EXPECT_EQ(XmlSafeText(item.in), item.out) << item.in;
    EXPECT_EQ(safeText(item.in, false), item.json) << item.in;
  }
}

}  // namespace
