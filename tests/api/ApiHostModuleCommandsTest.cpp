// Every module command of the loaded main library through the custom module
// request, as a hostile host sends it. Refusal is the default: a command
// runs only when every module answering it declared it callable with what
// the request reads from its text (the containers the container-list reader
// builds, the text as JSON parameters); every other command answers 12 and
// reaches no module. One process sends every command in code order, so that
// the state one request leaves meets the next, each with the inputs below:
// nothing may crash, and under the sanitizers nothing may be reported. The
// inputs are pages and bytes that mean nothing, and typed containers: one of
// each result type the reader builds from a JSON object, as it is and with
// its numbers and texts pushed to their ends (the test says which reach
// which commands).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ContainerReaderProbe.h"
#include "Lumtar40.h"
#include "CallableCommands.h"
#include "OwnInstallation.h"
#include "Scratch.h"
#include "modularity/BuiltinModuleTable.h"
#include "results/codecs/base64.h"

namespace {

using namespace api_test::callable;

// The result types the container-list reader fills from Base64 bytes, by
// the member that carries them, and the two whose number it keeps in the
// buffer field itself; the byte array (64) has rows of its own.
constexpr uint32_t kByteArray = 64;
const std::map<uint32_t, const char*> kBytePayloads = {
    {2, "FileImageData"},         {25, "MagneticStripeData"},  {27, "FileImageData"},
    {29, "FingerprintTemplateISOData"}, {42, "DocLivenessBinaryData"}, {46, "PDFImagesTextJson"},
    {47, "ProcessParams"},        {48, "ByteArray"},           {49, "EncryptedRCL"},
    {52, "FieldsSplitInfo"},      {68, "DocumentJsonDesc"},    {71, "SamplePath"},
    {90, "DistCalibrationInfo"},  {91, "ColorCalibrationInfo"}, {109, "ByteArray"},
    {110, "CheckImagesResult"},   {111, "ImageInputParam"},    {114, "metadata"},
    {120, "ByteArray"},           {121, "MDLParsedResponse"}};
const std::map<uint32_t, const char*> kNumberPayloads = {{76, "LexAnalysisDepth"}, {83, "PreOrientation"}};

// Typed containers: one of each result type the container-list reader
// builds from a JSON object. They come from the container corpus of the
// fuzz targets (one container a file) and from what module commands
// answered to real pages (tests/data/api/answer-containers.json, see the
// README there).
// The samples keep their members' order.
using SampleJson = nlohmann::ordered_json;
struct TypedSample {
  std::string name;
  SampleJson container;
};

std::vector<TypedSample> TypedSamples() {
  std::vector<TypedSample> samples;
  const std::filesystem::path source(TAVRIN_SOURCE_DIR);
  std::vector<std::filesystem::path> corpus;
  for (const auto& entry : std::filesystem::directory_iterator(source / "fuzz/corpus/json_container_fuzzer"))
    corpus.push_back(entry.path());
  std::sort(corpus.begin(), corpus.end());
  for (const std::filesystem::path& file : corpus) {
    std::ifstream in(file);
    samples.push_back({file.filename().string() + " of the fuzz corpus", SampleJson::parse(in)});
  }
  std::ifstream in(source / "tests/data/api/answer-containers.json");
  for (const SampleJson& answer : SampleJson::parse(in))
    for (const SampleJson& container : answer.at("containers"))
      samples.push_back({"the answer of " + std::to_string(answer.at("command").get<int>()) + " to " +
                             answer.at("page").get<std::string>(),
                         container});
  return samples;
}

// The forms each sample is sent in: as it is, with every number (but its
// result type) set to one of the ends, and with every text made long.
enum class Form { AsItIs, Zero, MinusOne, Int32Max, Int32Min, Uint32Max, LongTexts };
constexpr Form kForms[] = {Form::AsItIs,   Form::Zero,      Form::MinusOne, Form::Int32Max,
                           Form::Int32Min, Form::Uint32Max, Form::LongTexts};
constexpr size_t kChangedForms = std::size(kForms) - 1;
// How many containers alone in a changed form each callable command gets,
// the next ones of all the samples' changed forms in turn: enough that every
// one reaches a few commands far apart.
constexpr size_t kChangedAloneACommand = 4;
constexpr size_t kLongText = 70000;

const char* FormName(Form form) {
  switch (form) {
    case Form::AsItIs: return "as it is";
    case Form::Zero: return "numbers 0";
    case Form::MinusOne: return "numbers -1";
    case Form::Int32Max: return "numbers INT32_MAX";
    case Form::Int32Min: return "numbers INT32_MIN";
    case Form::Uint32Max: return "numbers UINT32_MAX";
    case Form::LongTexts: return "texts of 70,000 characters";
  }
  return "";
}

// A number at the form's end, of the kind it had: an integer stays an
// integer, a number with a fraction keeps one (the readers tell them
// apart).
SampleJson EndNumber(const SampleJson& number, Form form) {
  int64_t end = 0;
  switch (form) {
    case Form::MinusOne: end = -1; break;
    case Form::Int32Max: end = INT32_MAX; break;
    case Form::Int32Min: end = INT32_MIN; break;
    case Form::Uint32Max: end = UINT32_MAX; break;
    default: break;
  }
  if (number.is_number_float()) return static_cast<double>(end);
  return end;
}

SampleJson InForm(const SampleJson& value, Form form) {
  if (form == Form::AsItIs) return value;
  if (value.is_object()) {
    SampleJson changed = SampleJson::object();
    for (const auto& [key, member] : value.items()) changed[key] = InForm(member, form);
    return changed;
  }
  if (value.is_array()) {
    SampleJson changed = SampleJson::array();
    for (const SampleJson& element : value) changed.push_back(InForm(element, form));
    return changed;
  }
  if (value.is_number() && form != Form::LongTexts) return EndNumber(value, form);
  if (value.is_string() && form == Form::LongTexts) return std::string(kLongText, 'A');
  return value;
}

// The container in the form; its result type stays.
SampleJson ContainerInForm(const SampleJson& container, Form form) {
  SampleJson changed = InForm(container, form);
  changed["result_type"] = container.at("result_type");
  return changed;
}

std::string ListMember(const SampleJson& containers) { return "\"List\":" + containers.dump(); }


class ModuleCommandsThroughTheRequest : public api_test::WholeLibraryTest {
 protected:
  // An installation of its own as the install step makes it: the data
  // files and both archives, so that every module starts and its commands
  // run on the page beyond their first checks.
  static void SetUpTestSuite() { MakeRoot("tavrin-module-commands"); }

  // Bytes that mean nothing: read as counts, lengths or addresses they are
  // large and point nowhere.
  static std::vector<uint8_t> Filler(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
  }

  // The "List" member of a request holding one container of `type` whose
  // payload member `key` carries `bytes` in Base64, or `number`.
  static std::string OneContainer(uint32_t type, const char* key, const std::vector<uint8_t>& bytes,
                                  uint64_t number = 0) {
    nlohmann::json container = {{"result_type", type}, {"light", 6}, {"page_idx", 0}, {"list_idx", 0}};
    if (number != 0) {
      container[key] = number;
    } else {
      container["buf_length"] = bytes.size();
      container[key] = Base64Encoder(bytes.data(), bytes.size()).Result();
    }
    return "\"List\":" + nlohmann::json::array({container}).dump();
  }

  // A page that holds a document, as the request carries it.
  static std::string DocumentPage() {
    const std::filesystem::path file =
        std::filesystem::path(TAVRIN_SOURCE_DIR) / "tests/data/docloc/scenes/scene000_scan.jpg";
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << file;
    return R"("images":[{"light":6,"pageIdx":0,"data":")" + Base64Encoder(bytes.data(), bytes.size()).Result() +
           "\"}]";
  }

  // Every input of the table, by name: the members a request adds after
  // its command.
  static std::vector<std::pair<std::string, std::string>> Inputs() {
    std::vector<std::pair<std::string, std::string>> inputs{{"no containers", ""},
                                                            {"a page holding a document", DocumentPage()}};
    for (size_t size : {8, 24, 196, 4096})
      inputs.emplace_back("a byte array of " + std::to_string(size) + " filler bytes",
                          OneContainer(kByteArray, "ByteArray", Filler(size, static_cast<uint32_t>(size))));
    // Two small counts, then filler: what a reader of a record of its own
    // takes for a count of entries and the address of their array.
    std::vector<uint8_t> counted = Filler(196, 7);
    const uint32_t counts[2] = {2, 3};
    std::memcpy(counted.data(), counts, sizeof(counts));
    inputs.emplace_back("a byte array of two small counts and filler", OneContainer(kByteArray, "ByteArray", counted));
    for (const auto& [type, key] : kBytePayloads)
      inputs.emplace_back("a container of type " + std::to_string(type) + " with filler",
                          OneContainer(type, key, Filler(196, type)));
    for (const auto& [type, key] : kNumberPayloads)
      inputs.emplace_back("a container of type " + std::to_string(type) + " with a large number",
                          OneContainer(type, key, {}, 0x7FFF1234));
    return inputs;
  }

  // The typed containers as the table sends them: all of them together in
  // one list, a list a form, and each sample alone in each form.
  struct TypedInputs {
    std::vector<std::string> names;
    // alone[sample][form]: the "List" member.
    std::vector<std::vector<std::string>> alone;
    std::vector<std::string> together;
  };
  static TypedInputs MakeTypedInputs() {
    TypedInputs inputs;
    const std::vector<TypedSample> samples = TypedSamples();
    for (Form form : kForms) {
      SampleJson all = SampleJson::array();
      for (const TypedSample& sample : samples) all.push_back(ContainerInForm(sample.container, form));
      inputs.together.push_back(ListMember(all));
    }
    for (const TypedSample& sample : samples) {
      inputs.names.push_back(sample.name);
      std::vector<std::string> forms;
      for (Form form : kForms) forms.push_back(ListMember(SampleJson::array({ContainerInForm(sample.container, form)})));
      inputs.alone.push_back(std::move(forms));
    }
    return inputs;
  }

  // Sends the command with the members: a command declared callable runs
  // and answers, every other one is refused with no answer.
  void ExpectServedAsDeclared(int32_t command, bool callable, const std::string& members) {
    const std::string request =
        R"({"command":)" + std::to_string(command) + (members.empty() ? "" : "," + members) + "}";
    bool answered = false;
    const int32_t result = Request(request, &answered);
    if (callable) {
      EXPECT_NE(result, ZOMA_Error_InvalidParameter);
      EXPECT_TRUE(answered);
    } else {
      EXPECT_EQ(result, ZOMA_Error_InvalidParameter);
      EXPECT_FALSE(answered);
    }
  }

};

// Every class the table names is a module of the library, and every module
// has its row, so that no declaration goes unseen.
TEST(ModuleCommandsCallable, TheTableNamesEveryModule) {
  std::set<std::string_view> modules;
  for (const auto& row : common::modularity::BuiltinModuleTable()) {
    modules.insert(row.className);
    EXPECT_TRUE(kCallable.count(row.className)) << row.className;
  }
  // The commands left out of the run are answered all the same.
  std::set<int32_t> all = Commands();
  for (const auto& [command, reason] : kLeftOut) all.insert(command);
  for (const auto& [module, commands] : kCallable) {
    EXPECT_TRUE(modules.count(module)) << module;
    for (int32_t command : commands) {
      EXPECT_TRUE(all.count(command)) << module << " declares " << command << ", which it does not answer";
    }
  }
}

// Every result type the reader builds from a JSON object has a typed
// sample, and each sample is one the reader builds its record from; every
// other type the reader fills is one the byte rows above cover, and builds
// nothing from an object. A type added to the reader fails here until it
// has its sample in the fuzz corpus (or its byte row).
TEST(ModuleCommandsCallable, EveryTypeTheReaderBuildsFromAnObjectHasASample) {
  std::set<uint32_t> sampled;
  for (const TypedSample& sample : TypedSamples()) {
    std::string reason;
    EXPECT_TRUE(api_test::ReaderBuildsRecordOf(sample.container.dump(), reason)) << sample.name << ": " << reason;
    sampled.insert(sample.container.at("result_type").get<uint32_t>());
  }
  for (uint32_t type : api_test::ReaderResultTypes()) {
    if (sampled.count(type)) continue;
    EXPECT_TRUE(type == kByteArray || kBytePayloads.count(type) || kNumberPayloads.count(type))
        << "result type " << type << " has no typed sample: add one to fuzz/corpus/json_container_fuzzer";
    EXPECT_FALSE(api_test::ReaderBuildsFromAnObject(type))
        << "result type " << type << " is built from a JSON object: add its sample to fuzz/corpus/json_container_fuzzer";
  }
}

TEST_F(ModuleCommandsThroughTheRequest, OnlyDeclaredCommandsRunAndNoneCrashes) {
  const std::vector<std::pair<std::string, std::string>> inputs = Inputs();
  const TypedInputs typed = MakeTypedInputs();
  size_t turn = 0;
  for (int32_t command : CommandsOfTheRun()) {
    SCOPED_TRACE(command);
    const bool callable = IsCallable(command);
    for (const auto& [name, members] : inputs) {
      SCOPED_TRACE(name);
      ExpectServedAsDeclared(command, callable, members);
    }
    // A refused command reads none of them: one list shows it refused.
    if (!callable) {
      SCOPED_TRACE("every typed container, as it is");
      ExpectServedAsDeclared(command, callable, typed.together[0]);
      continue;
    }
    // Every form of every type reaches every callable command in the lists
    // of all of them, and each type alone as it is, where a command meets
    // it with nothing beside it (nor another container of its type before
    // it). Alone in a changed form, the samples come a few a command, in
    // turn, so that each of them in each form reaches a few commands far
    // apart: the lists bring every form of every type to every command
    // already, and every form alone to every command would take longer than
    // all the rest of the table.
    for (size_t form = 0; form < std::size(kForms); ++form) {
      SCOPED_TRACE(std::string("every typed container, ") + FormName(kForms[form]));
      ExpectServedAsDeclared(command, callable, typed.together[form]);
    }
    for (size_t sample = 0; sample < typed.alone.size(); ++sample) {
      SCOPED_TRACE(typed.names[sample] + ", " + FormName(Form::AsItIs));
      ExpectServedAsDeclared(command, callable, typed.alone[sample][0]);
    }
    for (size_t i = 0; i < kChangedAloneACommand; ++i, ++turn) {
      const size_t sample = turn % typed.alone.size();
      const size_t form = 1 + (turn / typed.alone.size()) % kChangedForms;
      SCOPED_TRACE(typed.names[sample] + ", " + FormName(kForms[form]));
      ExpectServedAsDeclared(command, callable, typed.alone[sample][form]);
    }
  }
  // Still answering after all of them.
  EXPECT_EQ(Request(R"({"command":"none"})"), 0);
  // The release of the modules last: refused like the start.
  EXPECT_EQ(Request(R"({"command":206})"), ZOMA_Error_InvalidParameter);
  EXPECT_EQ(Request(R"({"command":205})"), ZOMA_Error_InvalidParameter);
}

}  // namespace
