// Which checks a page asks for: the request mask, the description's list,
// exclusions by document number or UUID, the device-image limit, the per-type
// filters and the age and sex flags.
#include "DispatcherFixture.h"
#include "common/log/function_scope.h"
#include "procmgr/json_utils.h"

namespace {

using authtest::DispatcherFixture;
using common::container::RclHolder;

constexpr uint64_t kDefaults = 0x210003;  // UV, B900, barcode format, liveness
// Bit 31 and up are left out because they follow a rule of their own. The rows that ask for every
// check expect this value without kDeviceOnly: 0x01EF2AFF less 0xC00000 is 0x012F2AFF.
constexpr uint64_t kKnownBelow31 = 0x01EF2AFF;
constexpr uint64_t kDeviceOnly = 0xC00000;  // MRZ and OCR quality

struct SelectionCase {
  const char* name;
  const char* request;      // "" for no JSON
  const char* description;  // "" for none
  uint64_t expected;
};

class Selection : public DispatcherFixture {
 protected:
  // Runs checkInputParams on a page that holds at most the description, and returns the mask it
  // leaves in the library's data. An empty description text adds no container at all, which is not
  // the same input as a description with an empty document: that one turns authChecks 1 into 0.
  uint64_t select(const std::string& request, const std::string& descriptionText) {
    Json::Value description = rclhelp::jsonFromStdString(descriptionText);
    RclHolder page;
    if (!descriptionText.empty()) page.add(authtest::descriptionContainer(description));
    const Json::Value params = rclhelp::jsonFromStdString(request);
    common::log::function_scope fs("test");
    lib->checkInputParams(page, params, page, fs);
    return lib->data().requestedMask;
  }
};

TEST_F(Selection, RequestDescriptionAndExclusions) {
  // A printf format in which the UUID replaces %s. The entry takes bit 0x1 out of 255, so 0xFE
  // means that the UUID matched and 0xFF that it did not.
  const char* uuidConfig =
      R"({"authChecks": 255, "processParam": {"config": [{"excludeAuthChecks": 1, "docUUID": ["%s"]}]}})";
  auto withUuid = [&](const char* uuid) {
    // The cases hold bare pointers into these strings. When the vector grows it moves the strings,
    // and a text this long keeps its heap buffer through a move, so pointers handed out earlier
    // stay valid. A text short enough to sit inside the string object would not have that
    // property.
    static std::vector<std::string> keep;
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, uuidConfig, uuid);
    keep.emplace_back(buffer);
    return keep.back().c_str();
  };
  // The UUID rows carry this number in their last eight hex digits: 0c07398f is 201800079, and
  // 0c073990 in the row for another document is 201800080.
  const char* numbered = R"({"document": {"number": 201800079, "dAuthenticity": 255}})";
  // The request is cut down to the description's dAuthenticity, but liveness 0x200000 survives a
  // description of 0x1, status 0x80000000 survives 65535, and photoReplaceForceRun adds 0x200 when
  // there is a description, so 0x1 becomes 0x201. Without a description 2147483649, which is
  // 0x80000001, comes back with the upper 32 bits set too. In the row with several exclusions 256
  // changes nothing in 0xFF and -1 is passed over, so 2 is the first to apply and 4 has no effect:
  // 0xFD.
  const std::vector<SelectionCase> cases = {
      {"no JSON, no description", "", "", kDefaults},
      {"no JSON, description 0x8: liveness stays", "", R"({"document": {"dAuthenticity": 8}})", 0x200008},
      {"authChecks -1 is every check", R"({"authChecks": -1})", R"({"document": {"dAuthenticity": 4294967295}})",
       kKnownBelow31 & ~kDeviceOnly},
      {"authChecks 0xFFFFFFFF is every check", R"({"authChecks": 4294967295})",
       R"({"document": {"dAuthenticity": -1}})", kKnownBelow31 & ~kDeviceOnly},
      {"status only with a description", R"({"authChecks": 2147483648})",
       R"({"document": {"dAuthenticity": 65535}})", 0x80000000},
      {"status only without a description", R"({"authChecks": 2147483649})", "",
       0x1 | 0xFFFFFFFF80000000ull},
      {"authChecks wins over checkAuth false", R"({"authChecks": 1, "processParam": {"checkAuth": false}})", "",
       0x1},
      {"checkAuth false", R"({"processParam": {"checkAuth": false, "processAuth": 1}})", "", 0},
      {"processAuth", R"({"processParam": {"processAuth": 9}})", R"({"document": {"dAuthenticity": 255}})", 0x9},
      {"negative processAuth is nothing", R"({"processParam": {"processAuth": -1}})",
       R"({"document": {"dAuthenticity": 255}})", 0},
      {"liveness beyond the description", R"({"processParam": {"processAuth": 2097153}})",
       R"({"document": {"dAuthenticity": 1}})", 0x200001},
      {"photoReplaceForceRun without description adds nothing",
       R"({"authChecks": 2147483647, "photoReplaceForceRun": true})", "", kDefaults},
      {"parameters without a mask ask for nothing", R"({"photoReplaceForceRun": true})", "", 0},
      {"photoReplaceForceRun with description", R"({"authChecks": 1, "photoReplaceForceRun": true})",
       R"({"document": {"dAuthenticity": 1}})", 0x201},
      {"no device: MRZ and OCR dropped", R"({"authChecks": 12582913})",
       R"({"document": {"dAuthenticity": 2147483647}})", 0x1},
      {"device limit off", R"({"authChecks": 12582913, "processParam": {"limitAuthToDeviceImages": false}})",
       R"({"document": {"dAuthenticity": 2147483647}})", 0xC00001},
      {"description without dAuthenticity", R"({"authChecks": 1})", R"({"document": {"number": 5}})", 0},
      {"empty document", R"({"authChecks": 1})", R"({"document": {}})", 0},
      {"UUID names the document", withUuid("017f22e2-79b0-7cc3-98c4-dc0c0c07398f"), numbered, 0xFE},
      {"UUID in braces", withUuid("{017f22e2-79b0-7cc3-98c4-dc0c0c07398f}"), numbered, 0xFE},
      {"UUID in upper case", withUuid("017F22E2-79B0-7CC3-98C4-DC0C0C07398F"), numbered, 0xFE},
      {"UUID of another document", withUuid("017f22e2-79b0-7cc3-98c4-dc0c0c073990"), numbered, 0xFF},
      {"docID names the document",
       R"({"authChecks": 255, "processParam": {"config": [{"excludeAuthChecks": 4, "docID": [7, 201800079]}]}})",
       numbered, 0xFB},
      // A number above the signed range, written unsigned by the database,
      // is named unsigned or signed (as the candidates carry it).
      {"docID names an unsigned number",
       R"({"authChecks": 255, "processParam": {"config": [{"excludeAuthChecks": 4, "docID": [3069557249]}]}})",
       R"({"document": {"number": 3069557249, "dAuthenticity": 255}})", 0xFB},
      {"docID names it signed",
       R"({"authChecks": 255, "processParam": {"config": [{"excludeAuthChecks": 4, "docID": [-1225410047]}]}})",
       R"({"document": {"number": 3069557249, "dAuthenticity": 255}})", 0xFB},
      {"first changing entry applies",
       R"({"authChecks": 255, "processParam": {"config": [
           {"excludeAuthChecks": 256, "docID": [201800079]},
           {"excludeAuthChecks": -1, "docID": [201800079]},
           {"excludeAuthChecks": 2, "docID": [201800079]},
           {"excludeAuthChecks": 4, "docID": [201800079]}]}})",
       numbered, 0xFD},
      {"request that is no object", "[1, 2]", "", 0},
      {"processParam that is no object", R"({"processParam": [1]})", "", 0},
      {"processParam that is no object, described", R"({"authChecks": 512, "processParam": [1]})",
       R"({"document": {"dAuthenticity": 512, "graphicRects": [{"fieldType": 201}],
                        "authenticity": {"checkAgeByPortrait": true}}})",
       0x200},
      {"config not an array", R"({"authChecks": 255, "processParam": {"config": {"excludeAuthChecks": 1}}})",
       numbered, 0xFF},
  };
  // The rows run on the same library object with no reset between them, so each call has to
  // replace the mask of the row before.
  for (const SelectionCase& c : cases) EXPECT_EQ(select(c.request, c.description), c.expected) << c.name;
}

TEST_F(Selection, OneThreadRequestClearsTheFlag) {
  // Switched on first, so that the false below can only come from the request.
  lib->setSeveralThreads(true);
  select(R"({"processParam": {"authOneThreadProcessing": true}})", "");
  EXPECT_FALSE(lib->severalThreads());
}

TEST_F(Selection, FiltersVetoTypesForTheDocument) {
  struct Case {
    const char* name;
    const char* authParams;
    uint64_t before;
    uint64_t after;
  };
  // The document is number 1000. A docIDs list lets its type through only for the documents it
  // names, so [5] clears 0x1 from 0x3; excludeDocIDs works the other way and clears 0x2. The
  // status filter has to clear bit 31 and the 32 bits above it together, which leaves 0x1.
  const std::vector<Case> cases = {
      {"allowed list names another document", R"({"checkUVLuminiscenceFilter": {"docIDs": [5]}})", 0x3, 0x2},
      {"allowed list names the document", R"({"checkUVLuminiscenceFilter": {"docIDs": [1000]}})", 0x3, 0x3},
      {"excluded document", R"({"checkIRB900Filter": {"excludeDocIDs": [1000]}})", 0x3, 0x1},
      {"filter of a type not requested", R"({"checkAxialFilter": {"docIDs": [5]}})", 0x3, 0x3},
      {"status only filter", R"({"checkStatusOnlyFilter": {"docIDs": [5]}})", 0xFFFFFFFF80000001ull, 0x1},
  };
  const Json::Value description = authtest::describedDocument(0xFF, 1000);
  for (const Case& c : cases) {
    RclHolder page;
    page.add(authtest::descriptionContainer(description));
    // Set by hand, so that checkAuthFilters is tested without the selection that normally comes
    // before it. It narrows the mask it finds here.
    lib->data().requestedMask = c.before;
    lib->checkAuthFilters(page, rclhelp::jsonFromCString(c.authParams));
    EXPECT_EQ(lib->data().requestedMask, c.after) << c.name;
  }
}

// The age and sex flags from the description, the request and the fields
// the document's descriptions list.
TEST_F(Selection, AgeAndGenderFlags) {
  struct Case {
    const char* name;
    const char* processParam;
    bool describedChecks;
    std::vector<int> textFields;
    bool age, gender;
  };
  // Taking away one field at a time shows what each flag depends on: without 4 the age check goes,
  // without 12 the sex check goes. forceAgeCheck stands in for the description's wish for age
  // only, so sex stays off in that row.
  const std::vector<Case> cases = {
      {"both asked", R"({"useFaceApi": true})", true, {4, 5, 12}, true, true},
      {"face service off", R"({"useFaceApi": false})", true, {4, 5, 12}, false, false},
      {"sex vetoed by authParams", R"({"useFaceApi": true, "authParams": {"checkGender": false}})", true,
       {4, 5, 12}, true, false},
      {"no sex field", R"({"useFaceApi": true})", true, {4, 5}, true, false},
      {"no issue date", R"({"useFaceApi": true})", true, {5, 12}, false, true},
      {"forced without the description asking", R"({"useFaceApi": true, "forceAgeCheck": true})", false,
       {4, 5, 12}, true, false},
      {"not asked", R"({"useFaceApi": true})", false, {4, 5, 12}, false, false},
  };
  for (const Case& c : cases) {
    Json::Value description = authtest::describedDocument(0x200);
    description["document"]["graphicRects"][0]["fieldType"] = 201;
    if (c.describedChecks) {
      description["document"]["authenticity"]["checkAgeByPortrait"] = true;
      description["document"]["authenticity"]["checkGenderByPortrait"] = true;
    }
    for (int f : c.textFields) {
      Json::Value rect;
      rect["fieldType"] = f;
      description["document"]["textRects"].append(rect);
    }
    RclHolder page;
    page.add(authtest::descriptionContainer(description));
    Json::Value params;
    params["authChecks"] = 0x200;
    params["processParam"] = rclhelp::jsonFromCString(c.processParam);
    common::log::function_scope fs("test");
    lib->checkInputParams(page, params, page, fs);
    // The flags are kept apart from the mask: turning age or sex down leaves 0x200 requested.
    EXPECT_EQ(lib->data().requestedMask, 0x200u) << c.name;
    EXPECT_EQ(lib->checkAge(), c.age) << c.name;
    EXPECT_EQ(lib->checkGender(), c.gender) << c.name;
  }
}

// Fields are gathered over the descriptions in the holder. The first has only field 5 and yields
// neither flag; adding a second with 4 and 12 yields both, although neither description lists 4, 5
// and 12 together.
TEST(HasAgeAndGenderFields, AcrossDescriptions) {
  Json::Value a, b;
  a["document"]["textRects"][0]["fieldType"] = 5;
  b["document"]["textRects"][0]["fieldType"] = 4;
  b["document"]["textRects"][1]["fieldType"] = 12;
  RclHolder holder;
  holder.add(authtest::descriptionContainer(a));
  EXPECT_EQ(authenticity::hasAgeAndGenderFields(holder), std::make_pair(false, false));
  holder.add(authtest::descriptionContainer(b));
  EXPECT_EQ(authenticity::hasAgeAndGenderFields(holder), std::make_pair(true, true));
}

}  // namespace
