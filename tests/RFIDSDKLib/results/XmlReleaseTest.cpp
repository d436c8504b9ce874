// Release of the XML node and document wrappers, and the document's root
// after loads (AddressSanitizer watches every case).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RFIDSDKLib/tavrin_xml_node2.h"

namespace {

std::string DocumentText(TTavrinXMLDocument2& doc) {
  std::string out;
  doc.SaveToString(out, false);
  return out;
}

TEST(XmlRelease, OwningHandleRemovesTheSubtreeOnly) {
  TTavrinXMLDocument2 doc(u"", u"Root");
  TTavrinXMLNode2 a = doc.Root.AddChild("A", true);
  a.AddChild("Deep").SetChildText("Leaf", "x");
  doc.Root.AddChild("B", true);
  {
    TTavrinXMLNode2 borrowed(a.Element);
  }
  EXPECT_EQ(DocumentText(doc), "<Root><A><Deep><Leaf>x</Leaf></Deep></A><B/></Root>");
  {
    auto owned = std::make_unique<TTavrinXMLNode2>(a.Element, true);
  }  // deleted through the virtual destructor
  EXPECT_EQ(DocumentText(doc), "<Root><B/></Root>");
  TTavrinXMLNode2 empty;
  empty.Owns = true;  // an owning handle without element releases nothing
}

TEST(XmlRelease, DocumentWithOwningRootReleasesOnce) {
  auto doc = std::make_unique<TTavrinXMLDocument2>(u"f.xml", u"Root");
  doc->Root.AddChild("Child").SetChildInt("N", 1);
  doc->Root.Owns = true;  // the root element goes first, then the document
  doc.reset();
  auto plain = std::make_unique<TTavrinXMLDocument2>(u"", u"Root");
  plain->Root.AddChild("Child");
  plain.reset();
}

TEST(XmlRelease, RootAfterLoads) {
  TTavrinXMLDocument2 doc(u"", u"Root");
  EXPECT_FALSE(doc.LoadFromString(""));
  EXPECT_EQ(doc.Root.Element, nullptr);
  EXPECT_TRUE(doc.LoadFromString("<!-- note --><Answer><X/></Answer>"));
  ASSERT_NE(doc.Root.Element, nullptr);
  EXPECT_STREQ(doc.Root.Element->Name(), "Answer");
  EXPECT_FALSE(doc.Root.Owns);
}

// A load frees the old tree, an owned root element with it: the root
// wrapper is re-pointed at the new first element and keeps owning, so the
// element the load freed is never deleted a second time.
TEST(XmlRelease, LoadsKeepTheRootsOwnership) {
  auto doc = std::make_unique<TTavrinXMLDocument2>(u"", u"Root");
  doc->Root.AddChild("Old").SetChildText("Leaf", "x");
  doc->Root.Owns = true;
  ASSERT_TRUE(doc->LoadFromString("<First><A/></First>"));
  ASSERT_NE(doc->Root.Element, nullptr);
  EXPECT_STREQ(doc->Root.Element->Name(), "First");
  EXPECT_TRUE(doc->Root.Owns);
  // New nodes come from the document's pools: a block freed twice would be
  // handed out twice.
  for (const char* name : {"B", "C", "D"}) doc->Root.AddChild(name, true);
  EXPECT_EQ(DocumentText(*doc), "<First><A/><B/><C/><D/></First>");
  EXPECT_TRUE(doc->LoadFromWString(u"<Second/>"));
  EXPECT_STREQ(doc->Root.Element->Name(), "Second");
  EXPECT_FALSE(doc->LoadFromString(""));
  EXPECT_EQ(doc->Root.Element, nullptr);
  EXPECT_TRUE(doc->Root.Owns);
  EXPECT_TRUE(doc->LoadFromString("<Third/>"));
  doc.reset();  // the owned root goes first, then the document
}

}  // namespace
