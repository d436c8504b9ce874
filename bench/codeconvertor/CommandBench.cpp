// The payload conversion module's commands against its driver, per barcode:
// for every sample payload of the parser tests, the driver's own conversion
// (one request of one barcode), command 1101 (one payload container) and
// command 1102 (the page's barcodes with the format check). After the
// benchmarks a table gives the median time of each per barcode and how far the
// command layer lies above the driver.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/CodeConvertorModule.h"
#include "common/files/FilePathCallback.h"
#include "results/records/barcode_records.h"
#include "results/records/visual_field_records.h"

namespace fs = std::filesystem;

namespace {

void fromDataFolder(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  const size_t n = std::min(path.size(), kFilePathBufferSize - 1);
  std::memcpy(answer, path.data(), n);
  answer[n] = '\0';
}

struct Sample {
  std::string name;
  std::string payload;
};

// The first file of every sample folder, smallest folders' names first.
std::vector<Sample> Samples() {
  std::vector<Sample> samples;
  const fs::path root = fs::path(TAVRIN_TEST_DATA_DIR) / "codeconvertor" / "samples";
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(root))
    if (entry.is_directory()) folders.push_back(entry.path());
  std::sort(folders.begin(), folders.end());
  for (const fs::path& folder : folders) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file() && entry.path().extension() != ".md") files.push_back(entry.path());
    if (files.empty()) continue;
    std::sort(files.begin(), files.end());
    std::ifstream in(files.front(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    if (!s.str().empty()) samples.push_back({folder.filename().string(), s.str()});
  }
  return samples;
}

struct Barcode {
  explicit Barcode(const std::string& payload) : bytes(payload) {
    module.mLength = int32_t(bytes.size());
    module.mData = reinterpret_cast<uint8_t*>(bytes.data());
    field.bcType_DECODE = 5;
    field.bcCountModule = 1;
    field.bcDataModule = &module;
    info = TDocBarCodeInfo{1, &field};
    container.result_type = 5;
    container.buf_length = sizeof info;
    container.buffer = reinterpret_cast<uint8_t*>(&info);
    list = TResultContainerList{1, &container};
  }
  std::string bytes;
  TBarCodeModule module{};
  TDocBarCodeField field{};
  TDocBarCodeInfo info{};
  TResultContainer container{};
  TResultContainerList list{};
};

struct Subjects {
  Subjects() {
    SetFilePathFunction(&fromDataFolder);
    mrz_error_corrector::MrzCorrectorInfo::init(*mrz_error_corrector::MrzCorrectorInfo::instance(),
                                                std::string(TAVRIN_DATA_DIR) + "/mrz_formats.json");
    CodeConvertor::Init_CodeConvertor(driver);
    TResultContainerList* out = nullptr;
    module.process(1100, nullptr, nullptr, &out, nullptr);
  }
  codeconvertor::CCodeConvertor driver;
  ::CCodeConvertor module;
};

Subjects& Get() {
  static Subjects* subjects = new Subjects();
  return *subjects;
}

void RunDriver(const std::string& payload) {
  auto& driver = Get().driver;
  driver.setDateFormat(std::string());
  driver.beginRequest();
  TDocVisualExtendedInfo fields{};
  benchmark::DoNotOptimize(driver.convert(payload, codeconvertor::kCodeAny, fields, true));
  fields.Clear();
  driver.endRequest();
}

void RunCommand(int command, Barcode& barcode) {
  TResultContainerList* out = nullptr;
  benchmark::DoNotOptimize(Get().module.process(command, &barcode.list, "{}", &out, nullptr));
}

// Per round, every sample through the three paths one after another, in
// turning order (so that the machine's load and the caches fall on all three
// alike); the median round of each
// path, per barcode.
struct Figures {
  double driver, c1101, c1102;
};
Figures MedianMicroseconds(const std::vector<Sample>& samples, int rounds) {
  std::vector<Barcode> barcodes;
  barcodes.reserve(samples.size());
  for (const Sample& s : samples) barcodes.emplace_back(s.payload);
  std::vector<double> t[3];
  using clock = std::chrono::steady_clock;
  for (int r = 0; r < rounds; ++r) {
    double sum[3] = {0, 0, 0};
    for (size_t i = 0; i < samples.size(); ++i) {
      // The order of the three turns from sample to sample and round to round.
      for (int n = 0; n < 3; ++n) {
        const int k = int((i + size_t(r) + size_t(n)) % 3);
        const auto a = clock::now();
        if (k == 0)
          RunDriver(samples[i].payload);
        else
          RunCommand(k == 1 ? 1101 : 1102, barcodes[i]);
        sum[k] += std::chrono::duration<double, std::micro>(clock::now() - a).count();
      }
    }
    for (int k = 0; k < 3; ++k) t[k].push_back(sum[k] / double(samples.size()));
  }
  double median[3];
  for (int k = 0; k < 3; ++k) {
    std::sort(t[k].begin(), t[k].end());
    median[k] = t[k][t[k].size() / 2];
  }
  return {median[0], median[1], median[2]};
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Sample> samples = Samples();
  for (const Sample& s : samples) {
    benchmark::RegisterBenchmark(("Driver/" + s.name).c_str(),
                                 [payload = s.payload](benchmark::State& state) {
                                   for (auto _ : state) RunDriver(payload);
                                 });
    for (int command : {1101, 1102})
      benchmark::RegisterBenchmark(("Command" + std::to_string(command) + "/" + s.name).c_str(),
                                   [payload = s.payload, command](benchmark::State& state) {
                                     Barcode barcode(payload);
                                     for (auto _ : state) RunCommand(command, barcode);
                                   });
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const int rounds = 31;
  MedianMicroseconds(samples, 2);  // warm-up
  const Figures f = MedianMicroseconds(samples, rounds);
  const double driver = f.driver, c1101 = f.c1101, c1102 = f.c1102;
  std::printf("\n%zu sample payloads, median of %d interleaved rounds, per barcode:\n", samples.size(), rounds);
  std::printf("| path | us per barcode | above the driver |\n|---|---|---|\n");
  std::printf("| driver convert | %.1f | - |\n", driver);
  std::printf("| command 1101 | %.1f | %+.1f %% |\n", c1101, 100.0 * (c1101 - driver) / driver);
  std::printf("| command 1102 | %.1f | %+.1f %% |\n", c1102, 100.0 * (c1102 - driver) / driver);
  return 0;
}
