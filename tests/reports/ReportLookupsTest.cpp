// Reading the report's values out of the containers.
#include <gtest/gtest.h>

#include "reports/ReportFixtures.h"
#include "reports/ReportLookups.h"

namespace reports {
namespace {

using test::Fixture;
using test::PointerList;

TEST(ReportLookups, ContainerBuffersWithFallback) {
  Fixture f;
  int visual = 0, mrz = 0;
  PointerList list;
  list.items = {f.container(3, nullptr, 0, 0), f.container(17, &visual, 4, 0)};
  void* buffer = nullptr;
  findContainerBuffer(list.get(), 3, 17, buffer);
  EXPECT_EQ(buffer, &visual) << "an MRZ result without buffer falls back to the visual one";
  buffer = &mrz;
  findContainerBuffer(list.get(), 3, 17, buffer);
  EXPECT_EQ(buffer, &mrz) << "a set out-value skips the search";
  buffer = nullptr;
  findContainerBuffer(nullptr, 3, 17, buffer);
  EXPECT_EQ(buffer, nullptr);
}

TEST(ReportLookups, FileImagesAndTextFields) {
  Fixture f;
  uint8_t bytes[4] = {};
  PointerList list;
  list.items = {f.container(2, nullptr, 9, 0, 6), f.container(2, bytes, 4, 1, 6)};
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  findFileImage(list.get(), 6, 0, buffer, length);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(length, 9u);
  findFileImage(list.get(), 6, 1, buffer, length);
  EXPECT_EQ(buffer, bytes);

  TDocVisualExtendedInfo* fields = f.textFields({{8u | (0x0409u << 16), "SMITH"}, {9, "ANNA"}});
  const char* text = nullptr;
  int32_t textLength = 0;
  findTextField(fields, 8, text, textLength);
  EXPECT_EQ(text, nullptr) << "a field only in another language is not the default one";
  findTextField(fields, 9, text, textLength);
  EXPECT_STREQ(text, "ANNA");
  EXPECT_EQ(textLength, 5);
}

TEST(ReportLookups, LexicalFieldsStatusesAndDates) {
  Fixture f;
  TListVerifiedFields* lex = f.lexical({{8, "ERIKSSON", nullptr, "ERIKSON", nullptr, {1}},
                                        {9, nullptr, nullptr, "ANNA", nullptr, {0}},
                                        {2, nullptr, nullptr, nullptr, nullptr, {3}},
                                        {5, "740812", nullptr, nullptr, nullptr, {}},
                                        {3, nullptr, nullptr, "15.04.2012", nullptr, {}}});
  EXPECT_EQ(verifiedFieldText(lex, 8), "ERIKSSON");
  EXPECT_EQ(verifiedFieldText(lex, 9), "ANNA");
  EXPECT_EQ(verifiedFieldText(lex, 7), "");
  int32_t failed = 0;
  EXPECT_EQ(verifiedFieldMatrixStatus(lex, 8, 0, failed), 1);
  EXPECT_EQ(verifiedFieldMatrixStatus(lex, 9, 0, failed), 2);
  EXPECT_EQ(verifiedFieldMatrixStatus(lex, 7, 0, failed), 0);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(verifiedFieldMatrixStatus(lex, 2, 0, failed), 3);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(verifiedFieldMatrixValue(lex, 2), 3);
  EXPECT_EQ(verifiedFieldMatrixValue(lex, 7), 0);
  failed = 0;
  EXPECT_EQ(verifiedFieldStatusText(lex, 9, failed), "undetermined");
  EXPECT_EQ(verifiedFieldStatusText(lex, 7, failed), "undetermined");
  EXPECT_EQ(verifiedFieldStatusText(lex, 2, failed), "failed");
  EXPECT_EQ(failed, 1);

  const char* visual = nullptr;
  const char* mrz = nullptr;
  const uint8_t* matrix = nullptr;
  findVerifiedField(lex, 9, visual, mrz, matrix);
  EXPECT_STREQ(visual, "ANNA");
  EXPECT_EQ(mrz, nullptr);
  EXPECT_EQ(matrix, lex->pFieldMaps[1].Matrix);

  EXPECT_EQ(lexicalDateText(lex, 5, ""), "1974-08-12") << "six characters: the YYMMDD conversion";
  EXPECT_EQ(lexicalDateText(lex, 5, "dd.mm.yyyy"), "") << "a locale pattern that does not fit";
  EXPECT_EQ(lexicalDateText(lex, 3, ""), "2012-04-15") << "day-month-year";
  EXPECT_EQ(lexicalDateText(lex, 3, "dd.mm.yyyy"), "2012-04-15");
  TListVerifiedFields* formatted = f.lexical({{3, "15/04/12", nullptr, nullptr, nullptr, {}},
                                              {5, "01/01/48", nullptr, nullptr, nullptr, {}}},
                                             "dd/mm/yy");
  EXPECT_EQ(lexicalDateText(formatted, 3, ""), "2012-04-15");
  EXPECT_EQ(lexicalDateText(formatted, 5, ""), "1948-01-01") << "a birth is never in the future";
}

TEST(ReportLookups, GraphicFieldsElementsAndChipSession) {
  Fixture f;
  TDocGraphicsInfo* graphics = f.graphics({{201, TRawImageContainer{}}, {202, f.image(2, 2)}});
  const TRawImageContainer* image = nullptr;
  const TRect* rect = nullptr;
  findGraphicField(graphics, 201, image, rect);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(rect, &graphics->pArrayFields[0].FieldRect);
  findGraphicField(graphics, 202, image, rect);
  EXPECT_EQ(image, &graphics->pArrayFields[1].image);

  TAuthenticityElement* e = f.feature(1, 0, {});
  TAuthenticityCheckList* checks = f.checks({f.check(1, 1, {e, nullptr})});
  std::vector<void*> elements{&f};
  authenticityElementsOfType(checks, 1, elements);
  EXPECT_EQ(elements, (std::vector<void*>{e, nullptr}));
  authenticityElementsOfType(checks, 2, elements);
  EXPECT_TRUE(elements.empty());

  auto* session = f.make<TRFID_Session_Access>();
  const TRFID_Session_Access* found = nullptr;
  findChipSessionRecord(f.chipData(session), found);
  EXPECT_EQ(found, session);
}

TEST(ReportLookups, AuthenticityStatuses) {
  Fixture f;
  TAuthenticityElement* passed = f.feature(1, 0, {});
  TAuthenticityElement* open = f.feature(2, 0, {});
  open->ElementDiagnose = 3;
  TAuthenticityElement* bad = f.feature(0, 0, {});
  PointerList list;
  list.items = {f.container(20, f.checks({f.check(1, 1, {passed, open}), f.check(8, 0, {passed, bad})}), 12, 0)};
  int32_t failed = 0;
  EXPECT_EQ(authenticityStatus(list.get(), 1, failed), "successful");
  EXPECT_EQ(authenticityStatus(list.get(), 2, failed), "undetermined");
  EXPECT_EQ(authenticityStatusOrNotPerformed(list.get(), 2, failed), "not_performed");
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(authenticityStatus(list.get(), 8, failed), "failed");
  EXPECT_EQ(failed, 1);
}

TEST(ReportLookups, DataGroupPresence) {
  Fixture f;
  auto* app = f.make<TRFIDApplication>();
  app->Files = f.list({f.chipFile(1, nullptr, 0, 1), f.chipFile(2, nullptr, 0, 0x83000000u),
                       f.chipFile(3, nullptr, 0, 0xFFFFFFFFu), f.chipFile(4, nullptr, 0, 7)});
  RFIDList* apps = f.list({app});
  const struct {
    int32_t group;
    const char* presence;
    const char* result;
    int32_t found;
  } rows[] = {{1, "identical", "", 1}, {2, "present", "", 1}, {3, "not_identical", "failed", 0},
              {4, "", "", 0},          {5, "not_present", "", 0}};
  for (const auto& r : rows) {
    std::string number, presence = "x", result;
    int32_t found = 0;
    EXPECT_TRUE(dataGroupPresence(apps, r.group, number, presence, result, found));
    EXPECT_EQ(number, std::to_string(r.group));
    EXPECT_EQ(presence, r.presence) << r.group;
    EXPECT_EQ(result, r.result) << r.group;
    EXPECT_EQ(found, r.found) << r.group;
  }
  std::string number, presence, result;
  int32_t found = 0;
  EXPECT_FALSE(dataGroupPresence(apps, 17, number, presence, result, found));
  EXPECT_TRUE(number.empty());
  EXPECT_TRUE(dataGroupPresence(nullptr, 1, number, presence, result, found));
  EXPECT_EQ(presence, "not_present");
}

}  // namespace
}  // namespace reports
