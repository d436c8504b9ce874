// Lexical runs (651 and 660) over one document of about 60 text fields from
// four sources (MRZ, visual zone, chip, barcode), eight of them personal or
// document numbers tagged with named check rules, with the project's
// "Lex.json" and sub-field table. Reports the time per document and, per
// pipeline step, the milliseconds that step takes per document.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/files/FilePathCallback.h"
#include "lex/CLex.h"
#include "results/records/visual_field_records.h"
#include "results/result_container.h"
#include "results/sub_fields.h"

namespace {

// Reads the whole file unchanged. A file that can't be opened gives an empty string and no error.
std::string ReadFile(const std::string& name) {
  std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// copy writes no terminator, so it is added at n, which is at most the last byte of the buffer;
// longer paths are cut.
void FromDataFolder(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  const size_t n = std::min(path.size(), kFilePathBufferSize - 1);
  path.copy(answer, n);
  answer[n] = '\0';
}

// Milliseconds per step, summed over the runs.
std::map<std::string, double>& StepTimes() {
  // One map for the whole process: TimedPipeline adds to it and BM_LexRun reads it. It outlives a
  // benchmark, so each run has to clear it first.
  static std::map<std::string, double> times;
  return times;
}

// Puts a clock around the base class's runStep and changes nothing else, so the run does its usual
// work. A step that runs more than once in a document adds up under its one name.
class TimedPipeline : public LexPipeline {
 public:
  void runStep(LexStep step, LexRun& run) override {
    const auto start = std::chrono::steady_clock::now();
    LexPipeline::runStep(step, run);
    StepTimes()[LexStepName(step)] +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
};

struct FieldText {
  uint32_t type;
  std::string text, mask;
  int32_t group = 0;
};

// Owns the field records of one source and a container that points at them. The container holds
// the address of info_, so an object must stay where it was built: a copy or a move would leave it
// pointing at the old one. Document keeps them behind unique_ptr for that reason.
class Fields {
 public:
  Fields(uint32_t resultType, const std::vector<FieldText>& texts) {
    info_.Reset(static_cast<uint32_t>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
      TDocVisualExtendedField& f = info_.pArrayFields[i];
      f.SetValue(texts[i].text, 0, texts[i].type);
      if (!texts[i].mask.empty()) f.SetFieldMask(texts[i].mask.c_str());
      // The group counts only for chip records, type 102; for the other sources it is ignored.
      if (resultType == 102) f.Origin.OriginDG = texts[i].group;
      f.InComparison = 1;
    }
    container_ = TResultContainer{resultType, 0, 12, reinterpret_cast<uint8_t*>(&info_), 0, nullptr, 0, 0};
  }
  ~Fields() { info_.Clear(); }
  const TResultContainer& container() const { return container_; }

 private:
  TDocVisualExtendedInfo info_{};
  TResultContainer container_{};
};

const char* kMrzDate = "{YEAR_DD}{MONTH_DD}{DAY}";
const char* kVisualDate = "{DAY}.{MONTH_DD}.{YEAR}";

// The nine fields that the MRZ, the visual zone and the chip share. The values agree and only the
// date notation differs, 12.08.1974 against 740812, so comparing sources needs the masks. Check
// rules are named inside the mask, with | between two of them.
std::vector<FieldText> Common(bool visual) {
  std::vector<FieldText> texts = {
      {2, "L898902C3", "{TEXT}{_@LEX(CHECK_ESP_PN)@}"},
      {7, "ZE184226B", "{TEXT}{_@LEX(CHECK_SWE_PN|CHECK_HRV_PN)@}"},
      {8, "ERIKSSON", ""},
      {9, "ANNA MARIA", ""},
      {12, "F", ""},
      {1, "UTO", "{Country_Code}"},
      {26, "UTO", "{Country_Code}"},
      {5, visual ? "12.08.1974" : "740812", visual ? kVisualDate : kMrzDate},
      {3, visual ? "15.04.2012" : "120415", visual ? kVisualDate : kMrzDate},
  };
  return texts;
}

// The records are shallow copies of the containers, which point into the four Fields objects, and
// list points into records. All of them must live as long as a run uses list.
struct Document {
  std::unique_ptr<Fields> mrz, visual, chip, barcode;
  std::vector<TResultContainer> records;
  TResultContainerList list{0, nullptr};

  Document() {
    std::vector<FieldText> m = Common(false);
    m.push_back({51, "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<^L898902C36UTO7408122F1204159ZE184226B<<<<<10", ""});
    m.push_back({25, "ERIKSSON ANNA MARIA", ""});
    m.push_back({36, "ZE184226B", ""});
    m.push_back({83, "0", ""});
    m.push_back({84, "6", ""});
    m.push_back({85, "2", ""});
    std::vector<FieldText> v = Common(true);
    // Type 4 occurs twice in the visual zone: as the filler TEXT 4 here and as a real date just
    // below.
    for (uint32_t t : {4u, 6u, 10u, 11u, 13u, 14u, 15u, 16u, 17u, 24u, 38u}) v.push_back({t, "TEXT " + std::to_string(t), ""});
    v.push_back({4, "15.04.2002", kVisualDate});
    v.push_back({79, "12345-0000", ""});
    std::vector<FieldText> c;
    for (const FieldText& s : Common(false)) c.push_back({s.type, s.text, s.mask, 1});
    // Unlike the MRZ source, the chip gives both lines as one text without the ^ between them.
    c.push_back({51, "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C36UTO7408122F1204159ZE184226B<<<<<10", "", 1});
    c.push_back({11, "UTOPIA", "", 11});
    c.push_back({6, "ZENITH", "", 11});
    c.push_back({17, "MAIN STREET 1", "", 11});
    c.push_back({79, "12345", "", 11});
    c.push_back({4, "020415", kMrzDate, 12});
    // The barcode repeats the same person with full-year dates, 19740812, and with other check
    // rules on the two numbers.
    std::vector<FieldText> b = {{2, "L898902C3", "{TEXT}{_@LEX(CHECK_NLD_PN)@}"}, {7, "ZE184226B", "{TEXT}{_@LEX(CHECK_BEL_PN)@}"},
                           {8, "ERIKSSON", ""}, {9, "ANNA MARIA", ""}, {5, "19740812", "{YEAR}{MONTH_DD}{DAY}"},
                           {3, "20120415", "{YEAR}{MONTH_DD}{DAY}"}, {12, "F", ""}, {17, "MAIN STREET 1", ""},
                           {79, "12345", ""}, {26, "UTO", "{Country_Code}"}};
    mrz = std::make_unique<Fields>(3, m);
    visual = std::make_unique<Fields>(17, v);
    chip = std::make_unique<Fields>(102, c);
    barcode = std::make_unique<Fields>(18, b);
    for (const Fields* f : {mrz.get(), visual.get(), chip.get(), barcode.get()}) records.push_back(f->container());
    // Taken only after the last push_back, since growing the vector could move its data and leave
    // list pointing at freed memory.
    list = {static_cast<uint32_t>(records.size()), records.data()};
  }
  // Gives 15 + 22 + 15 + 10 = 62 fields for MRZ, visual zone, chip and barcode.
  size_t fieldCount() const {
    size_t n = 0;
    for (const TResultContainer& r : records) n += reinterpret_cast<const TDocVisualExtendedInfo*>(r.buffer)->nFields;
    return n;
  }
};

void Setup(CLex& lex) {
  SetFilePathFunction(&FromDataFolder);
  {
    std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
    // The sub-field table belongs to the process and this function runs once per benchmark
    // argument, so it is filled only the first time. The lock covers the test and the load
    // together.
    if (SubFieldsTable::Count() == 0) {
      LoadSubFieldsFromJsonText(ReadFile("SubFields.json"));
      SubFieldsTable::Complete();
    }
  }
  const std::string config = ReadFile("Lex.json");
  lex.process(653, nullptr, config.c_str(), nullptr, nullptr);
  lex.process(205, nullptr, nullptr, nullptr, nullptr);
  // Installed after the two set-up commands, so those don't go through the timed pipeline.
  lex.setPipeline(std::make_unique<TimedPipeline>());
}

void BM_LexRun(benchmark::State& state) {
  const int command = static_cast<int>(state.range(0));
  CLex lex;
  Setup(lex);
  Document document;
  // Without this the 660 run would also show the step times of the 651 run before it.
  StepTimes().clear();
  int32_t answer = 0;
  for (auto _ : state) {
    TResultContainerList* out = nullptr;
    char* text = nullptr;
    answer = lex.process(command, &document.list, nullptr, &out, &text);
    benchmark::DoNotOptimize(out);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["fields"] = static_cast<double>(document.fieldCount());
  state.counters["answer"] = answer;
  for (const auto& [name, total] : StepTimes()) {
    std::string label = name;
    const size_t colon = label.rfind("::");
    // Keeps what follows the last :: of a step name. Two steps that end alike would share a
    // counter, and the later one would replace the earlier.
    if (colon != std::string::npos) label = label.substr(colon + 2);
    state.counters["ms " + label] = total / runs;
  }
  state.SetLabel(command == 660 ? "660 authenticity run" : "651 run");
}
// With a fixed count the library makes no trial calls, so the step totals cover exactly 200
// documents: a total of 500 ms shows as 2.5 ms.
BENCHMARK(BM_LexRun)->Arg(651)->Arg(660)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
