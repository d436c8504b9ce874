// Teaches the pattern references of a document type from rendered samples
// through the security-pattern module's commands and writes the reference
// blobs of the stores that hold records.
//
//   pattern-teach <description.json> <samples folder> <prefix> [samples] [stamp]
//     The description is the exchanged form (SetJSON). Every sub-folder of
//     the samples folder with a "truth.json" whose "genuine" is true is one
//     sample: its page images (BMP, named in "files", lights in "lights",
//     resolution in "resolution"). The samples are taken in the order of
//     their "seed", at most `samples` of them (default 10). A description
//     with a blank (the luminescence-mask pattern) first learns the mask
//     from every sample (teach mode 0) and Teach stores it. Then the first
//     sample is the bind etalon (SaveShapeEtalon, when a pattern or the
//     blank needs the UV page, for the UV patterns and the page images;
//     SaveBindEtalon for the others), every one is a new
//     sample (ProcessNewSample, teach mode 1), and Teach packs the stores. Each
//     store that holds records gets a status record of the stamp (default
//     1) and is written as <prefix>.uv, <prefix>.au or <prefix>.ext; the
//     others are removed. Exit code 0, or 1 with the failing command and its
//     result on stderr, 2 for unreadable input.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>
#include <opencv2/imgcodecs.hpp>

#include "authenticity/patterns/CPatterns.h"
#include "authenticity/patterns/elements/Identification.h"
#include "authenticity/patterns/elements/PatternTeaching.h"
#include "dochelpers/imageops/RawImages.h"
#include "results/raw_image.h"
#include "results/result_container.h"

namespace {

namespace fs = std::filesystem;
using patterns::CPatterns;
using patterns::PatternDataRecord;

bool ReadFile(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool ParseJson(const std::string& text, Json::Value& value) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

// The page images of one sample as raw image containers of a list.
class Sample {
 public:
  bool load(const fs::path& folder, const Json::Value& truth) {
    const int32_t ppm = truth.get("resolution", 0).asInt();
    const Json::Value& files = truth["files"];
    const Json::Value& lights = truth["lights"];
    if (ppm <= 0 || !files.isObject() || !lights.isObject()) return false;
    for (const std::string& name : files.getMemberNames()) {
      if (!lights.isMember(name) || !files[name].isString()) continue;
      const cv::Mat image = cv::imread((folder / files[name].asString()).string(), cv::IMREAD_COLOR);
      if (image.empty()) return false;
      auto raw = std::make_unique<TRawImageContainer>();
      *raw = TRawImageContainer{};
      if (rawImageAssignFromMat(image, ppm, raw.get()) != 0) return false;
      TResultContainer c{};
      c.result_type = 1;
      c.light = lights[name].asUInt();
      c.buf_length = sizeof(TRawImageContainer);
      c.buffer = reinterpret_cast<uint8_t*>(raw.get());
      raws_.push_back(std::move(raw));
      containers_.push_back(c);
    }
    list_.Count = static_cast<uint32_t>(containers_.size());
    list_.List = containers_.data();
    return !containers_.empty();
  }
  ~Sample() {
    for (auto& raw : raws_) FreeRawImageBlocks(*raw);
  }
  const TResultContainerList* list() const { return &list_; }

 private:
  std::vector<std::unique_ptr<TRawImageContainer>> raws_;
  std::vector<TResultContainer> containers_;
  TResultContainerList list_{0, nullptr};
};

struct SampleFolder {
  int64_t seed = 0;
  fs::path folder;
  Json::Value truth;
};

std::vector<SampleFolder> GenuineSamples(const fs::path& root) {
  std::vector<SampleFolder> samples;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(root, ec)) {
    std::string text;
    Json::Value truth;
    if (!entry.is_directory() || !ReadFile(entry.path() / "truth.json", text) || !ParseJson(text, truth)) continue;
    if (!truth.isObject() || !truth.get("genuine", false).asBool()) continue;
    samples.push_back({truth.get("seed", 0).asInt64(), entry.path(), truth});
  }
  std::sort(samples.begin(), samples.end(), [](const SampleFolder& a, const SampleFolder& b) {
    return a.seed != b.seed ? a.seed < b.seed : a.folder < b.folder;
  });
  return samples;
}

bool Check(int32_t result, const char* command, const std::string& what) {
  if (result == 0) return true;
  std::cerr << command << " " << what << ": " << result << "\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6) {
    std::cerr << "usage: pattern-teach <description.json> <samples folder> <prefix> [samples] [stamp]\n";
    return 2;
  }
  const long samples = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 10;
  const long stamp = argc > 5 ? std::strtol(argv[5], nullptr, 10) : 1;
  if (samples < 1 || samples > 100 || stamp < 1 || stamp > 32767) {
    std::cerr << "samples 1..100, stamp 1..32767\n";
    return 2;
  }
  std::string text;
  if (!ReadFile(argv[1], text)) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  std::vector<SampleFolder> folders = GenuineSamples(argv[2]);
  if (folders.empty()) {
    std::cerr << "no genuine samples in " << argv[2] << "\n";
    return 2;
  }
  if (folders.size() > static_cast<size_t>(samples)) folders.resize(static_cast<size_t>(samples));

  patterns::RegisterPatternIdentification();
  patterns::RegisterPatternTeaching();
  CPatterns engine;
  PatternDataRecord json{static_cast<uint32_t>(text.size() + 1), static_cast<uint32_t>(text.size() + 1), 0,
                         text.data()};
  if (!Check(engine.process(924, &json, nullptr, nullptr), "SetJSON", argv[1])) return 1;
  const bool hasBlank = engine.description.count(99) != 0;
  bool hasUv = hasBlank;
  for (const auto& [id, desc] : engine.description) hasUv = hasUv || desc.get("light", 0).asInt64() == 128;
  const int32_t modes[2] = {0, 1};
  for (const int32_t mode : modes) {
    if (mode == 0 && !hasBlank) continue;
    if (!Check(engine.process(902, nullptr, nullptr, reinterpret_cast<void*>(intptr_t{mode})), "TeachMode",
               std::to_string(mode)))
      return 1;
    for (size_t i = 0; i < folders.size(); ++i) {
      Sample sample;
      if (!sample.load(folders[i].folder, folders[i].truth)) {
        std::cerr << "cannot read the pages of " << folders[i].folder << "\n";
        return 2;
      }
      const std::string name = folders[i].folder.filename().string();
      if (mode == 1 && i == 0) {
        if (hasUv && !Check(engine.process(907, sample.list(), nullptr, nullptr), "SaveShapeEtalon", name))
          return 1;
        if (!Check(engine.process(908, sample.list(), nullptr, nullptr), "SaveBindEtalon", name)) return 1;
      }
      if (!Check(engine.process(903, sample.list(), nullptr, nullptr), "ProcessNewSample", name)) return 1;
    }
    if (mode == 0 && !Check(engine.process(904, nullptr, nullptr, nullptr), "Teach", "mask")) return 1;
  }
  if (!Check(engine.process(904, nullptr, nullptr, nullptr), "Teach", "")) return 1;

  const char* suffix[3] = {".uv", ".au", ".ext"};
  const int32_t size[3] = {920, 917, 944};
  const int32_t get[3] = {918, 915, 942};
  const int32_t store[3] = {patterns::kStoreUv, patterns::kStoreOther, patterns::kStoreExtended};
  for (int i = 0; i < 3; ++i) {
    const fs::path path = std::string(argv[3]) + suffix[i];
    if (engine.storeAt(store[i]).count == 0) {
      std::error_code ec;
      fs::remove(path, ec);
      continue;
    }
    engine.stampAt(store[i]) = static_cast<uint16_t>(stamp);
    PatternDataRecord r{};
    if (!Check(engine.process(size[i], &r, nullptr, nullptr), "SizeData", suffix[i])) return 1;
    std::string blob(r.size, '\0');
    PatternDataRecord g{r.size, 0, 0, blob.data()};
    if (!Check(engine.process(get[i], &g, nullptr, nullptr), "GetData", suffix[i])) return 1;
    blob.resize(g.length);
    if (!WriteFile(path, blob)) {
      std::cerr << "cannot write " << path << "\n";
      return 2;
    }
    std::cout << path.string() << " " << blob.size() << " bytes, " << engine.storeAt(store[i]).count << " records\n";
  }
  return 0;
}
