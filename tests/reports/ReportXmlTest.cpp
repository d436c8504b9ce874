// Building the report document: elements, attributes, removal, numbers,
// identifiers and image elements.
#include <gtest/gtest.h>

#include <regex>

#include "reports/FakeReportHost.h"
#include "reports/ReportFixtures.h"
#include "reports/ReportXml.h"

namespace reports {
namespace {

std::string printed(const XMLNode* node) {
  tinyxml2::XMLPrinter printer(nullptr, true);
  node->Accept(&printer);
  return printer.CStr();
}

class ReportXml : public ::testing::Test {
 protected:
  void SetUp() override {
    xmlNewDocument(raw_);
    doc_.reset(raw_);
    root_ = doc_->NewElement("root");
    doc_->InsertEndChild(root_);
    host_.selectExtension(".png");
  }
  XMLDocument* raw_ = nullptr;
  std::unique_ptr<XMLDocument> doc_;
  XMLElement* root_ = nullptr;
  test::FakeReportHost host_;
  ScopedReportHost scope_{&host_};
  test::Fixture f_;
};

TEST_F(ReportXml, ElementsTextsAndAttributes) {
  XMLElement* a = nullptr;
  xmlAddElement(doc_.get(), "a", "", root_, &a);
  xmlAddElement(doc_.get(), "b", nullptr, root_, nullptr);
  xmlAddIntElement(doc_.get(), "n", -7, root_, nullptr);
  xmlAddDoubleElement(doc_.get(), "d", 0.5, root_);
  xmlAddWideTextElement(doc_.get(), "w", u"\u00e9t\u00e9", root_, nullptr);
  xmlAddWideTextElement(doc_.get(), "w0", nullptr, root_, nullptr);
  xmlSetIntAttribute(doc_.get(), "x", 42, a);
  xmlSetAttribute(doc_.get(), "y", "z", a);
  xmlSetAttribute(doc_.get(), "ignored", "v", nullptr);
  EXPECT_EQ(printed(root_),
            "<root><a x=\"42\" y=\"z\"></a><b/><n>-7</n><d>0.500000000</d><w>\xC3\xA9t\xC3\xA9</w><w0></w0></root>");
}

// Texts and attribute values: what XML 1.0 forbids and invalid UTF-8
// become U+FFFD in both, markup is escaped by the writer, valid text stays.
TEST_F(ReportXml, TextsAndAttributesAreMadeXmlSafe) {
  for (const test::HostileText& h : test::hostileTexts()) {
    XMLElement* e = nullptr;
    xmlAddTextElement(doc_.get(), "t", h.value, root_, &e);
    xmlSetAttribute(doc_.get(), "a", h.value, e);
    xmlSetAttributeNoCheck(doc_.get(), "b", h.value, e);
    XMLDocument reread;
    ASSERT_EQ(reread.Parse(printed(e).c_str()), tinyxml2::XML_SUCCESS) << h.name;
    EXPECT_EQ(std::string(reread.RootElement()->GetText()), h.reported) << h.name;
    EXPECT_EQ(std::string(reread.RootElement()->Attribute("a")), h.reported) << h.name;
    EXPECT_EQ(std::string(reread.RootElement()->Attribute("b")), h.reported) << h.name;
  }
  // A wide text with a lone trail surrogate: each of its three bytes.
  xmlAddWideTextElement(doc_.get(), "w", u"A\xDC00" u"B", root_, nullptr);
  EXPECT_EQ(printed(root_->LastChild()), "<w>A\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "B</w>");
}

TEST_F(ReportXml, RemovingChildren) {
  XMLElement *first = nullptr, *second = nullptr;
  xmlAddElement(doc_.get(), "first", nullptr, root_, &first);
  xmlAddElement(doc_.get(), "second", nullptr, root_, &second);
  xmlRemoveChild(doc_.get(), root_, first);
  EXPECT_EQ(root_->FirstChild(), second);
  xmlRemoveChild(doc_.get(), root_, second);
  EXPECT_TRUE(root_->NoChildren());
  xmlRemoveChild(doc_.get(), nullptr, nullptr);
}

TEST_F(ReportXml, GuidElementsAreNewLowerCaseIdentifiers) {
  xmlAddGuidElement(doc_.get(), "g", root_);
  xmlAddGuidElement(doc_.get(), "g", root_);
  const std::string a = root_->FirstChildElement("g")->GetText();
  const std::string b = root_->LastChildElement("g")->GetText();
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, b);
}

TEST_F(ReportXml, FormattedImagesAndTheirAbsence) {
  const TRawImageContainer image = f_.image(8, 6);
  XMLElement* out = nullptr;
  xmlAddFormattedImageElement(doc_.get(), &image, "img", root_, &out);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out->Attribute("format"), "png");
  ASSERT_NE(out->FirstChild(), nullptr);
  EXPECT_TRUE(out->FirstChild()->ToText()->CData());
  // An encoded PNG starts with its signature, "iVBORw0KGgo" in base64.
  EXPECT_EQ(std::string(out->GetText()).rfind("iVBORw0KGgo", 0), 0u);

  const TRawImageContainer empty = f_.image(0, 6);
  XMLElement* none = nullptr;
  xmlAddFormattedImageElement(doc_.get(), &empty, "zero", root_, &none);
  ASSERT_NE(none, nullptr) << "an out pointer gives the empty element";
  EXPECT_TRUE(none->NoChildren());
  EXPECT_STREQ(none->Attribute("format"), "png");
  xmlAddFormattedImageElement(doc_.get(), &empty, "skipped", root_, nullptr);
  xmlAddFormattedImageElement(doc_.get(), nullptr, "skipped", root_, nullptr);
  xmlAddImageElement(doc_.get(), &empty, "skipped", root_);
  EXPECT_EQ(root_->FirstChildElement("skipped"), nullptr);

  xmlAddImageElement(doc_.get(), &image, "plain", root_);
  XMLElement* plain = root_->FirstChildElement("plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->FirstChild()->ToText()->CData());
  EXPECT_EQ(plain->Attribute("format"), nullptr);
}

TEST_F(ReportXml, GraphicFieldImageWithSubtype) {
  TDocGraphicsInfo* graphics = f_.graphics({{201, f_.image(4, 4)}, {300, TRawImageContainer{}}});
  int32_t status = -5;
  EXPECT_TRUE(writeGraphicFieldImage(doc_.get(), root_, graphics, status, 201, "portrait"));
  XMLElement* image = root_->FirstChildElement("dc:Image");
  ASSERT_NE(image, nullptr);
  EXPECT_STREQ(image->Attribute("subtype"), "portrait");
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(writeGraphicFieldImage(doc_.get(), root_, graphics, status, 300, ""));
  EXPECT_TRUE(writeGraphicFieldImage(doc_.get(), root_, graphics, status, 999, ""));
  EXPECT_EQ(image->NextSiblingElement(), nullptr) << "no pixels, no field: nothing written";
}

TEST_F(ReportXml, ScannedImagesPreferTheFirstLightOfTheCurrentPage) {
  uint8_t bytes[] = {1, 2, 3};
  test::PointerList list;
  list.items = {f_.container(2, bytes, 3, 0, 24), f_.container(2, bytes, 3, 1, 24),
                f_.container(2, bytes, 0, 1, 6)};
  host_.page = 1;
  EXPECT_TRUE(writeScannedImageOfLights(doc_.get(), root_, list.get(), {6, 24}, "png", "ir"));
  XMLElement* image = root_->FirstChildElement("dco:ScannedImage");
  ASSERT_NE(image, nullptr);
  EXPECT_STREQ(image->GetText(), "AQID");
  EXPECT_STREQ(image->Attribute("position"), "back");
  EXPECT_STREQ(image->Attribute("type"), "ir");
  EXPECT_FALSE(writeScannedImageOfLights(doc_.get(), root_, list.get(), {128}, "png", "uv"));
  EXPECT_TRUE(writeScannedImageData(doc_.get(), root_, bytes, 3, "other"));
  EXPECT_STREQ(root_->LastChildElement()->Attribute("format"), "png");
}

}  // namespace
}  // namespace reports
