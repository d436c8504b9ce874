// The XML form made by _CheckResult: images of the result written with the
// library's output settings, and the page's main document information.
#include <cstring>
#include <string>

#include <tinyxml2.h>

#include "ApiTestSupport.h"
#include "api/ResultQueries.h"
#include "results/codecs/base64.h"
#include "results/records/candidate_records.h"
#include "results/records/main_document_records.h"

namespace {

using apitest::ApiTest;
using lumtar40::CheckResult;
using tinyxml2::XMLElement;

constexpr int32_t kXml = 0x10000;
constexpr int32_t kSetCheckResultHeight = 46;

const XMLElement* Find(const XMLElement* parent, const char* name) {
  if (!parent) return nullptr;
  for (const XMLElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (std::strcmp(e->Name(), name) == 0) return e;
    if (const XMLElement* deeper = Find(e, name)) return deeper;
  }
  return nullptr;
}

class ResultXmlExportTest : public ApiTest {
 protected:
  // An image-pattern check whose one element carries a 40x60 grey image; the
  // store keeps its own copy.
  void StoreImageCheck() {
    auto* list = new TAuthenticityCheckList{0, nullptr};
    auto* check = new TAuthenticityCheckResult{4, 1, 1, results::NewArray<void*>(1)};
    auto* element = new TAuthenticityImageElement{};
    element->ElementType = 1;
    TRawImageContainer* image = apitest::MakeImage(40, 60, 8);
    element->Image = *image;
    delete image;  // the element owns its blocks now
    check->List[0] = element;
    list->Add(check);
    TResultContainer c{};
    c.result_type = 20;
    c.buf_length = sizeof(TAuthenticityCheckList);
    c.buffer = reinterpret_cast<uint8_t*>(list);
    c.page_idx = 0;
    object->SetCurrentPage(0);
    object->AddResult(&c, false);
    apitest::Release(c);
  }

  // The document of the exported container's text.
  const XMLElement* Export(int32_t type) {
    TResultContainer* c = CheckResult(type, 0, kXml, 0);
    if (!c) return nullptr;
    const std::string text = apitest::Text(c);
    doc_.Parse(text.c_str(), text.size());
    return doc_.Error() ? nullptr : doc_.RootElement();
  }

  tinyxml2::XMLDocument doc_;
};

// The encoded image file of an element: its format and decoded bytes.
struct EncodedImage {
  std::string format;
  std::string bytes;
};

EncodedImage Encoded(const XMLElement* wrapper) {
  const XMLElement* file = wrapper ? wrapper->FirstChildElement("Image") : nullptr;
  if (!file || !file->GetText()) return {};
  Base64Decoder decoder(file->GetText());
  return {file->Attribute("Format") ? file->Attribute("Format") : "", decoder.Result()};
}

int32_t BmpHeight(const std::string& bytes) {
  int32_t height = 0;
  if (bytes.size() >= 26) std::memcpy(&height, bytes.data() + 22, sizeof height);
  return height;
}

TEST_F(ResultXmlExportTest, AnAuthenticityImageIsEncodedInTheOutputFormat) {
  StoreImageCheck();
  const XMLElement* root = Export(20);
  ASSERT_NE(root, nullptr);
  const EncodedImage encoded = Encoded(Find(root, "Image"));
  EXPECT_EQ(encoded.format, ".bmp");
  ASSERT_GE(encoded.bytes.size(), 26u);
  EXPECT_EQ(encoded.bytes.substr(0, 2), "BM");
  EXPECT_EQ(BmpHeight(encoded.bytes), 60);
}

TEST_F(ResultXmlExportTest, TheResultHeightLimitScalesExportedImages) {
  ASSERT_EQ(Run(kSetCheckResultHeight, 30), 0);
  StoreImageCheck();
  const XMLElement* root = Export(20);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(BmpHeight(Encoded(Find(root, "Image")).bytes), 30);
}

TEST_F(ResultXmlExportTest, AChosenCandidateCarriesTheMainDocumentOfItsPage) {
  object->SetCurrentPage(0);
  char name[] = "Passport";
  TOneCandidate candidate{};
  candidate.DocumentName = name;
  candidate.ID = 7;
  TResultContainer chosen{};
  chosen.result_type = 9;
  chosen.buf_length = sizeof candidate;
  chosen.buffer = reinterpret_cast<uint8_t*>(&candidate);
  chosen.page_idx = 0;
  object->AddResult(&chosen, false);

  // Without a main document the candidate has no children.
  const XMLElement* root = Export(9);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Find(root, "ChildDocuments"), nullptr);

  auto* info = new TMainDocumentInfo{5, 2, results::NewArray<TChildDocument>(2)};
  info->ChildDocumentsList[0] = TChildDocument{11, 1};
  info->ChildDocumentsList[1] = TChildDocument{12, 0};
  TResultContainer main{};
  main.result_type = 98;
  main.buf_length = sizeof(TMainDocumentInfo);
  main.buffer = reinterpret_cast<uint8_t*>(info);
  main.page_idx = 0;
  object->AddResult(&main, false);
  apitest::Release(main);
  object->DropResultTexts();

  root = Export(9);
  ASSERT_NE(root, nullptr);
  const XMLElement* childDocuments = Find(root, "ChildDocuments");
  ASSERT_NE(childDocuments, nullptr);
  const XMLElement* count = childDocuments->FirstChildElement("ChildCount");
  ASSERT_NE(count, nullptr);
  EXPECT_STREQ(count->GetText(), "2");
  const XMLElement* second = childDocuments->FirstChildElement("ChildDocInfo");
  ASSERT_NE(second, nullptr);
  second = second->NextSiblingElement("ChildDocInfo");
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second->FirstChildElement("ChildID")->GetText(), "12");

  // A stored record whose container gives no length (as a host's JSON list
  // leaves it) is exported the same.
  TResultContainer* stored = object->FindResultByType(98);
  ASSERT_NE(stored, nullptr);
  stored->buf_length = 0;
  object->DropResultTexts();
  root = Export(9);
  ASSERT_NE(root, nullptr);
  EXPECT_NE(Find(root, "ChildDocuments"), nullptr);
}

}  // namespace
