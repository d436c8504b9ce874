// The payload tool run on payload files as a user runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace {

struct ToolRun {
  int status;
  nlohmann::json output;
};

ToolRun RunTool(const std::string& arguments) {
  const std::string command = std::string(TAVRIN_BIN_DIR) + "/tavrin-payload --data " + TAVRIN_DATA_DIR + " " +
                              arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string text;
  char buffer[4096];
  size_t n;
  while (pipe != nullptr && (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, n);
  const int status = pipe != nullptr ? pclose(pipe) : -1;
  return {status, nlohmann::json::parse(text, nullptr, false)};
}

std::string Sample(const std::string& name) {
  return std::string(TAVRIN_TEST_DATA_DIR) + "/codeconvertor/samples/" + name;
}

std::string FieldValue(const nlohmann::json& out, const std::string& type) {
  for (const auto& f : out["fields"])
    if (f["type"] == type) return f["value"];
  return "<none>";
}

TEST(PayloadTool, PrintsTd3Fields) {
  for (const std::string args : {Sample("MRZ/td3-plain.txt"), "--parser MRZ " + Sample("MRZ/td3-plain.txt"),
                                 "--parser 67 " + Sample("MRZ/td3-escaped.txt")}) {
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.status, 0) << args;
    EXPECT_EQ(run.output["parser"], "MRZ");
    EXPECT_EQ(FieldValue(run.output, "ft_Document_Number"), "L898902C3");
    EXPECT_EQ(FieldValue(run.output, "ft_Issuing_State_Code"), "DEU");
    EXPECT_EQ(FieldValue(run.output, "ft_Date_of_Birth"), "740812");
  }
}

TEST(PayloadTool, UnknownTextAndUnlistedName) {
  const ToolRun text = RunTool(Sample("none/free-text.txt"));
  ASSERT_EQ(text.status, 0);
  ASSERT_EQ(text.output["fields"].size(), 1u);
  EXPECT_EQ(text.output["fields"][0]["type"], "ft_Other");
  EXPECT_EQ(text.output["fields"][0]["mask"], "{TEXT}");
  const ToolRun unlisted = RunTool("--parser NOPE " + Sample("none/free-text.txt"));
  EXPECT_NE(unlisted.status, 0);
  EXPECT_EQ(unlisted.output["result"], -14003);
  EXPECT_NE(RunTool("/nonexistent/payload").status, 0);
}

}  // namespace
