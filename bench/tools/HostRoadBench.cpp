// MRZ reading per page through the whole road a host takes: the main
// library loaded with dlopen, each page decoded by the imaging library and
// handed over with the host-image command, the MRZ read back. Pages: the
// ICAO specimen TD3 passport page, TD1 card and TD2 card at 300 dpi (PNG).
// Each page is read with the MRZ mask alone (0x40 | 0x400) and with the
// host program's default mask, which adds document location (0x8000),
// cropping (0x10) and type recognition (0x20); the "located" counter says
// whether a document position came back. Reports the median and the 90th
// percentile over the repetitions.
//
// The one-request road beside it: the generated whole-document sets of
// scripts/gen_specimen_pages.py --set whole (the TD3 page under White, IR
// and UV; the TD1 card as two pages, White and IR each; the TD3 set turned
// by 180 degrees), every image decoded by the imaging library and sent in
// one custom request to the processing manager (12104, FullProcess) as the
// host program's --scenario mode does. Each repetition times one request;
// the aggregates give its median and 90th percentile per set. Counters:
// "mrz_read" and "barcodes" (whether the answer holds them), "request_mb"
// (the request text), "answer_mb", "peak_rss_mb" (the process's peak
// resident set so far), "mrz_only_ms" (the MRZ-only road, mask 0x40 | 0x400,
// on the set's first White page, decoded once, median of five) and
// "ratio_to_mrz_only" (this request's time over it), "generate_status_ms"
// (status::generateStatus on the answer's containers, median of 20),
// "own_pct" (the manager's and steps' own work outside what they call, in
// per cent of the request; see below), "deep_copies_per_page" (the container
// payloads the library deep-copied during the profiled request, as its
// processing manager logs them, over the set's pages) and "cpus" (the CPUs
// the process may run on: 1 when pinned).
//
// Each step's share comes from one more request per set with the session
// log on ("debugSaveLogs"): the scoped log's begin and end lines give the
// time of every step the frame pipeline and the result generation ran, and
// of what each step called (module commands and their helpers). After the
// benchmarks the table per set lists each step's milliseconds and share of
// the request; "own" is a step's time outside the scopes it called, and
// "outside the pipeline" the request's time before and after the image
// processing (reading the request text, the images' preparation, the answer
// text). The logging itself adds a little to that request, which is not one
// of the timed ones.
//
// Run it with TAVRIN_REGISTRY_DIR naming an installation made by
// scripts/install.sh, pinned to one core:
//   taskset -c 3 build/bench/bench_host_road
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "HostRoadStatusTiming.h"
#include "LumtarLibrary.h"
#include "OneCallRequest.h"

namespace {

struct Road {
  host::LumtarLibrary lib;
  host::ImagingLibrary imaging;
  bool ready = false;

  Road() {
    std::string error;
    const std::string bin = TAVRIN_BIN_DIR;
    ready = lib.Load(bin + "/libLumtar40.so", error) && imaging.Load(bin + "/libImaging.so", error);
    if (!ready) return;
    ready = lib.Initialize(nullptr, 0) == 0;
    if (!ready) return;
    lib.ExecuteCommand(ZOMA_Command_Device_RefreshList, 0, 0);
    lib.ExecuteCommand(ZOMA_Command_Device_Connect, 0, 0);
  }
  ~Road() {
    if (ready) lib.Free();
  }
};

Road& TheRoad() {
  static Road road;
  return road;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr intptr_t kMrzMask = 0x40 | 0x400;
constexpr intptr_t kHostDefaultMask = kMrzMask | 0x8000 | 0x10 | 0x20;

void ReadPage(benchmark::State& state, const char* name, intptr_t mask) {
  Road& road = TheRoad();
  if (!road.ready) {
    state.SkipWithError("the libraries could not be loaded");
    return;
  }
  const std::vector<uint8_t> bytes =
      ReadFile(std::string(TAVRIN_SOURCE_DIR) + "/tests/data/mainproc/specimens/" + name + ".png");
  if (bytes.empty()) {
    state.SkipWithError("specimen page missing");
    return;
  }
  int64_t read = 0, located = 0;
  for (auto _ : state) {
    int32_t code = 0;
    TResultContainer* decoded = road.imaging.Decode(bytes.data(), bytes.size(), 6, code);
    if (!decoded) {
      state.SkipWithError("the page cannot be decoded");
      return;
    }
    TResultContainer page = *decoded;
    page.result_type = ZOMA_ResultType_RawImage;
    page.page_idx = 0;
    TResultContainerList list{1, &page};
    road.lib.ExecuteCommand(ZOMA_Command_ProcessImagesList, reinterpret_cast<intptr_t>(&list), mask);
    read += road.lib.ResultTypeAvailable(3) > 0 ? 1 : 0;
    located += road.lib.ResultTypeAvailable(85) > 0 ? 1 : 0;
    road.imaging.Release();
  }
  state.counters["mrz_read"] = benchmark::Counter(static_cast<double>(read), benchmark::Counter::kAvgIterations);
  state.counters["located"] = benchmark::Counter(static_cast<double>(located), benchmark::Counter::kAvgIterations);
}

double Percentile90(const std::vector<double>& values) {
  std::vector<double> v(values);
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<size_t>(0.9 * static_cast<double>(v.size())))];
}

// The generated sets, made once per run in a scratch folder.
const std::string& WholeSets() {
  static const std::string folder = [] {
    char name[] = "/tmp/bench-host-road.XXXXXX";
    if (!::mkdtemp(name)) return std::string();
    const std::string command = std::string("/usr/bin/python3 ") + TAVRIN_SOURCE_DIR +
                                "/scripts/gen_specimen_pages.py --set whole " + name + " >/dev/null";
    return std::system(command.c_str()) == 0 ? std::string(name) : std::string();
  }();
  return folder;
}

double PeakRssMb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string Send(Road& road, const std::string& text, int32_t& result) {
  const char* answer = nullptr;
  result = road.lib.ExecuteCommand(0x2000001A, reinterpret_cast<intptr_t>(text.c_str()),
                                   reinterpret_cast<intptr_t>(&answer));
  return answer ? std::string(answer) : std::string();
}

double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

int AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
}

// One scope of the session log: its name, time and the scopes it opened.
struct Scope {
  std::string name;
  double ms = 0;
  std::vector<Scope> children;
  double ChildrenMs() const {
    double sum = 0;
    for (const Scope& c : children) sum += c.ms;
    return sum;
  }
};

// The scope tree of a session log: "(process:thread) {memory} L NAME: begin"
// opens a scope, "... NAME: end (T ms)" (or "end, result = ... (T ms)")
// closes it; one stack per thread. An end without its begin is left out.
std::vector<Scope> ParseScopes(std::istream& in) {
  std::vector<Scope> roots;
  std::map<std::string, std::vector<Scope>> open;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '(') continue;
    const size_t thread = line.find(')');
    const size_t memory = line.find("} ", thread == std::string::npos ? 0 : thread);
    if (thread == std::string::npos || memory == std::string::npos || memory + 4 > line.size()) continue;
    const std::string key = line.substr(0, thread + 1);
    const std::string text = line.substr(memory + 4);  // after "} L "
    std::vector<Scope>& stack = open[key];
    static const std::string kBegin = ": begin";
    if (text.size() > kBegin.size() && text.compare(text.size() - kBegin.size(), kBegin.size(), kBegin) == 0) {
      stack.push_back(Scope{text.substr(0, text.size() - kBegin.size()), 0, {}});
      continue;
    }
    const size_t end = text.rfind(": end");
    if (end == std::string::npos || text.size() < 4 || text.compare(text.size() - 3, 3, "ms)") != 0) continue;
    const std::string rest = text.substr(end + 5);
    if (rest.compare(0, 2, " (") != 0 && rest.compare(0, 11, ", result = ") != 0) continue;
    const size_t open_paren = text.rfind('(');
    if (open_paren == std::string::npos || open_paren < end) continue;
    const std::string name = text.substr(0, end);
    const auto it = std::find_if(stack.rbegin(), stack.rend(), [&](const Scope& s) { return s.name == name; });
    if (it == stack.rend()) continue;
    // Scopes left open inside it (a missing end line) close with it.
    while (stack.back().name != name) {
      Scope lost = std::move(stack.back());
      stack.pop_back();
      stack.back().children.push_back(std::move(lost));
    }
    Scope done = std::move(stack.back());
    stack.pop_back();
    done.ms = std::strtod(text.c_str() + open_paren + 1, nullptr);
    (stack.empty() ? roots : stack.back().children).push_back(std::move(done));
  }
  return roots;
}

const Scope* FindScope(const std::vector<Scope>& scopes, const std::string& name) {
  for (const Scope& s : scopes) {
    if (s.name == name) return &s;
    if (const Scope* found = FindScope(s.children, name)) return found;
  }
  return nullptr;
}

// A step of the profile: the summed time of the scopes of one name that
// the frame pipeline or the result generation opened, and their own time.
struct Step {
  std::string name;
  double ms = 0;
  double ownMs = 0;
  int count = 0;
};

struct Profile {
  double requestMs = 0;
  double processImageMs = 0;
  double ownMs = 0;
  std::vector<Step> steps;
};

// The profile of one request from its session log: the image processing
// scope, the frame pipeline and result generation under it, their direct
// scopes as steps. Own work: every scope from the image processing down to
// the steps, less the scopes it opened.
bool MakeProfile(const std::vector<Scope>& roots, double requestMs, Profile& profile) {
  const Scope* image = FindScope(roots, "ePC_ProcMgr_ProcessImage");
  if (!image) return false;
  profile = Profile{};
  profile.requestMs = requestMs;
  profile.processImageMs = image->ms;
  std::vector<const Scope*> path{image};
  std::vector<const Scope*> parents;
  for (size_t i = 0; i < path.size(); ++i) {
    const Scope* s = path[i];
    profile.ownMs += s->ms - s->ChildrenMs();
    for (const Scope& c : s->children) {
      if (c.name == "ProcMgrDefault::runFramePipeline" || c.name == "generateResult") {
        parents.push_back(&c);
      } else if (FindScope(c.children, "ProcMgrDefault::runFramePipeline") || FindScope(c.children, "generateResult")) {
        path.push_back(&c);
      }
    }
  }
  for (const Scope* parent : parents) {
    profile.ownMs += parent->ms - parent->ChildrenMs();
    profile.steps.push_back(Step{parent->name + " (own)", parent->ms - parent->ChildrenMs(),
                                 parent->ms - parent->ChildrenMs(), 1});
    for (const Scope& c : parent->children) {
      auto it = std::find_if(profile.steps.begin(), profile.steps.end(), [&](const Step& s) { return s.name == c.name; });
      if (it == profile.steps.end()) {
        profile.steps.push_back(Step{c.name, 0, 0, 0});
        it = profile.steps.end() - 1;
      }
      it->ms += c.ms;
      it->ownMs += c.ms - c.ChildrenMs();
      it->count += 1;
      profile.ownMs += c.ms - c.ChildrenMs();
    }
  }
  std::sort(profile.steps.begin(), profile.steps.end(), [](const Step& a, const Step& b) { return a.ms > b.ms; });
  return true;
}

// What each set gave once: the MRZ-only road on its page, the status
// generation and the profiled request.
struct SetFigures {
  bool done = false;
  double mrzOnlyMs = -1;
  double statusMs = -1;
  bool profiled = false;
  Profile profile;
  double deepCopies = -1;
  size_t pages = 0;
};

// The count of the processing manager's last "container payloads
// deep-copied: N" line of a session log; -1 without one.
double DeepCopies(const std::string& log) {
  static const std::string kLine = "container payloads deep-copied: ";
  const size_t at = log.rfind(kLine);
  if (at == std::string::npos) return -1;
  return std::strtod(log.c_str() + at + kLine.size(), nullptr);
}

std::map<std::string, SetFigures>& Figures() {
  static std::map<std::string, SetFigures> figures;
  return figures;
}

// The MRZ-only road (the host-image command with the MRZ mask) on one
// decoded image: the median of five readings.
double MrzOnlyMs(Road& road, const std::vector<uint8_t>& bytes) {
  int32_t code = 0;
  TResultContainer* decoded = road.imaging.Decode(bytes.data(), bytes.size(), 6, code);
  if (!decoded || !decoded->buffer) {
    road.imaging.Release();
    return -1;
  }
  TResultContainer page = *decoded;
  page.result_type = ZOMA_ResultType_RawImage;
  page.page_idx = 0;
  TResultContainerList list{1, &page};
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    road.lib.ExecuteCommand(ZOMA_Command_ProcessImagesList, reinterpret_cast<intptr_t>(&list), kMrzMask);
    times.push_back(Milliseconds(start));
  }
  road.imaging.Release();
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

constexpr const char* kParams = R"({"processParam":{"detectByNN":false}})";
// The processing parameters the status generation is timed with.
constexpr const char* kStatusParams = R"({"processParam":{"scenario":"FullProcess","detectByNN":false}})";

void OneRequest(benchmark::State& state, const char* set) {
  Road& road = TheRoad();
  const std::string& folder = WholeSets();
  if (!road.ready || folder.empty()) {
    state.SkipWithError(road.ready ? "the sets could not be generated" : "the libraries could not be loaded");
    return;
  }
  std::ifstream truthFile(folder + "/" + set + ".json");
  const nlohmann::json truth = nlohmann::json::parse(truthFile, nullptr, false);
  if (!truth.is_object()) {
    state.SkipWithError("the set's truth is missing");
    return;
  }
  // The images as the host program sends them, decoded once.
  nlohmann::json containers = nlohmann::json::array();
  const std::map<std::string, uint32_t> lights{{"White", 6}, {"IR", 24}, {"UV", 128}};
  uint32_t page = 0;
  std::vector<uint8_t> firstWhite;
  for (const auto& p : truth["pages"]) {
    for (const auto& [light, name] : p["images"].items()) {
      std::vector<uint8_t> bytes = ReadFile(folder + "/" + name.get<std::string>());
      int32_t code = 0;
      TResultContainer* decoded = road.imaging.Decode(bytes.data(), bytes.size(), lights.at(light), code);
      if (!decoded || !decoded->buffer) {
        state.SkipWithError("an image cannot be decoded");
        return;
      }
      containers.push_back({{"result_type", 1},
                            {"light", lights.at(light)},
                            {"page_idx", page},
                            {"RawImageContainer",
                             host::RawImageJson(*reinterpret_cast<const TRawImageContainer*>(decoded->buffer))}});
      road.imaging.Release();
      if (page == 0 && light == "White") firstWhite = std::move(bytes);
    }
    ++page;
  }
  std::string request, reason;
  host::MakeImageRequest("FullProcess", kParams, containers, request, reason);
  int32_t result = 0;
  static bool initialised = false;
  if (!initialised) {
    Send(road, R"({"command":12100,"processParam":{}})", result);
    initialised = true;
  }
  SetFigures& figures = Figures()[set];
  if (!figures.done) {
    figures.done = true;
    figures.mrzOnlyMs = firstWhite.empty() ? -1 : MrzOnlyMs(road, firstWhite);
    // The profiled request: the session log of one request in a folder of
    // its own, read back as the scope tree.
    const std::string logFolder = folder + "/session-log";
    const std::string logFile = logFolder + "/log.txt";
    std::remove(logFile.c_str());
    nlohmann::json params = nlohmann::json::parse(kParams);
    params["processParam"]["debugSaveLogs"] = true;
    params["processParam"]["sessionLogFolder"] = logFolder;
    std::string profiled;
    host::MakeImageRequest("FullProcess", params.dump(), containers, profiled, reason);
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = Send(road, profiled, result);
    const double ms = Milliseconds(start);
    std::ifstream logStream(logFile);
    const std::string logText((std::istreambuf_iterator<char>(logStream)), std::istreambuf_iterator<char>());
    std::istringstream log(logText);
    figures.profiled = result == 0 && !logText.empty() && MakeProfile(ParseScopes(log), ms, figures.profile);
    figures.deepCopies = result == 0 ? DeepCopies(logText) : -1;
    figures.pages = truth["pages"].size();
    figures.statusMs = hostroad::MedianStatusGenerationMs(answer, kStatusParams, 20);
  }
  containers = nlohmann::json();
  int64_t mrz = 0, barcodes = 0;
  double answerBytes = 0, requestMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = Send(road, request, result);
    requestMs = Milliseconds(start);
    if (result != 0) {
      state.SkipWithError("the image request failed");
      return;
    }
    answerBytes = static_cast<double>(answer.size());
    const std::vector<uint32_t> types = host::ResultTypesOfAnswer(nlohmann::json::parse(answer, nullptr, false));
    mrz += std::find(types.begin(), types.end(), 3u) != types.end() ? 1 : 0;
    barcodes += std::find(types.begin(), types.end(), 5u) != types.end() ? 1 : 0;
  }
  state.counters["mrz_read"] = benchmark::Counter(static_cast<double>(mrz), benchmark::Counter::kAvgIterations);
  state.counters["barcodes"] = benchmark::Counter(static_cast<double>(barcodes), benchmark::Counter::kAvgIterations);
  state.counters["request_mb"] = static_cast<double>(request.size()) / 1e6;
  state.counters["answer_mb"] = answerBytes / 1e6;
  state.counters["peak_rss_mb"] = PeakRssMb();
  state.counters["mrz_only_ms"] = figures.mrzOnlyMs;
  state.counters["ratio_to_mrz_only"] = figures.mrzOnlyMs > 0 ? requestMs / figures.mrzOnlyMs : 0.0;
  state.counters["generate_status_ms"] = figures.statusMs;
  if (figures.profiled && figures.profile.requestMs > 0)
    state.counters["own_pct"] = 100.0 * figures.profile.ownMs / figures.profile.requestMs;
  if (figures.deepCopies >= 0 && figures.pages > 0)
    state.counters["deep_copies_per_page"] = figures.deepCopies / static_cast<double>(figures.pages);
  state.counters["cpus"] = AllowedCpus();
}

// The step table of every profiled set.
void PrintProfiles() {
  for (const auto& [set, figures] : Figures()) {
    if (!figures.profiled) {
      std::printf("\n%s: no session log was read\n", set.c_str());
      continue;
    }
    const Profile& p = figures.profile;
    std::printf("\n%s: profiled request %.1f ms, image processing %.1f ms, own work %.1f ms (%.1f %%)\n", set.c_str(),
                p.requestMs, p.processImageMs, p.ownMs, 100.0 * p.ownMs / p.requestMs);
    if (figures.deepCopies >= 0)
      std::printf("  container payloads deep-copied: %.0f (%.1f per page)\n", figures.deepCopies,
                  figures.deepCopies / static_cast<double>(std::max<size_t>(figures.pages, 1)));
    std::printf("  %-52s %10s %7s %10s %5s\n", "step", "ms", "share", "own ms", "runs");
    std::printf("  %-52s %10.1f %6.1f%% %10s %5s\n", "outside the pipeline (request, images, answer)",
                p.requestMs - p.processImageMs, 100.0 * (p.requestMs - p.processImageMs) / p.requestMs, "", "");
    for (const Step& s : p.steps)
      std::printf("  %-52s %10.1f %6.1f%% %10.1f %5d\n", s.name.c_str(), s.ms, 100.0 * s.ms / p.requestMs, s.ownMs,
                  s.count);
  }
}

}  // namespace

BENCHMARK_CAPTURE(OneRequest, td3_white_ir_uv, "td3")
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)
    ->ComputeStatistics("p90", Percentile90)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(OneRequest, td1_two_pages, "td1")
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)
    ->ComputeStatistics("p90", Percentile90)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(OneRequest, td3_turned, "td3-turned")
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)
    ->ComputeStatistics("p90", Percentile90)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(ReadPage, td3_passport, "td3-passport", kMrzMask)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)
    ->ComputeStatistics("p90", Percentile90)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(ReadPage, td3_passport_located, "td3-passport", kHostDefaultMask)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)
    ->ComputeStatistics("p90", Percentile90)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(ReadPage, td1_card, "td1-card", kMrzMask)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)
    ->ComputeStatistics("p90", Percentile90)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(ReadPage, td1_card_located, "td1-card", kHostDefaultMask)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)
    ->ComputeStatistics("p90", Percentile90)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(ReadPage, td2_card, "td2-card", kMrzMask)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)
    ->ComputeStatistics("p90", Percentile90)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(ReadPage, td2_card_located, "td2-card", kHostDefaultMask)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)
    ->ComputeStatistics("p90", Percentile90)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (AllowedCpus() > 1)
    std::fprintf(stderr, "bench_host_road: not pinned (%d CPUs allowed); run it under taskset -c N\n", AllowedCpus());
  benchmark::RunSpecifiedBenchmarks();
  PrintProfiles();
  benchmark::Shutdown();
  return 0;
}
