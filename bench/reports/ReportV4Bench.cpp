// The schema-version-4 report of a two-page document with six page images a
// page: the XML alone (page images already encoded, as the entry hands them
// over; no element images) and the encoding of the images the report
// embeds (portrait and cropped element images) apart from it. The same
// document in the schema-version-2 report (its records copied into one
// flat list, as the main library's entry hands them over), with a chip
// session of sixteen data groups.
// Goal, one core: the XML of either report under 20 ms.
#include <benchmark/benchmark.h>

#include "reports/CheckTransactionReportV2.h"
#include "reports/CheckTransactionReportV4.h"
#include "reports/FakeReportHost.h"
#include "reports/ReportFixtures.h"
#include "reports/ReportXml.h"

namespace {

using reports::test::Fixture;
using reports::test::FakeReportHost;
using reports::test::PointerList;

struct TwoPages {
  Fixture f;
  FakeReportHost host;
  PointerList list;
  std::vector<uint8_t> encoded = std::vector<uint8_t>(60000, 0x5A);  // a page image file of ~60 kB

  explicit TwoPages(bool elementImages) {
    const uint32_t lights[] = {6, 24, 128, 1, 256, 3072};
    for (uint32_t page = 0; page < 2; ++page) {
      for (uint32_t light : lights) add(f.container(2, encoded.data(), static_cast<uint32_t>(encoded.size()), page, light));
      add(f.container(85, f.position(0), sizeof(TDocumentPosition), page));
      std::vector<void*> idents;
      for (uint16_t i = 1; i <= 8; ++i) idents.push_back(f.ident(1, 6, i, elementImages));
      std::vector<void*> features;
      for (int i = 0; i < 12; ++i) features.push_back(f.feature(1, 1, {i, i, i + 10, i + 10}));
      add(f.container(20, f.checks({f.check(1024, 1, idents), f.check(4096, 1, features), f.check(2, 1, {features[0]})}),
                      sizeof(TAuthenticityCheckList), page));
    }
    add(f.container(3, f.textFields({{0, "P<"}, {1, "UTO"}, {2, "L898902C3"}, {8, "ERIKSSON"}, {9, "ANNA MARIA"}}), 1, 0));
    add(f.container(15, f.lexical({{84, "6", "6", nullptr, nullptr, {1, 0, 0, 0, 1, 1}},
                                   {9, "ANNA MARIA", "ANNA MARIA", "ANNA MARIA", nullptr, {1, 1, 0, 0, 1, 1}}}),
                    1, 0));
  }
  void add(TResultContainer* c) {
    host.containers.push_back(c);
    list.items.push_back(c);
  }
};

void BM_ReportV4Xml(benchmark::State& state) {
  TwoPages scene(false);
  size_t bytes = 0;
  for (auto _ : state) {
    char* text = nullptr;
    reports::writeCheckTransactionReportV4(scene.host, scene.list.get(), &text, 0, 3);
    bytes = std::strlen(text);
    delete[] text;
  }
  state.counters["report_kB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_ReportV4Xml)->Unit(benchmark::kMillisecond);

void BM_ReportV2Xml(benchmark::State& state) {
  TwoPages scene(false);
  // The chip session: sixteen data groups of 4 kB with an EF.SOD.
  std::vector<uint8_t> groupBytes(4096, 0x42);
  std::vector<const void*> files;
  for (uint32_t type = 1; type <= 16; ++type) {
    TRFIDDataFile* file = scene.f.chipFile(type, type == 1 ? scene.f.dg1() : nullptr, 50);
    file->FileData.Data = groupBytes.data();
    file->FileData.Length = static_cast<uint32_t>(groupBytes.size());
    files.push_back(file);
  }
  TRFIDDataFile* sod = scene.f.chipFile(21, nullptr, 80);
  files.push_back(sod);
  auto* app = scene.f.make<TRFIDApplication>();
  app->Files = scene.f.list(files);
  auto* session = scene.f.make<TRFID_Session_Access>();
  session->ProcessTime = 2000;
  session->Applications = scene.f.list({app});
  session->AccessControls = scene.f.list({scene.f.access(1, 1), scene.f.access(2, 0x80010002u)});
  session->SecurityObjects = scene.f.list(
      {scene.f.securityObject(sod, {scene.f.signer(1, {scene.f.certificate(1, 1), scene.f.certificate(3, 1)})})});
  scene.add(scene.f.container(104, scene.f.chipData(session), sizeof(TDocBinaryInfo), 0));
  std::vector<TResultContainer> records;
  for (TResultContainer* c : scene.list.items) records.push_back(*c);
  const TResultContainerList list{static_cast<uint32_t>(records.size()), records.data()};
  size_t bytes = 0;
  for (auto _ : state) {
    char* text = nullptr;
    reports::writeCheckTransactionReportV2(scene.host, &list, &text, 0);
    bytes = text != nullptr ? std::strlen(text) : 0;
    delete[] text;
  }
  state.counters["report_kB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_ReportV2Xml)->Unit(benchmark::kMillisecond);

void BM_ReportV4ElementImagesPng(benchmark::State& state) {
  Fixture f;
  FakeReportHost host;
  host.selectExtension(".png");
  reports::ScopedReportHost scope(&host);
  // The portrait and 16 cropped element images of the two pages.
  std::vector<TRawImageContainer> images{f.image(300, 400)};
  for (int i = 0; i < 16; ++i) images.push_back(f.image(120, 80));
  for (auto _ : state) {
    for (const TRawImageContainer& image : images) {
      std::string base64;
      reports::encodeImageBase64(image, base64);
      benchmark::DoNotOptimize(base64);
    }
  }
}
BENCHMARK(BM_ReportV4ElementImagesPng)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
