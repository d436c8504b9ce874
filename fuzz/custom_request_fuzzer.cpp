// The host's custom module request, as a hostile host sends it: a JSON text
// naming one of the commands the loaded main library's modules answer, with
// containers of the kinds the container-list reader builds (each payload
// member holding Base64 filler, a number, or text of the input), and
// parameters taken from the input. The library is loaded once and its
// virtual reader connected; every input is one request.
//
// Input: two bytes choose the command, one byte the number of containers,
// then per container a byte for its result type and one for the form of
// its payload; the rest is split into filler bytes and a parameters text.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "modularity/BuiltinModuleTable.h"
#include "results/codecs/base64.h"
#include "results/json/json_payload_table.h"

namespace {

constexpr int32_t kCustomProcess = 0x2000001a;
constexpr int32_t kRefreshList = 3;
constexpr int32_t kConnect = 5;

using Execute = int32_t (*)(int32_t, intptr_t, intptr_t);
using Initialize = int32_t (*)(const int32_t*, intptr_t);

struct Library {
  Execute execute = nullptr;
  std::vector<int32_t> commands;
  // Result types with a payload row, and each one's member.
  std::vector<std::pair<uint32_t, const char*>> kinds;
};

Library* g_library = nullptr;

Library* Load() {
  auto* library = new Library;
  // Settings and data of a scratch folder of the process's own, so that no
  // run reads or writes the user's.
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("tavrin-custom-request-fuzz-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "registry");
  ::setenv("TAVRIN_REGISTRY_DIR", (root / "registry").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  void* handle = ::dlopen(TAVRIN_MAIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    std::abort();
  }
  auto initialize = reinterpret_cast<Initialize>(::dlsym(handle, "_Initialize"));
  library->execute = reinterpret_cast<Execute>(::dlsym(handle, "_ExecuteCommand"));
  if (!initialize || !library->execute || initialize(nullptr, 0) != 0 ||
      library->execute(kRefreshList, 0, 0) != 0 || library->execute(kConnect, 0, 0) != 0) {
    std::fprintf(stderr, "the main library does not start\n");
    std::abort();
  }
  // The framework's commands and every module command of the library's
  // table; the processing manager's start-up beyond it. The release of the
  // modules (206) stays out: every later run would meet released modules.
  library->commands = {200, 201, 202, 203, 204, 205, 207, 12100};
  for (const auto& row : common::modularity::BuiltinModuleTable())
    for (int32_t c : row.commands)
      if (c != 206) library->commands.push_back(c);
  const JsonPayloadTable& table = PayloadJsonTable();
  for (uint32_t type = 1; type <= JsonPayloadTable::kLastResultType; ++type)
    if (const JsonPayloadRow* row = table.Find(type); row && row->read && row->writeKey)
      library->kinds.emplace_back(type, row->writeKey);
  // The process ends with the library loaded, as a host that returns
  // without _Free ends: a free called from an exit handler would run after
  // the library's own static objects made since are gone.
  return library;
}

}  // namespace

// The fuzzer keeps the coverage counters of every instrumented library it
// saw loaded and clears them before each run. The main library loads the
// other libraries by name and unloads them again (at a disconnect, say),
// which would leave those counters in unmapped memory: in this program no
// library is ever unloaded.
extern "C" __attribute__((visibility("default"))) int dlclose(void*) { return 0; }

// The processing manager answers its information request from its cache and
// goes on refreshing it on a worker, so many runs end with that worker still
// inside a call. A run that ends with more allocations than frees makes the
// fuzzer stop the process and scan it for leaks, and on a loaded CI machine
// one such scan reported the memory the worker's running call held as
// leaked. The process is therefore scanned once, when it ends: the
// library's stops at exit have ended its workers by then, and memory any run
// lost is still reported, with the stack that allocated it, and fails the
// process. A -detect_leaks given on the command line still wins.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args;
  static char noLeakCheckPerRun[] = "-detect_leaks=0";
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + (args.empty() ? 0 : 1), noLeakCheckPerRun);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size() - 1);
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_library) g_library = Load();
  const Library& library = *g_library;
  if (size < 3) return 0;
  const uint16_t choice = static_cast<uint16_t>(data[0] | (data[1] << 8));
  size_t at = 2;
  const int32_t command = library.commands[choice % library.commands.size()];
  const size_t count = data[at++] % 4;
  std::vector<std::pair<uint8_t, uint8_t>> containers;
  for (size_t i = 0; i < count && at + 2 <= size; ++i, at += 2) containers.emplace_back(data[at], data[at + 1]);
  const size_t rest = size - at;
  const std::vector<uint8_t> filler(data + at, data + at + rest / 2);
  const std::string text(reinterpret_cast<const char*>(data + at + rest / 2), rest - rest / 2);

  nlohmann::json request = {{"command", command}};
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [kindChoice, form] : containers) {
    const auto& [type, key] = library.kinds[kindChoice % library.kinds.size()];
    nlohmann::json container = {{"result_type", type}, {"light", 6}, {"page_idx", form >> 6}};
    switch (form % 4) {
      case 0:
        container[key] = Base64Encoder(filler.data(), filler.size()).Result();
        container["buf_length"] = filler.size();
        break;
      case 1: {
        uint32_t number = 0;
        for (size_t i = 0; i < filler.size() && i < 4; ++i) number |= static_cast<uint32_t>(filler[i]) << (8 * i);
        container[key] = number;
        break;
      }
      case 2:
        // The parameters text as the payload, when it is JSON.
        container[key] = nlohmann::json::parse(text, nullptr, false);
        if (container[key].is_discarded()) container[key] = text;
        break;
      default:
        container[key] = nlohmann::json::object();
        container["buf_length"] = filler.size();
        break;
    }
    list.push_back(container);
  }
  if (!list.empty()) request["List"] = list;
  // The parameters: the text as the "processParam" object when it is JSON,
  // else as a text member the module may read.
  nlohmann::json params = nlohmann::json::parse(text, nullptr, false);
  if (!params.is_discarded()) {
    request["processParam"] = params;
  } else if (!text.empty()) {
    request["text"] = text;
  }
  const std::string written = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const char* answer = nullptr;
  library.execute(kCustomProcess, reinterpret_cast<intptr_t>(written.c_str()), reinterpret_cast<intptr_t>(&answer));
  return 0;
}
