// The request's text without its input data members, cut from the text: it
// parses to what the whole text parses to once those members are removed,
// and a text the scan cannot split exactly gives nothing (the caller parses
// the whole text then).
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>

#include "procmgr/json_utils.h"
#include "procmgr/manager/RequestData.h"
#include "procmgr/manager/RequestTextMembers.h"

namespace {

using rclhelp::jsonFromStdString;

TEST(RequestTextMembers, TheTextParsesAsTheWholeRequestWithoutItsData) {
  const char* cases[] = {
      "{}",
      R"({"images":[{"light":6,"data":"QUJD"}]})",
      R"({"processParam":{"scenario":"FullProcess","log":true},"images":[{"light":6,"data":"QUJD"}],"tag":"t"})",
      // every data member, in and between the parameters
      R"({"List":[{"result_type":109,"ByteArray":"QUJD"}],"imagesList":[],"ContainerList":{"List":[]},)"
      R"("livePortrait":"AA==","extPortrait":"AA==","dtc":"AA==","systemInfo":{"x":[1,2,{"y":null}]}})",
      // white space everywhere, nested brackets and quotes inside strings
      " \n{ \"images\" : [ { \"data\" : \"a]}\\\"[{\" } ] ,\r\n \"processParam\" : { \"s\" : \"x\\\\\" , \"n\" : -1.5e3 } }\t",
      // a key that only looks like a data member, a data member's name as a value
      R"({"Lists":[1],"imagesX":{"images":"List"},"dtc2":"dtc"})",
      // a repeated parameter: the last one counts, as in the whole text
      R"({"tag":"first","images":[],"tag":"second"})",
      // text in another script and escapes in values
      R"({"processParam":{"name":"\u00c9RIKSSON \u0416 ok"},"List":[]})",
      // scalars of every kind
      R"({"a":true,"b":false,"c":null,"d":0,"e":"","images":[]})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const std::optional<std::string> cut = procmgr::requestTextWithoutDataMembers(text);
    ASSERT_TRUE(cut.has_value());
    Json::Value whole = jsonFromStdString(text);
    ASSERT_TRUE(whole.isObject());
    for (const char* member : procmgr::kRequestDataMembers) whole.removeMember(member);
    EXPECT_EQ(jsonFromStdString(*cut), whole) << *cut;
    for (const char* member : procmgr::kRequestDataMembers)
      EXPECT_FALSE(jsonFromStdString(*cut).isMember(member)) << member;
  }
}

TEST(RequestTextMembers, ATextTheScanCannotSplitGivesNothing) {
  const struct {
    const char* what;
    const char* text;
  } cases[] = {
      {"empty", ""},
      {"an array root", R"([{"images":[]}])"},
      {"a string root", R"("images")"},
      {"a comment", "{\"tag\":\"t\", // the page\n\"images\":[]}"},
      {"an escaped key", R"({"imag\u0065s":[],"tag":"t"})"},
      {"an unclosed string", R"({"tag":"t,"images":[]})"},
      {"an unclosed array", R"({"images":[{"data":"QUJD"})"},
      {"mismatched brackets", R"({"images":[{"data":"QUJD"]}})"},
      {"a trailing comma", R"({"tag":"t",})"},
      {"a missing colon", R"({"tag" "t"})"},
      {"a missing value", R"({"tag":})"},
      {"text after the object", R"({"tag":"t"} {"images":[]})"},
      {"a key that is no string", R"({tag:"t"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(procmgr::requestTextWithoutDataMembers(c.text).has_value());
  }
}

}  // namespace
