// Each image-quality check on a 2000 x 1300 page (the shipped archives of
// data/, or the designed test networks when an archive is missing), and the
// watch-list search (14202) over a database of 100,000 persons. Goals, one
// core: 60 ms a check, 20 ms a search.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/files/FilePathCallback.h"
#include "face/DbBlacklist.h"
#include "face/ImageQuality.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/verified_field_records.h"

namespace {

// Drives two modules through their process(command, ...) entry and times one command of each kind.
// Check resolves network files through answer, wraps a drawn Page in a result list and runs the
// command given as the benchmark argument. Search fills a temporary SQLite file through
// database(), opens it with command 14200, times command 14202 and deletes the file. Drawing,
// loading and filling all happen before the loops.
void answer(const char* name, char* out) {
  std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  if (!std::filesystem::exists(path)) path = std::string(TAVRIN_TEST_DATA_DIR) + "/nn/quality/designed/" + name;
  // std::string::copy writes no terminator, so one byte is held back for the line below; a longer
  // path is cut to fit.
  path.copy(out, kFilePathBufferSize - 1);
  out[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// The list points at container and container at raw, all inside the same object, so a Page must
// stay where it was built: a copy would point into the original and free its image a second time.
struct Page {
  Page() {
    cv::Mat image(1300, 2000, CV_8UC3, cv::Scalar(200, 210, 220));
    cv::RNG rng(120);
    for (int i = 0; i < 400; ++i)
      cv::putText(image, "SPECIMEN", cv::Point(rng.uniform(0, 1900), rng.uniform(20, 1290)), cv::FONT_HERSHEY_SIMPLEX,
                  1.0, cv::Scalar(rng.uniform(0, 120), rng.uniform(0, 120), rng.uniform(0, 120)), 2);
    raw = rawImageFromMat(image, 11811, 11811);
    container.result_type = 1;
    container.light = 6;
    // The length is that of the image record, not of the pixels it points to.
    container.buf_length = sizeof raw;
    container.buffer = reinterpret_cast<uint8_t*>(&raw);
    list = {1, &container};
  }
  ~Page() { FreeRawImageBlocks(raw); }
  TRawImageContainer raw{};
  TResultContainer container{};
  TResultContainerList list{};
};

void Check(benchmark::State& state) {
  SetFilePathFunction(&answer);
  const int command = static_cast<int>(state.range(0));
  ImageQuality module;
  // Sent once without input, after the path callback is set and before the loop, so its cost stays
  // out of the measured time.
  module.process(106, nullptr, nullptr, nullptr, nullptr);
  Page page;
  const char* json = R"({"processParam": {"imageQa": {"occlusionCheck": true}}})";
  for (auto _ : state) {
    TResultContainerList* out = nullptr;
    const int result = module.process(command, &page.list, json, &out, nullptr);
    if (result != 0) {
      state.SkipWithError("the check did not run");
      // Leaving the loop instead of returning lets the path callback below still be reset.
      break;
    }
  }
  SetFilePathFunction(nullptr);
}
// Each Arg becomes a run of its own and reaches Check as state.range(0).
BENCHMARK(Check)->Arg(107)->Arg(108)->Arg(109)->Arg(110)->Arg(112)->Arg(113)->Arg(114)->Arg(115)->Arg(116)
    ->Unit(benchmark::kMillisecond);

std::string database() {
  const std::string path = (std::filesystem::temp_directory_path() / "tavrin_watchlist_bench.db").string();
  // A file left by an earlier run would make CREATE TABLE fail, and sqlite3_exec would then stop
  // before BEGIN.
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // BEGIN puts all inserts into one transaction; otherwise SQLite would commit each of the 100,000
  // rows separately.
  sqlite3_exec(db, "CREATE TABLE persons (surname TEXT, given TEXT, birth TEXT); BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO persons VALUES (?, ?, ?)", -1, &insert, nullptr);
  for (int i = 0; i < 100000; ++i) {
    // Surnames repeat every 25000 rows, so each occurs four times: NAME77 is in rows 77, 25077,
    // 50077 and 75077. Given names are unique.
    const std::string surname = "NAME" + std::to_string(i % 25000);
    const std::string given = "GIVEN" + std::to_string(i);
    // SQLITE_TRANSIENT makes SQLite copy the text, as the strings die at the end of each pass; the
    // date literal lives on and can be bound as static.
    sqlite3_bind_text(insert, 1, surname.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, given.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, "1980-01-01", -1, SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  // The statement has to go first: sqlite3_close refuses to close a connection with an unfinalized
  // statement.
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return path;
}

void Search(benchmark::State& state) {
  const std::string path = database();
  dbblacklist::DbBlacklist module;
  const std::string settings = R"({"blacklist": {"dbname": ")" + path +
                               R"(", "request": "SELECT surname, given, birth FROM persons", "filter": {
      "groupType": "OR", "conditions": [{"parameter": "surname", "comparison": "= '%s'", "fieldType": 8},
                                        {"parameter": "birth", "comparison": "= '%s'", "fieldType": 5}]}}})";
  if (module.process(14200, nullptr, settings.c_str(), nullptr, nullptr) != 0) state.SkipWithError("not open");
  // The filter joins its conditions with OR. The surname NAME77 fits four rows, while the birth
  // date 1970-01-01 fits none, since every row stores 1980-01-01.
  TVerifiedFieldMap fields[2]{};
  fields[0].wFieldType = 8;
  fields[0].Field_MRZ = const_cast<char*>("NAME77");
  fields[1].wFieldType = 5;
  fields[1].Field_MRZ = const_cast<char*>("1970-01-01");
  TListVerifiedFields list{};
  list.Count = 2;
  list.pFieldMaps = fields;
  TResultContainer c{};
  c.result_type = 15;
  c.buf_length = sizeof list;
  c.buffer = reinterpret_cast<uint8_t*>(&list);
  TResultContainerList input{1, &c};
  for (auto _ : state) {
    TResultContainerList* out = nullptr;
    char* text = nullptr;
    if (module.process(14202, &input, nullptr, &out, &text) != 0) state.SkipWithError("search failed");
  }
  std::remove(path.c_str());
}
BENCHMARK(Search)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
