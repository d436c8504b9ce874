// The MRZ road measured on generated pages: each page NAME.bmp with its ground
// truth NAME.json (scripts/gen_mrz_pages.py) goes through the host program's
// road (the main library loaded at run time, the page handed over with the
// host-image command) and what the library read is compared with the truth.
//
//   bench_mrz_road PAGE_DIR [--library FILE] [--params JSON] [--mask N] [--report FILE]
//
// Reported per layout and per degradation class (the photographed pages of
// gen_mrz_pages.py --photo are the class "photo"): MRZ found, exact MRZ,
// character accuracy, field accuracy, median and 90th-percentile time per
// page (the CPU time of the reading process, all its threads, and the
// elapsed time), the median number of allocations and bytes allocated per
// page, the median peak of the heap in use and of the resident memory while
// a page is read, the median number of page faults a page, and the peak
// resident memory of the process that read the
// class. Everything runs on one core; each degradation class is read by a
// child process of its own so that its peak memory is its own. The report is
// a JSON file and a short text summary on standard output.
#include <dirent.h>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <edlib.h>
#include <nlohmann/json.hpp>

#include "OneCore.h"

#include "host/BmpFile.h"
#include "host/LumtarLibrary.h"

// Every allocation of the process, the libraries loaded at run time
// included, is counted: the bench defines the C allocation functions and
// hands them on to the C library's own.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_allocatedBytes{0};
std::atomic<int64_t> g_heapInUse{0};
std::atomic<int64_t> g_heapPeak{0};

void* Counted(void* p) {
  if (!p) return p;
  const auto size = static_cast<int64_t>(malloc_usable_size(p));
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  g_allocatedBytes.fetch_add(static_cast<uint64_t>(size), std::memory_order_relaxed);
  const int64_t now = g_heapInUse.fetch_add(size, std::memory_order_relaxed) + size;
  int64_t peak = g_heapPeak.load(std::memory_order_relaxed);
  while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return p;
}

void Uncounted(void* p) {
  if (p) g_heapInUse.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

}  // namespace

#define TAVRIN_EXPORTED __attribute__((visibility("default")))
extern "C" {
TAVRIN_EXPORTED void* malloc(size_t size) { return Counted(__libc_malloc(size)); }
TAVRIN_EXPORTED void* calloc(size_t n, size_t size) { return Counted(__libc_calloc(n, size)); }
TAVRIN_EXPORTED void* realloc(void* p, size_t size) {
  Uncounted(p);
  void* q = __libc_realloc(p, size);
  // A failed reallocation leaves the old block in place.
  if (!q && p && size) return Counted(p);
  return Counted(q);
}
TAVRIN_EXPORTED void free(void* p) {
  Uncounted(p);
  __libc_free(p);
}
TAVRIN_EXPORTED void* memalign(size_t alignment, size_t size) { return Counted(__libc_memalign(alignment, size)); }
TAVRIN_EXPORTED void* aligned_alloc(size_t alignment, size_t size) { return Counted(__libc_memalign(alignment, size)); }
TAVRIN_EXPORTED int posix_memalign(void** out, size_t alignment, size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = Counted(__libc_memalign(alignment, size));
  if (!p && size) return ENOMEM;
  *out = p;
  return 0;
}
TAVRIN_EXPORTED void* valloc(size_t size) { return Counted(__libc_memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size)); }
}

namespace {

using nlohmann::json;

// The road the host program takes by default: the MRZ read from host images
// through the MRZ reader module.
constexpr const char* kDefaultParams = R"({"processParam":{"scenario":"FullProcess"}})";
constexpr intptr_t kMrzMask = 0x40 | 0x400;
constexpr uint32_t kWhiteLight = 6;

struct Options {
  std::string pages;
  std::string library;
  std::string params = kDefaultParams;
  std::string report = "mrz_road_report.json";
  intptr_t mask = kMrzMask;
};

struct PageTruth {
  std::string name;
  std::string layout;
  std::string cls;
  std::vector<std::string> lines;
  std::map<std::string, std::string> fields;
};

// What one page gave.
struct PageOutcome {
  std::string name;
  std::string layout;
  std::string cls;
  bool found = false;
  bool exact = false;
  int truthChars = 0;
  int charErrors = 0;
  int truthFields = 0;
  int fieldsRight = 0;
  double ms = 0;
  double cpuMs = 0;
  uint64_t allocations = 0;
  double allocatedMb = 0;
  double peakHeapMb = 0;
  double peakRssMb = 0;
  int64_t pageFaults = 0;
  int32_t processResult = 0;
  std::string read;
};

// The field types the library may give each ground-truth field. The
// passport's "personal number or other optional data" comes as the personal
// number (7, check digit 83) or as optional data (36, check digit 195), as
// the format description that parsed it names it.
const std::map<std::string, std::vector<int>> kFieldTypes{
    {"document_code", {0}},          {"issuing_state", {1}},         {"document_number", {2}},
    {"date_of_expiry", {3}},         {"date_of_birth", {5}},         {"personal_number", {7, 36}},
    {"surname", {8}},                {"given_names", {9}},           {"nationality", {26}},
    {"sex", {12}},                   {"optional_data", {36}},        {"optional_1", {36}},
    {"optional_2", {36}},            {"document_number_check", {80}}, {"date_of_birth_check", {81}},
    {"date_of_expiry_check", {82}}, {"personal_number_check", {83, 195}}, {"composite_check", {84}}};
constexpr int kMrzStrings = 51;

std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return ".";
  std::string text(path, static_cast<size_t>(n));
  const size_t slash = text.find_last_of('/');
  return slash == std::string::npos ? "." : text.substr(0, slash);
}

bool ParseArguments(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--library" || arg == "--params" || arg == "--report") && i + 1 < argc) {
      (arg == "--library" ? o.library : arg == "--params" ? o.params : o.report) = argv[++i];
    } else if (arg == "--mask" && i + 1 < argc) {
      o.mask = static_cast<intptr_t>(std::strtoll(argv[++i], nullptr, 0));
    } else if (!arg.empty() && arg[0] != '-' && o.pages.empty()) {
      o.pages = arg;
    } else {
      return false;
    }
  }
  return !o.pages.empty();
}

std::vector<PageTruth> ReadTruths(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      const std::string file = e->d_name;
      if (file.size() > 5 && file.compare(file.size() - 5, 5, ".json") == 0)
        names.push_back(file.substr(0, file.size() - 5));
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::vector<PageTruth> truths;
  for (const std::string& name : names) {
    std::ifstream in(folder + "/" + name + ".json");
    const json t = json::parse(in, nullptr, false);
    if (t.is_discarded() || !t.contains("lines")) continue;
    PageTruth p;
    p.name = name;
    p.layout = t.value("layout", "");
    p.cls = t.value("class", "unknown");
    for (const auto& line : t["lines"]) p.lines.push_back(line.get<std::string>());
    for (const auto& [key, value] : t["fields"].items()) p.fields[key] = value.get<std::string>();
    truths.push_back(std::move(p));
  }
  return truths;
}

// Every text field of a JSON result, wherever it lies in the container.
void CollectFields(const json& node, std::multimap<int, std::string>& fields) {
  if (node.is_object()) {
    if (node.contains("wFieldType") && node.contains("Buf_Text") && node["Buf_Text"].is_string())
      fields.emplace(node["wFieldType"].get<int>(), node["Buf_Text"].get<std::string>());
    for (const auto& item : node) CollectFields(item, fields);
  } else if (node.is_array()) {
    for (const auto& item : node) CollectFields(item, fields);
  }
}

std::string Alnum(const std::string& s) {
  std::string out;
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A field read is right when it says what the truth says, whatever the
// spelling of fillers, blanks and date separators: a date may come as the
// MRZ's YYMMDD or as a day-month-year text.
bool FieldMatches(const std::string& truth, const std::string& read, bool isDate) {
  const std::string t = Alnum(truth), r = Alnum(read);
  if (t == r) return true;
  if (!isDate || t.size() != 6) return false;
  const std::string yy = t.substr(0, 2), mm = t.substr(2, 2), dd = t.substr(4, 2);
  return r == dd + mm + yy || (r.size() == 8 && r.substr(0, 4) == dd + mm && r.substr(6, 2) == yy);
}

int EditDistance(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return static_cast<int>(std::max(a.size(), b.size()));
  EdlibAlignResult r = edlibAlign(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                  edlibDefaultAlignConfig());
  const int d = r.status == EDLIB_STATUS_OK ? r.editDistance : static_cast<int>(std::max(a.size(), b.size()));
  edlibFreeAlignResult(r);
  return d;
}

using roadbench::PinToOneCore;
using roadbench::ProcessCpuMs;

// The kernel's peak resident size of this process is set back to the
// current size, so that the next reading of VmHWM is the peak since.
void ResetPeakResident() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// Page faults of the process so far (all its threads): the memory it
// touched for the first time since it was handed out by the system.
int64_t PageFaults() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<int64_t>(usage.ru_minflt) + usage.ru_majflt;
}

long PeakResidentKb() {
  long kb = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof(line), f))
      if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
  }
  return kb;
}

// Reads the pages of one class in this process; one JSON line per page.
int ReadPages(const Options& o, const std::vector<PageTruth>& pages, FILE* out) {
  host::LumtarLibrary lib;
  host::ImagingLibrary imaging;
  std::string error;
  const std::string folder = o.library.substr(0, o.library.find_last_of('/') + 1);
  if (!lib.Load(o.library, error) || !imaging.Load(folder + "libImaging.so", error)) {
    std::cerr << "bench_mrz_road: " << error << "\n";
    return 1;
  }
  if (lib.Initialize(nullptr, 0) != 0) {
    std::cerr << "bench_mrz_road: the library did not initialise\n";
    return 1;
  }
  lib.ExecuteCommand(ZOMA_Command_Set_ProcessParametersJson, reinterpret_cast<intptr_t>(o.params.c_str()), 0);
  lib.ExecuteCommand(ZOMA_Command_Device_RefreshList, 0, 0);
  lib.ExecuteCommand(ZOMA_Command_Device_Connect, 0, 0);
  for (const PageTruth& truth : pages) {
    PageOutcome r;
    r.name = truth.name;
    r.layout = truth.layout;
    r.cls = truth.cls;
    host::FileBytes bytes;
    std::string reason;
    int32_t code = 0;
    TResultContainer* decoded = nullptr;
    if (host::ReadRegularFile(o.pages + "/" + truth.name + ".bmp", bytes, reason))
      decoded = imaging.Decode(bytes.data(), bytes.size(), kWhiteLight, code);
    if (!decoded || !decoded->buffer) {
      std::cerr << "bench_mrz_road: " << truth.name << ": " << (reason.empty() ? "not decoded" : reason) << "\n";
      imaging.Release();
      continue;
    }
    TResultContainer page = *decoded;
    page.result_type = ZOMA_ResultType_RawImage;
    if (page.light == 0) page.light = kWhiteLight;
    page.page_idx = 0;
    page.XML_buffer = nullptr;
    page.XML_length = 0;
    TResultContainerList list{1, &page};

    ResetPeakResident();
    g_heapPeak.store(g_heapInUse.load());
    const uint64_t allocationsBefore = g_allocations.load();
    const uint64_t bytesBefore = g_allocatedBytes.load();
    const int64_t faultsBefore = PageFaults();
    const double cpuStart = ProcessCpuMs();
    const auto start = std::chrono::steady_clock::now();
    r.processResult = lib.ExecuteCommand(ZOMA_Command_ProcessImagesList, reinterpret_cast<intptr_t>(&list), o.mask);
    std::multimap<int, std::string> fields;
    const int32_t count = lib.ResultTypeAvailable(ZOMA_ResultType_MRZ_OCR_Extended);
    for (int32_t i = 0; i < count; ++i) {
      TResultContainer* c = lib.CheckResult(ZOMA_ResultType_MRZ_OCR_Extended, i, LUMTAR_OUTPUT_JSON, 0);
      if (c && c->XML_buffer && c->XML_length)
        CollectFields(json::parse(std::string(reinterpret_cast<const char*>(c->XML_buffer), c->XML_length), nullptr,
                                  false),
                      fields);
    }
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    r.cpuMs = ProcessCpuMs() - cpuStart;
    r.allocations = g_allocations.load() - allocationsBefore;
    r.allocatedMb = static_cast<double>(g_allocatedBytes.load() - bytesBefore) / (1 << 20);
    r.peakHeapMb = static_cast<double>(g_heapPeak.load()) / (1 << 20);
    r.peakRssMb = static_cast<double>(PeakResidentKb()) / 1024;
    r.pageFaults = PageFaults() - faultsBefore;
    imaging.Release();

    std::string expected;
    for (const std::string& line : truth.lines) expected += (expected.empty() ? "" : "^") + line;
    auto mrz = fields.find(kMrzStrings);
    r.read = mrz != fields.end() ? mrz->second : "";
    r.found = !r.read.empty();
    r.exact = r.read == expected;
    r.truthChars = static_cast<int>(expected.size());
    r.charErrors = std::min(r.truthChars, EditDistance(expected, r.read));
    for (const auto& [name, value] : truth.fields) {
      auto type = kFieldTypes.find(name);
      // Blank optional fields are not counted: there is nothing to read.
      if (type == kFieldTypes.end() || value.empty()) continue;
      ++r.truthFields;
      const bool isDate = name == "date_of_birth" || name == "date_of_expiry";
      bool right = false;
      for (int t : type->second) {
        auto [first, last] = fields.equal_range(t);
        for (auto it = first; it != last && !right; ++it) right = FieldMatches(value, it->second, isDate);
      }
      if (right) ++r.fieldsRight;
    }
    const json line{{"name", r.name},           {"layout", r.layout},     {"class", r.cls},
                    {"found", r.found},         {"exact", r.exact},       {"truthChars", r.truthChars},
                    {"charErrors", r.charErrors}, {"truthFields", r.truthFields}, {"fieldsRight", r.fieldsRight},
                    {"ms", r.ms},               {"cpuMs", r.cpuMs},       {"allocations", r.allocations},
                    {"allocatedMb", r.allocatedMb}, {"peakHeapMb", r.peakHeapMb}, {"peakRssMb", r.peakRssMb},
                    {"pageFaults", r.pageFaults}, {"process", r.processResult}, {"read", r.read}};
    std::fprintf(out, "%s\n", line.dump().c_str());
    std::fflush(out);
  }
  lib.Free();
  return 0;
}

struct Group {
  int pages = 0, found = 0, exact = 0, chars = 0, charErrors = 0, fields = 0, fieldsRight = 0;
  std::vector<double> ms, cpuMs, allocations, allocatedMb, peakHeapMb, peakRssMb, pageFaults;
  long peakKb = 0;

  void Add(const json& p) {
    ++pages;
    found += p["found"].get<bool>();
    exact += p["exact"].get<bool>();
    chars += p["truthChars"].get<int>();
    charErrors += p["charErrors"].get<int>();
    fields += p["truthFields"].get<int>();
    fieldsRight += p["fieldsRight"].get<int>();
    ms.push_back(p["ms"].get<double>());
    cpuMs.push_back(p.value("cpuMs", 0.0));
    allocations.push_back(p.value("allocations", 0.0));
    allocatedMb.push_back(p.value("allocatedMb", 0.0));
    peakHeapMb.push_back(p.value("peakHeapMb", 0.0));
    peakRssMb.push_back(p.value("peakRssMb", 0.0));
    pageFaults.push_back(p.value("pageFaults", 0.0));
  }

  static double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t k = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(k, v.size() - 1)];
  }

  json ToJson() const {
    auto share = [](int a, int b) { return b ? static_cast<double>(a) / b : 0.0; };
    json g{{"pages", pages},
           {"mrzFound", share(found, pages)},
           {"exactMrz", share(exact, pages)},
           {"characterAccuracy", chars ? 1.0 - static_cast<double>(charErrors) / chars : 0.0},
           {"fieldAccuracy", share(fieldsRight, fields)},
           {"medianMs", Percentile(ms, 0.5)},
           {"p90Ms", Percentile(ms, 0.9)},
           {"medianCpuMs", Percentile(cpuMs, 0.5)},
           {"p90CpuMs", Percentile(cpuMs, 0.9)},
           {"medianAllocations", Percentile(allocations, 0.5)},
           {"medianAllocatedMb", Percentile(allocatedMb, 0.5)},
           {"medianPeakHeapMb", Percentile(peakHeapMb, 0.5)},
           {"maxPeakHeapMb", Percentile(peakHeapMb, 1.0)},
           {"medianPeakRssMb", Percentile(peakRssMb, 0.5)},
           {"medianPageFaults", Percentile(pageFaults, 0.5)}};
    if (peakKb) g["peakMemoryKb"] = peakKb;
    return g;
  }
};

int Run(const Options& o) {
  const std::vector<PageTruth> truths = ReadTruths(o.pages);
  if (truths.empty()) {
    std::cerr << "bench_mrz_road: no page with its ground truth in " << o.pages << "\n";
    return 1;
  }
  PinToOneCore();
  std::map<std::string, std::vector<PageTruth>> byClass;
  for (const PageTruth& t : truths) byClass[t.cls].push_back(t);

  std::vector<json> outcomes;
  std::map<std::string, Group> classes, layouts;
  Group all;
  for (const auto& [cls, pages] : byClass) {
    int fds[2];
    if (::pipe(fds) != 0) return 1;
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
      ::close(fds[0]);
      FILE* out = ::fdopen(fds[1], "w");
      const int code = out ? ReadPages(o, pages, out) : 1;
      if (out) std::fclose(out);
      ::_exit(code);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      std::cerr << "bench_mrz_road: the reader of class " << cls << " ended abnormally\n";
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      const json p = json::parse(line, nullptr, false);
      if (p.is_discarded()) continue;
      classes[cls].Add(p);
      layouts[p["layout"].get<std::string>()].Add(p);
      all.Add(p);
      outcomes.push_back(p);
    }
    classes[cls].peakKb = usage.ru_maxrss;
    all.peakKb = std::max(all.peakKb, static_cast<long>(usage.ru_maxrss));
  }

  json report{{"pages", truths.size()}, {"all", all.ToJson()}, {"byLayout", json::object()},
              {"byClass", json::object()}, {"perPage", outcomes}};
  for (const auto& [name, g] : layouts) report["byLayout"][name] = g.ToJson();
  for (const auto& [name, g] : classes) report["byClass"][name] = g.ToJson();
  std::ofstream(o.report) << report.dump(1) << "\n";

  auto row = [](const std::string& name, const Group& g) {
    const json j = g.ToJson();
    char text[384];
    std::snprintf(text, sizeof(text), "%-16s %5d %7.1f%% %7.1f%% %8.2f%% %8.2f%% %8.1f %7.1f %8.1f %7.1f %7.0f %7.1f %6.1f %6.1f %7.0f",
                  name.c_str(), g.pages, 100 * j["mrzFound"].get<double>(), 100 * j["exactMrz"].get<double>(),
                  100 * j["characterAccuracy"].get<double>(), 100 * j["fieldAccuracy"].get<double>(),
                  j["medianCpuMs"].get<double>(), j["p90CpuMs"].get<double>(), j["medianMs"].get<double>(),
                  j["p90Ms"].get<double>(), j["medianAllocations"].get<double>(), j["medianAllocatedMb"].get<double>(),
                  j["medianPeakHeapMb"].get<double>(), j["medianPeakRssMb"].get<double>(),
                  j["medianPageFaults"].get<double>());
    std::string out = text;
    if (g.peakKb) out += "  " + std::to_string(g.peakKb / 1024) + " MB";
    return out;
  };
  const char* header =
      "                 pages   found   exact    chars   fields   cpu ms  cpu p90  wall ms wall p90  allocs  MB/pg  "
      "heapMB  rssMB  faults  peak";
  std::cout << "MRZ road over " << truths.size() << " pages (one core; per page: CPU and elapsed time, allocations, "
               "MB allocated, peak heap in use and peak resident memory, page faults)\n"
            << header << "\n";
  for (const auto& [name, g] : layouts) std::cout << row(name, g) << "\n";
  std::cout << header << "\n";
  for (const auto& [name, g] : classes) std::cout << row(name, g) << "\n";
  std::cout << row("all", all) << "\nreport: " << o.report << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArguments(argc, argv, o)) {
    std::cerr << "usage: bench_mrz_road PAGE_DIR [--library FILE] [--params JSON] [--mask N] [--report FILE]\n"
                 "  PAGE_DIR holds pages and ground truth from scripts/gen_mrz_pages.py\n";
    return 2;
  }
  if (o.library.empty()) o.library = ProgramFolder() + "/libLumtar40.so";
  try {
    return Run(o);
  } catch (const std::exception& e) {
    std::cerr << "bench_mrz_road: " << e.what() << "\n";
  }
  return 1;
}
