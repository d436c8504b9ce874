// The check-result elements at minor schema versions 2 and 3.
#include <gtest/gtest.h>

#include "reports/CheckResultWriters.h"
#include "reports/FakeReportHost.h"
#include "reports/ReportFixtures.h"
#include "reports/ReportVocabulary.h"

namespace reports {
namespace {

class CheckResultWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = doc_.NewElement("root");
    doc_.InsertEndChild(root_);
    host_.selectExtension(".png");
  }
  // Sets the report options before the host is made current.
  void options(const std::string& json) {
    host_.options = json;
    scope_.reset();
    scope_ = std::make_unique<ScopedReportHost>(&host_);
  }
  std::vector<XMLElement*> children(XMLElement* parent, const char* name) {
    std::vector<XMLElement*> out;
    for (XMLElement* e = parent->FirstChildElement(name); e != nullptr; e = e->NextSiblingElement(name))
      out.push_back(e);
    return out;
  }

  XMLDocument doc_;
  XMLElement* root_ = nullptr;
  test::FakeReportHost host_;
  std::unique_ptr<ScopedReportHost> scope_ = std::make_unique<ScopedReportHost>(&host_);
  test::Fixture f_;
};

TEST_F(CheckResultWriters, MinorVersionTwoWritesBasicResultsIntoTheParent) {
  TAuthenticityCheckResult* check =
      f_.check(0x1000, 1, {f_.feature(1, 0, {1, 2, 3, 4}), f_.feature(0, 0, {5, 6, 7, 8})});
  int32_t status = 0;
  EXPECT_TRUE(writeSecurityFeatureCheckGroup(check, &doc_, root_, "vi-cropped", 2, kMandatory, status));
  EXPECT_EQ(root_->FirstChildElement("dco:CheckGroup"), nullptr);
  EXPECT_EQ(root_->FirstChildElement("dco:CompositeCheckResult"), nullptr);
  const auto results = children(root_, "dco:BasicCheckResult");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_STREQ(results[0]->Attribute("result"), "successful");
  EXPECT_STREQ(results[0]->Attribute("margin"), "0.8");
  EXPECT_STREQ(results[0]->Attribute("feature"), "IS");
  EXPECT_STREQ(results[0]->Attribute("light"), "VI");
  EXPECT_STREQ(results[0]->Attribute("property"), "AB");
  EXPECT_STREQ(results[0]->Attribute("proprietaryCheck"), "Holograms");
  EXPECT_STREQ(results[1]->Attribute("uuid"), "00001000-0001-0000-0000-000000000000");
  EXPECT_STREQ(results[1]->Attribute("margin"), "-0.8");
  EXPECT_EQ(status, 3);
  XMLElement* p2 = results[1]->FirstChildElement("dco:ScannedArea")->FirstChildElement("dco:BoundingRectanglePixel")
                       ->FirstChildElement("dco:p2");
  EXPECT_STREQ(p2->Attribute("x"), "7");
  EXPECT_STREQ(p2->Attribute("y"), "8");
  XMLElement* area = results[1]->FirstChildElement("dco:ScannedArea")->FirstChildElement("dco:ImageArea");
  ASSERT_NE(area, nullptr) << "a rectangle without image gives an empty image area";
  EXPECT_TRUE(area->NoChildren());
  EXPECT_STREQ(area->Attribute("format"), "png");
  EXPECT_STREQ(area->Attribute("type"), "vi-cropped");
}

TEST_F(CheckResultWriters, MinorVersionThreeGroupsWithCompositeReferences) {
  TAuthenticityCheckResult* check = f_.check(1024, 1, {f_.ident(1, 6, 7), f_.ident(2, 24, 0), f_.ident(1, 999, 0)});
  int32_t status = 0;
  EXPECT_TRUE(writeIdentCheckGroup(check, &doc_, root_, false, kMandatory, 1, 3, status));
  XMLElement* group = root_->FirstChildElement("dco:CheckGroup");
  ASSERT_NE(group, nullptr);
  EXPECT_STREQ(group->Attribute("groupName"), "OVI");
  EXPECT_STREQ(group->Attribute("result"), "undetermined");
  const auto results = children(group, "dco:BasicCheckResult");
  ASSERT_EQ(results.size(), 3u);
  EXPECT_STREQ(results[0]->Attribute("uuid"), "00000400-0007-0000-0000-000000000000");
  EXPECT_STREQ(results[1]->Attribute("uuid"), "00000400-8001-0000-0000-000000000000");
  EXPECT_STREQ(results[2]->Attribute("uuid"), "00000400-8002-0000-0000-000000000000");
  EXPECT_STREQ(results[1]->Attribute("light"), "IR");
  EXPECT_STREQ(results[2]->Attribute("light"), "VI") << "an unknown light takes the default";
  XMLElement* image = results[0]->FirstChildElement("dco:ScannedArea")->FirstChildElement("dco:ImageArea");
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->FirstChild()->ToText()->CData());
  EXPECT_STREQ(image->Attribute("type"), "vi-cropped");

  XMLElement* composite = group->FirstChildElement("dco:CompositeCheckResult");
  ASSERT_NE(composite, nullptr);
  EXPECT_STREQ(composite->Attribute("uuid"), group->Attribute("uuid"));
  EXPECT_STREQ(composite->Attribute("result"), "undetermined");
  const auto refs = children(composite, "dco:Check");
  ASSERT_EQ(refs.size(), 3u);
  for (size_t i = 0; i < refs.size(); ++i) {
    EXPECT_STREQ(refs[i]->Attribute("ref"), results[i]->Attribute("uuid"));
    EXPECT_TRUE(refs[i]->NoChildren()) << "ident references have no text";
  }
  EXPECT_EQ(status, 2);
}

TEST_F(CheckResultWriters, OneElementGroupHasNoComposite) {
  TAuthenticityCheckResult* check = f_.check(8, 1, {f_.feature(1, 1, {0, 0, 1, 1})});
  int32_t status = 0;
  EXPECT_TRUE(writeSecurityFeatureCheckGroup(check, &doc_, root_, "vi-cropped", 3, kMandatory, status));
  XMLElement* group = root_->FirstChildElement("dco:CheckGroup");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(children(group, "dco:BasicCheckResult").size(), 1u);
  EXPECT_EQ(group->FirstChildElement("dco:CompositeCheckResult"), nullptr);
  EXPECT_STREQ(group->FirstChildElement("dco:BasicCheckResult")->Attribute("feature"), "ID");
}

TEST_F(CheckResultWriters, EvaluationOptionsKeepFailuresOutOfTheStatus) {
  options(R"({"evaluationChecks":{"ids":["00000001-0000-0000-0000-000000000000"],"patternsVis":true}})");
  TAuthenticityCheckResult* uv = f_.check(1, 0, {f_.feature(0, 0, {0, 0, 1, 1})});
  int32_t status = 0;
  writeSecurityFeatureCheckGroup(uv, &doc_, root_, "uv-cropped", 3, kMandatory, status);
  XMLElement* group = root_->FirstChildElement("dco:CheckGroup");
  EXPECT_STREQ(group->FirstChildElement("dco:BasicCheckResult")->Attribute("runMode"), "evaluation");
  EXPECT_STREQ(group->Attribute("result"), "not_supported");
  EXPECT_EQ(status, 0);

  TAuthenticityCheckResult* pattern = f_.check(4, 0, {f_.ident(0, 6, 1), f_.ident(0, 24, 2)});
  writeIdentCheckGroup(pattern, &doc_, root_, true, kMandatory, 2, 3, status);
  const auto results = children(root_->LastChildElement("dco:CheckGroup"), "dco:BasicCheckResult");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_STREQ(results[0]->Attribute("runMode"), "evaluation") << "visible light pattern";
  EXPECT_STREQ(results[1]->Attribute("runMode"), "mandatory") << "infrared pattern without patternsIr";
  EXPECT_EQ(status, 3);
}

TEST_F(CheckResultWriters, AWrongOptionKindIsAnError) {
  options(R"({"evaluationChecks":{"patternsIr":"yes"}})");
  TAuthenticityCheckResult* pattern = f_.check(4, 0, {f_.ident(0, 24, 2)});
  int32_t status = 0;
  EXPECT_ANY_THROW(writeIdentCheckGroup(pattern, &doc_, root_, true, kMandatory, 2, 3, status));
}

TEST_F(CheckResultWriters, OtherElementKinds) {
  int32_t status = 0;
  EXPECT_TRUE(writeFibresCheckGroup(f_.check(16, 1, {f_.fibres(1), f_.fibres(1)}), &doc_, root_, "uv-cropped", 3,
                                    kMandatory, status));
  XMLElement* fibres = root_->LastChildElement("dco:CheckGroup");
  EXPECT_EQ(fibres->FirstChildElement("dco:BasicCheckResult")->FirstChildElement(), nullptr) << "no area";
  XMLElement* ref = fibres->FirstChildElement("dco:CompositeCheckResult")->FirstChildElement("dco:Check");
  EXPECT_FALSE(ref->NoChildren()) << "fibre references carry an empty text";
  EXPECT_TRUE(writePhotoIdentCheckGroup(f_.check(128, 1, {f_.photo(1)}), &doc_, root_, "vi-cropped", 3, kMandatory,
                                        status));
  EXPECT_TRUE(writeSecurityTextCheckGroup(f_.check(64, 0, {f_.securityText(0)}), &doc_, root_, "uv-cropped", 3,
                                          kOptional, status));
  EXPECT_EQ(status, 1) << "an optional failure never counts";
  EXPECT_FALSE(writeFibresCheckGroup(f_.check(16, 1, {}), &doc_, root_, "uv-cropped", 3, kMandatory, status));
  EXPECT_FALSE(writeIdentCheckGroup(nullptr, &doc_, root_, true, kMandatory, 1, 3, status));
}

TEST_F(CheckResultWriters, SingleResults) {
  int32_t status = 0;
  EXPECT_TRUE(writeSingleCheckResult(f_.check(0x20000, 0, {}), &doc_, root_, 3, kMandatory, status));
  XMLElement* group = root_->FirstChildElement("dco:CheckGroup");
  ASSERT_NE(group, nullptr);
  EXPECT_STREQ(group->Attribute("uuid"), "00020000-FFFF-0000-0000-000000000000");
  XMLElement* result = group->FirstChildElement("dco:BasicCheckResult");
  EXPECT_STREQ(result->Attribute("light"), "");
  EXPECT_STREQ(result->Attribute("uuid"), "00020000-0000-0000-0000-000000000000");
  EXPECT_TRUE(result->NoChildren());
  EXPECT_EQ(status, 3);
  status = 0;
  EXPECT_TRUE(writeSingleCheckResult(f_.check(0x400000, 7, {}), &doc_, root_, 2, kMandatory, status));
  EXPECT_STREQ(root_->LastChildElement("dco:BasicCheckResult")->Attribute("result"), "undetermined");
  EXPECT_EQ(status, 0) << "an unknown check result raises nothing";
}

TEST_F(CheckResultWriters, SectionResults) {
  XMLElement* section = nullptr;
  xmlAddElement(&doc_, "section", nullptr, root_, &section);
  int32_t status = 3;
  setResultOrRemove(&doc_, root_, section, status);
  EXPECT_STREQ(section->Attribute("result"), "failed");
  EXPECT_EQ(status, 0);
  setResultOrRemove(&doc_, root_, section, status);
  EXPECT_EQ(root_->FirstChildElement("section"), nullptr);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace reports
