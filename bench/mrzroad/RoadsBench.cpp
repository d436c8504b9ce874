// The library's two roads side by side on the same pages, in one process: the
// default road (the host-image command with document location, crop, type
// and MRZ, mask 0x8000 | 0x10 | 0x20 | 0x40 | 0x400, as tavrin-host reads a
// page) and the full process (one custom request 12104 with the scenario
// FullProcess, as tavrin-host --scenario FullProcess sends it).
//
//   bench_roads [--library FILE] [--report FILE] FOLDER...
//
// Every image of a folder (BMP, PNG, JPEG) is one page. A page with its
// truth beside it (NAME.json of scripts/gen_mrz_pages.py: the MRZ lines), or
// named in the folder's lines.json (the lines of photographs read by eye, as
// tests/data/mrz-photos holds them), is read by a road when the road reads
// those lines exactly. A page without a truth counts as read when the road
// gives MRZ lines. Valid: the check digits of the lines read verify. Per
// folder and per road: pages, MRZ read, valid, the pages one road reads and
// the other does not, the pages given a document type (each page's type
// named; "right" the truth's type, "wrong" another type or a type where the
// truth of a generated page names none: scripts/docnets/gen_doc_scenes.py
// --specimens names it), and the median, 90th percentile and largest time per
// page (elapsed, and the CPU time of the process, all its threads, both
// from the encoded file to the MRZ read back, and "call", the library's
// command alone: the host-image command, or the custom request from its text
// to its answer's text, the images' transport in base64 included). The
// process runs on one core; each road reads a folder's pages in turn. The
// pages each road loses are named; --report writes every page's outcome as
// JSON.
//
// Run it with TAVRIN_REGISTRY_DIR naming an installation made by
// scripts/install.sh, and the library of that installation:
//   /usr/bin/python3 scripts/gen_mrz_pages.py /tmp/scans --set scans --count 60 --seed 178
//   /usr/bin/python3 scripts/docnets/gen_doc_scenes.py /tmp/specimens --count 15 --seed 86
//       --margin 0.08 --specimens 1001,1004,1005,1006,1007
//   TAVRIN_REGISTRY_DIR=... build/bin/bench_roads --library PREFIX/libLumtar40.so
//       /tmp/scans /tmp/specimens tests/data/mrz-photos
#include <dirent.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OneCore.h"

#include "host/BmpFile.h"
#include "host/LocationReport.h"
#include "host/LumtarLibrary.h"
#include "host/OneCallRequest.h"

namespace {

using nlohmann::json;

constexpr uint32_t kWhiteLight = 6;
constexpr intptr_t kDefaultMask = 0x8000 | 0x10 | 0x20 | 0x40 | 0x400;
constexpr const char* kDefaultParams = R"({"processParam":{"scenario":"FullProcess"}})";
constexpr int32_t kCustomRequest = 0x2000001A;
constexpr int32_t kFinishInit = 12100;
constexpr int32_t kMrzResultType = 3;
constexpr int32_t kMrzLinesField = 51;
constexpr int32_t kChosenType = 9;

struct Reading {
  bool found = false;
  bool valid = false;
  std::string lines;
  double ms = 0;
  double cpuMs = 0;
  // The library's command alone: the host-image command, or the custom
  // request from its text to its answer's text.
  double callMs = 0;
  // The document type chosen (0: none).
  int32_t type = 0;
};

struct Page {
  std::string folder, name, file;
  std::string truth;  // the MRZ lines joined by '^'; empty without a truth
  // The document type of the truth: 0 for a generated page of no described
  // type, -1 when no truth says (a photograph).
  int32_t truthType = -1;
  Reading road[2];    // 0: the default road, 1: the full process
};

const char* const kRoadNames[2] = {"default road", "full process"};

using roadbench::PinToOneCore;
using roadbench::ProcessCpuMs;

bool IsImage(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == "bmp" || ext == "png" || ext == "jpg" || ext == "jpeg";
}

std::vector<Page> ListPages(const std::string& folder) {
  std::vector<Page> pages;
  // The lines of a folder's photographs read by eye, by file name.
  std::ifstream linesFile(folder + "/lines.json");
  const json byEye = linesFile ? json::parse(linesFile, nullptr, false) : json();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return pages;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.empty() || name[0] == '.' || !IsImage(name)) continue;
    Page p;
    p.folder = folder;
    p.file = folder + "/" + name;
    p.name = name.substr(0, name.find_last_of('.'));
    std::ifstream truth(folder + "/" + p.name + ".json");
    const json t = truth ? json::parse(truth, nullptr, false) : json();
    const json& lines = t.is_object() && t.contains("lines") ? t["lines"]
                        : byEye.is_object() && byEye.contains(name) ? byEye[name]
                                                                     : json();
    if (lines.is_array())
      for (const json& line : lines) p.truth += (p.truth.empty() ? "" : "^") + line.get<std::string>();
    if (t.is_object()) {
      p.truthType = 0;
      if (t.contains("documents") && t["documents"].is_array() && !t["documents"].empty() &&
          t["documents"][0].is_object())
        p.truthType = t["documents"][0].value("type", 0);
    }
    pages.push_back(std::move(p));
  }
  ::closedir(dir);
  std::sort(pages.begin(), pages.end(), [](const Page& a, const Page& b) { return a.name < b.name; });
  return pages;
}

// The MRZ lines and their validity in one MRZ result's JSON form.
void TakeMrz(const json& result, Reading& r) {
  if (!result.is_object() || !result.contains("DocVisualExtendedInfo")) return;
  const json& info = result["DocVisualExtendedInfo"];
  if (!info.contains("pArrayFields") || !info["pArrayFields"].is_array()) return;
  for (const json& field : info["pArrayFields"]) {
    if (field.value("wFieldType", -1) != kMrzLinesField) continue;
    r.lines = field.value("Buf_Text", std::string());
    r.found = !r.lines.empty();
    r.valid = r.found && field.value("Validity", 0) == 1;
    return;
  }
}

class Roads {
 public:
  bool Open(const std::string& library) {
    std::string error;
    const std::string folder = library.substr(0, library.find_last_of('/') + 1);
    if (!lib_.Load(library, error) || !imaging_.Load(folder + "libImaging.so", error)) {
      std::cerr << "bench_roads: " << error << "\n";
      return false;
    }
    if (lib_.Initialize(nullptr, 0) != 0) {
      std::cerr << "bench_roads: the library did not initialise\n";
      return false;
    }
    lib_.ExecuteCommand(ZOMA_Command_Set_ProcessParametersJson, reinterpret_cast<intptr_t>(kDefaultParams), 0);
    lib_.ExecuteCommand(ZOMA_Command_Device_RefreshList, 0, 0);
    lib_.ExecuteCommand(ZOMA_Command_Device_Connect, 0, 0);
    // The processing side finishes its initialisation once, before its
    // first image request.
    Send(json{{"command", kFinishInit}, {"processParam", json::object()}}.dump());
    return true;
  }
  ~Roads() {
    if (lib_.handle()) lib_.Free();
  }

  // One road on one page; false when the page cannot be decoded.
  bool Read(Page& page, int road) {
    host::FileBytes bytes;
    std::string reason;
    if (!host::ReadRegularFile(page.file, bytes, reason)) return false;
    return road == 0 ? ReadDefault(bytes, page.road[0]) : ReadFull(bytes, page.road[1]);
  }

 private:
  std::string Send(const std::string& text) {
    const char* answer = nullptr;
    lib_.ExecuteCommand(kCustomRequest, reinterpret_cast<intptr_t>(text.c_str()), reinterpret_cast<intptr_t>(&answer));
    return answer ? std::string(answer) : std::string();
  }

  bool ReadDefault(const host::FileBytes& bytes, Reading& r) {
    const double cpu = ProcessCpuMs();
    const auto start = std::chrono::steady_clock::now();
    int32_t code = 0;
    TResultContainer* decoded = imaging_.Decode(bytes.data(), bytes.size(), kWhiteLight, code);
    if (!decoded || !decoded->buffer) {
      imaging_.Release();
      return false;
    }
    TResultContainer page = *decoded;
    page.result_type = ZOMA_ResultType_RawImage;
    if (page.light == 0) page.light = kWhiteLight;
    page.page_idx = 0;
    page.XML_buffer = nullptr;
    page.XML_length = 0;
    TResultContainerList list{1, &page};
    const auto call = std::chrono::steady_clock::now();
    lib_.ExecuteCommand(ZOMA_Command_ProcessImagesList, reinterpret_cast<intptr_t>(&list), kDefaultMask);
    r.callMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - call).count();
    const int32_t count = lib_.ResultTypeAvailable(kMrzResultType);
    for (int32_t i = 0; i < count && !r.found; ++i) {
      TResultContainer* c = lib_.CheckResult(kMrzResultType, i, LUMTAR_OUTPUT_JSON, 0);
      if (c && c->XML_buffer && c->XML_length)
        TakeMrz(json::parse(std::string(reinterpret_cast<const char*>(c->XML_buffer), c->XML_length), nullptr, false),
                r);
    }
    const json types = host::DocumentTypesOfPage(lib_);
    if (!types.empty()) r.type = types.front().value("id", 0);
    imaging_.Release();
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    r.cpuMs = ProcessCpuMs() - cpu;
    return true;
  }

  bool ReadFull(const host::FileBytes& bytes, Reading& r) {
    const double cpu = ProcessCpuMs();
    const auto start = std::chrono::steady_clock::now();
    int32_t code = 0;
    TResultContainer* decoded = imaging_.Decode(bytes.data(), bytes.size(), kWhiteLight, code);
    if (!decoded || !decoded->buffer) {
      imaging_.Release();
      return false;
    }
    json pixels = host::RawImageJson(*reinterpret_cast<const TRawImageContainer*>(decoded->buffer));
    imaging_.Release();
    if (pixels.is_null()) return false;
    const json containers = json::array({json{{"result_type", ZOMA_ResultType_RawImage},
                                              {"light", kWhiteLight},
                                              {"page_idx", 0},
                                              {"buf_length", sizeof(TRawImageContainer)},
                                              {"RawImageContainer", std::move(pixels)}}});
    std::string request, reason;
    if (!host::MakeImageRequest("FullProcess", "", containers, request, reason)) return false;
    const auto call = std::chrono::steady_clock::now();
    const std::string text = Send(request);
    r.callMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - call).count();
    const json answer = json::parse(text, nullptr, false);
    const json list = answer.is_object() && answer.contains("List") ? answer["List"] : json::array();
    for (const json& c : list) {
      if (!c.is_object()) continue;
      const int type = c.value("result_type", 0);
      if (type == kMrzResultType && !r.found) TakeMrz(c, r);
      if (type == kChosenType && c.contains("OneCandidate") && r.type == 0) r.type = c["OneCandidate"].value("ID", 0);
    }
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    r.cpuMs = ProcessCpuMs() - cpu;
    return true;
  }

  host::LumtarLibrary lib_;
  host::ImagingLibrary imaging_;
};

bool Read(const Page& p, int road) {
  const Reading& r = p.road[road];
  return p.truth.empty() ? r.found : r.lines == p.truth;
}

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5))];
}

void Summarise(const std::string& folder, const std::vector<Page>& pages) {
  std::printf("\n%s: %zu pages%s\n", folder.c_str(), pages.size(),
              !pages.empty() && !pages.front().truth.empty() ? " (read: the truth's MRZ lines exactly)"
                                                             : " (read: MRZ lines given)");
  std::printf("  %-13s %6s %6s %6s %9s %9s %9s %9s %9s %9s %9s %6s %6s %6s\n", "road", "read", "valid", "alone", "ms med",
              "ms p90", "ms max", "cpu med", "cpu p90", "call med", "call p90", "typed", "right", "wrong");
  for (int road = 0; road < 2; ++road) {
    int read = 0, valid = 0, alone = 0, typed = 0, right = 0, wrong = 0;
    std::vector<double> ms, cpu, call;
    for (const Page& p : pages) {
      read += Read(p, road);
      valid += p.road[road].valid;
      typed += p.road[road].type != 0;
      right += p.truthType > 0 && p.road[road].type == p.truthType;
      wrong += p.truthType >= 0 && p.road[road].type != 0 && p.road[road].type != p.truthType;
      alone += Read(p, road) && !Read(p, 1 - road);
      ms.push_back(p.road[road].ms);
      cpu.push_back(p.road[road].cpuMs);
      call.push_back(p.road[road].callMs);
    }
    std::printf("  %-13s %6d %6d %6d %9.0f %9.0f %9.0f %9.0f %9.0f %9.0f %9.0f %6d %6d %6d\n", kRoadNames[road],
                read, valid, alone, Quantile(ms, 0.5), Quantile(ms, 0.9), Quantile(ms, 1.0), Quantile(cpu, 0.5),
                Quantile(cpu, 0.9), Quantile(call, 0.5), Quantile(call, 0.9), typed, right, wrong);
  }
  for (int road = 0; road < 2; ++road) {
    std::string lost;
    for (const Page& p : pages)
      if (Read(p, 1 - road) && !Read(p, road)) lost += " " + p.name;
    if (!lost.empty()) std::printf("  the %s misses what the other reads on:%s\n", kRoadNames[road], lost.c_str());
  }
  for (int road = 0; road < 2; ++road) {
    std::string chosen;
    for (const Page& p : pages)
      if (p.road[road].type != 0) chosen += " " + p.name + "=" + std::to_string(p.road[road].type);
    if (!chosen.empty()) std::printf("  types the %s chose:%s\n", kRoadNames[road], chosen.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string library = TAVRIN_BIN_DIR "/libLumtar40.so";
  std::string report;
  std::vector<std::string> folders;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--library" && i + 1 < argc) {
      library = argv[++i];
    } else if (arg == "--report" && i + 1 < argc) {
      report = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      folders.clear();
      break;
    } else {
      folders.push_back(arg);
    }
  }
  if (folders.empty()) {
    std::cerr << "usage: bench_roads [--library FILE] [--report FILE] FOLDER...\n";
    return 2;
  }
  PinToOneCore();
  Roads roads;
  if (!roads.Open(library)) return 1;
  json out = json::array();
  for (const std::string& folder : folders) {
    std::vector<Page> pages = ListPages(folder);
    std::vector<Page> done;
    // Each road reads the whole folder in turn, so that what one road leaves
    // in the library's state does not reach the other page by page.
    std::vector<bool> decoded(pages.size(), true);
    for (int road = 0; road < 2; ++road)
      for (size_t i = 0; i < pages.size(); ++i)
        if (decoded[i] && !roads.Read(pages[i], road)) {
          std::cerr << "bench_roads: " << pages[i].file << ": not decoded\n";
          decoded[i] = false;
        }
    for (size_t i = 0; i < pages.size(); ++i) {
      Page& p = pages[i];
      if (!decoded[i]) continue;
      for (int road = 0; road < 2; ++road)
        out.push_back({{"folder", folder},
                       {"page", p.name},
                       {"road", kRoadNames[road]},
                       {"read", Read(p, road)},
                       {"valid", p.road[road].valid},
                       {"lines", p.road[road].lines},
                       {"ms", p.road[road].ms},
                       {"cpuMs", p.road[road].cpuMs},
                       {"callMs", p.road[road].callMs},
                       {"type", p.road[road].type}});
      done.push_back(std::move(p));
    }
    Summarise(folder, done);
  }
  if (!report.empty()) std::ofstream(report) << out.dump(1) << "\n";
  return 0;
}
