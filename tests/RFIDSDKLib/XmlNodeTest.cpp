// The XML node handle and document of the chip reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "RFIDSDKLib/tavrin_xml_node2.h"
#include "Scratch.h"

namespace fs = std::filesystem;

namespace {

std::string Compact(TTavrinXMLDocument2& doc) {
  std::string out;
  EXPECT_TRUE(doc.SaveToString(out, false));
  return out;
}

}  // namespace

class XmlNodeTest : public ::testing::Test {
 protected:
  TTavrinXMLDocument2 doc_{u"", u"Root"};
  TTavrinXMLNode2 Load(const char* text) {
    EXPECT_TRUE(doc_.LoadFromString(text));
    return doc_.Root;
  }
};

TEST_F(XmlNodeTest, TextSkipsLeadingCommentsOnly) {
  struct Case {
    const char* xml;
    std::u16string expected;
  } cases[] = {
      {"<R><!--c--><!--d-->hello</R>", u"hello"},
      {"<R>plain</R>", u"plain"},
      {"<R><E/>text</R>", u"dflt"},
      {"<R/>", u"dflt"},
      {"<R><!--only--></R>", u"dflt"},
      {"<R>\xC3\xA9t\xC3\xA9</R>", u"\u00E9t\u00E9"},
  };
  for (const Case& c : cases) {
    TTavrinXMLNode2 root = Load(c.xml);
    EXPECT_EQ(root.GetText(u"dflt"), c.expected) << c.xml;
  }
  TTavrinXMLNode2 root = Load("<R><!--c-->abc</R>");
  EXPECT_EQ(root.GetTextA("x"), "abc");
  EXPECT_EQ(TTavrinXMLNode2().GetTextA("x"), "x");
}

TEST_F(XmlNodeTest, BooleanAndIntegerTexts) {
  EXPECT_TRUE(Load("<R>true</R>").GetTextBool(false));
  EXPECT_FALSE(Load("<R>0</R>").GetTextBool(true));
  EXPECT_TRUE(Load("<R>maybe</R>").GetTextBool(true));
  EXPECT_FALSE(Load("<R><!--c-->true</R>").GetTextBool(false));
  TTavrinXMLNode2 root = Load("<R>x</R>");
  root.SetText(-42);
  EXPECT_EQ(root.GetTextA(), "-42");
}

TEST_F(XmlNodeTest, ChildrenByIndexAndName) {
  TTavrinXMLNode2 root = Load("<R>t<A/><!--c--><B/><A n='2'/></R>");
  EXPECT_EQ(root.ChildCount(), 3);
  EXPECT_STREQ(root.Child(1).Element->Name(), "B");
  EXPECT_TRUE(root.Child(3).IsEmpty());
  EXPECT_TRUE(root.Child(-1).IsEmpty());
  EXPECT_EQ(root.FindChild(u"A").Element, root.Child(0).Element);
  EXPECT_TRUE(root.FindChild(u"Z").IsEmpty());
  EXPECT_EQ(TTavrinXMLNode2().ChildCount(), 0);
}

TEST_F(XmlNodeTest, AddChildFindsOrCreates) {
  TTavrinXMLNode2 root = doc_.Root;
  TTavrinXMLNode2 a = root.AddChild("Item");
  TTavrinXMLNode2 b = root.AddChild("Item");
  EXPECT_EQ(a.Element, b.Element);
  TTavrinXMLNode2 c = root.AddChild(u"Item", true);
  EXPECT_NE(a.Element, c.Element);
  EXPECT_EQ(root.ChildCount(), 2);
  EXPECT_TRUE(TTavrinXMLNode2().AddChild("X").IsEmpty());
}

TEST_F(XmlNodeTest, UnsignedAttributes) {
  struct Case {
    const char* value;
    uint32_t expected;
  } cases[] = {
      {" 0x1F", 31}, {"31", 31}, {"0X10", 16}, {"abc", 7}, {"", 7}, {"\t 12", 12}, {"0xFFFFFFFF", 0xFFFFFFFFu},
  };
  TTavrinXMLNode2 root = doc_.Root;
  for (const Case& c : cases) {
    root.SetAttribute(u"V", c.value);
    EXPECT_EQ(root.GetAttributeUInt(u"V", 7), c.expected) << c.value;
  }
  EXPECT_EQ(root.GetAttributeUInt(u"Missing", 9), 9u);
}

TEST_F(XmlNodeTest, AttributeSetters) {
  TTavrinXMLNode2 root = doc_.Root;
  root.SetAttribute(u"W", u"\u00E9");
  root.SetAttribute(u"N", static_cast<const char16_t*>(nullptr));
  root.SetAttribute("Type", u"Passport");
  root.SetAttribute(u"I", -5);
  root.SetAttribute("J", 17);
  root.SetAttribute(u"B", "true");
  EXPECT_STREQ(root.Element->Attribute("W"), "\xC3\xA9");
  EXPECT_STREQ(root.Element->Attribute("N"), "");
  EXPECT_EQ(root.GetTypeAttribute(u"none"), u"Passport");
  EXPECT_STREQ(root.Element->Attribute("I"), "-5");
  EXPECT_STREQ(root.Element->Attribute("J"), "17");
  EXPECT_TRUE(root.GetAttributeBool(u"B"));
  EXPECT_FALSE(root.GetAttributeBool(u"Type"));
  EXPECT_FALSE(root.GetAttributeBool(u"Absent"));
  EXPECT_EQ(root.Child(0).GetTypeAttribute(u"none"), u"none");
}

TEST_F(XmlNodeTest, ChildGettersCreateMissingChildren) {
  TTavrinXMLNode2 root = Load("<R><N>0x10</N><T><!--c-->abc</T><F>false</F></R>");
  EXPECT_EQ(root.GetChildInt("N", 3), 16);
  EXPECT_EQ(root.GetChildInt("Missing", 3), 3);
  EXPECT_FALSE(root.FindChild(u"Missing").IsEmpty());
  EXPECT_EQ(root.FindChild(u"Missing").Element->FirstChild(), nullptr);
  EXPECT_EQ(root.GetChildText("T", std::u16string(u"d")), u"abc");
  EXPECT_EQ(root.GetChildText("T", std::string("d")), "abc");
  EXPECT_EQ(root.GetChildText("Other", std::string("d")), "d");
  EXPECT_FALSE(root.GetChildBool(u"F", true));
  EXPECT_TRUE(root.GetChildBool(u"G", true));
  EXPECT_EQ(root.ChildCount(), 6);
}

TEST_F(XmlNodeTest, ChildSettersFindOrAppend) {
  TTavrinXMLNode2 root = doc_.Root;
  root.SetChildText("A", "one");
  root.SetChildText("A", u"two");
  root.SetChildText(u"B", static_cast<const char*>(nullptr));
  root.SetChildText(u"C", u"\u00E9");
  root.SetChildInt("D", -7);
  root.SetChildInt(u"E", 12);
  root.SetChildBool(u"F", true);
  root.SetChildBool(u"G", false);
  EXPECT_EQ(Compact(doc_), "<Root><A>two</A><B></B><C>\xC3\xA9</C><D>-7</D><E>12</E><F>true</F><G>false</G></Root>");
  // An empty text still leaves a text node.
  ASSERT_NE(root.FindChild(u"B").Element->FirstChild(), nullptr);
  EXPECT_NE(root.FindChild(u"B").Element->FirstChild()->ToText(), nullptr);
}

TEST_F(XmlNodeTest, CDataIsAppended) {
  TTavrinXMLNode2 root = doc_.Root;
  root.AddChild("X");
  root.AddCData("a<b");
  root.AddCData(nullptr);
  TTavrinXMLNode2().AddCData("ignored");
  EXPECT_EQ(Compact(doc_), "<Root><X/><![CDATA[a<b]]></Root>");
}

TEST_F(XmlNodeTest, OwningHandleDeletesItsElement) {
  TTavrinXMLNode2 root = doc_.Root;
  {
    TTavrinXMLNode2 owned(root.AddChild("Temp").Element, true);
    TTavrinXMLNode2 copy(owned);
    EXPECT_FALSE(copy.Owns);
    EXPECT_EQ(root.ChildCount(), 1);
  }
  EXPECT_EQ(root.ChildCount(), 0);
  { TTavrinXMLNode2 borrowed(root.AddChild("Kept").Element); }
  EXPECT_EQ(root.ChildCount(), 1);
}

TEST(XmlDocumentTest, NewDocumentHasItsRoot) {
  TTavrinXMLDocument2 doc(u"/tmp/x.xml", u"SDK_Scenario_Step");
  EXPECT_EQ(doc.FileName, u"/tmp/x.xml");
  EXPECT_EQ(doc.RootName, u"SDK_Scenario_Step");
  EXPECT_FALSE(doc.Error);
  EXPECT_EQ(Compact(doc), "<SDK_Scenario_Step/>");
  std::u16string wide;
  doc.Root.SetChildText("Name", u"\u00E9");
  EXPECT_TRUE(doc.SaveToWString(wide, false));
  EXPECT_EQ(wide, u"<SDK_Scenario_Step><Name>\u00E9</Name></SDK_Scenario_Step>");
  std::string indented;
  EXPECT_TRUE(doc.SaveToString(indented, true));
  EXPECT_NE(indented.find("\n    <Name>"), std::string::npos);
}

TEST(XmlDocumentTest, StringLoads) {
  TTavrinXMLDocument2 doc(u"", u"R");
  EXPECT_TRUE(doc.LoadFromWString(u"<Q a='1'><B>\u00E9</B></Q>"));
  EXPECT_STREQ(doc.Root.Element->Name(), "Q");
  EXPECT_EQ(doc.Root.GetChildText("B", std::u16string()), u"\u00E9");
  EXPECT_FALSE(doc.LoadFromString("<broken"));
  EXPECT_FALSE(doc.Error);
  EXPECT_TRUE(doc.Root.IsEmpty());
  EXPECT_FALSE(doc.LoadFromString(nullptr));
}

class XmlDocumentFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("xmldoc-" + std::to_string(::getpid()) + "-" +
            tavrin_test::ScratchTestName());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::u16string Wide(const fs::path& p) const { return p.u16string(); }
  fs::path dir_;
};

TEST_F(XmlDocumentFileTest, SaveCreatesFoldersAndLoadReadsBack) {
  const fs::path file = dir_ / "a" / "b" / "out.xml";
  TTavrinXMLDocument2 doc(Wide(file), u"Report");
  doc.Root.SetChildInt("Count", 3);
  EXPECT_TRUE(doc.SaveToFile(u"", true));
  ASSERT_TRUE(fs::exists(file));

  TTavrinXMLDocument2 back(u"", u"Other");
  EXPECT_FALSE(back.LoadFromFile(Wide(dir_ / "missing.xml")));
  EXPECT_TRUE(back.Error);
  EXPECT_TRUE(back.LoadFromFile(Wide(file)));
  EXPECT_FALSE(back.Error);
  EXPECT_EQ(back.FileName, Wide(file));
  EXPECT_EQ(back.Root.GetChildInt("Count", 0), 3);

  // Saving under another name follows the new name.
  const fs::path second = dir_ / "c" / "second.xml";
  EXPECT_TRUE(back.SaveToFile(Wide(second), false));
  EXPECT_EQ(back.FileName, Wide(second));
  std::ifstream in(second);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "<Report><Count>3</Count></Report>");
}

TEST_F(XmlDocumentFileTest, BareFileNameAndBadFileAreRefused) {
  TTavrinXMLDocument2 doc(u"bare.xml", u"R");
  EXPECT_FALSE(doc.SaveToFile(u"", false));
  EXPECT_FALSE(fs::exists("bare.xml"));
  fs::create_directories(dir_);
  const fs::path bad = dir_ / "bad.xml";
  std::ofstream(bad) << "<unclosed";
  EXPECT_FALSE(doc.LoadFromFile(Wide(bad)));
  EXPECT_TRUE(doc.Error);
}
