// A host program that loads the main library with dlopen, drives it to one
// stage and then either frees the library (_Free, then dlclose) or simply
// returns from main with everything still loaded, as a script that ends or a
// process that gives up on an error does. What the libraries do at unload or
// exit decides how the process ends: it must end with 0.
//
//   unload_host BIN_DIR STAGE free|return [PAGE]
//
// STAGE: none (loaded only), initialize, reader (the virtual reader listed
// and connected), page (PAGE decoded by the imaging library and processed
// on the connected reader), custom (a custom module request on the
// connected reader), info (the processing manager's information asked for,
// its resources loaded and the information asked for again: the second
// answer comes from the cache, and the refresh goes on on the manager's
// worker), iata (initialised with travel-data service settings
// whose service is down: the library's connector has announced itself and
// failed at least once). A step that answers other than expected ends the
// program with 3 before the stage is reached.
//
// No thread of the libraries may outlive their static objects: the host's
// own exit handler, registered before the libraries are loaded and so run
// after every static object they made is destroyed, ends the program with
// 4 when a thread other than the main one is still running then.
//
// Nor may a thread of theirs (named "tv-...") still run while a static object
// of the main library is destroyed: the host stands in for the C library's
// registration of static destructors and runs those of the libraries in
// BIN_DIR through a step of its own. When one of the main library's (an
// object's destructor, or the function that destroys an array of them) has
// run while such a thread was still running, the host waits a little, so
// that a thread that uses the object meets it destroyed (the sanitizers
// report the use), and ends the program with 5. (The libraries the main one
// loads by name are loaded after it, so their objects go before the main
// library's stops run.)
#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Lumtar40.h"
#include "host/LumtarLibrary.h"

extern "C" void* __dso_handle;  // this program's own handle

// Made with new and held here, where the leak checker sees them: a host that
// returns leaves both loaded; one that frees deletes them, which unloads
// them. (Of external linkage, so that the compiler keeps every store.)
host::LumtarLibrary* g_lumtar = nullptr;
host::ImagingLibrary* g_imaging = nullptr;

namespace {

constexpr int kUsage = 2;
constexpr int kStepFailed = 3;
constexpr int kThreadLeft = 4;
constexpr int kDestroyedWhileRunning = 5;

bool Expect(const char* step, int32_t result, int32_t expected) {
  if (result == expected) return true;
  std::fprintf(stderr, "unload_host: %s answered %d, expected %d\n", step, result, expected);
  return false;
}

// The names of the process's threads other than the main one that have not
// ended.
std::vector<std::string> OtherThreads() {
  std::vector<std::string> names;
  const std::string self = std::to_string(::getpid());
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return names;
  while (const dirent* entry = ::readdir(tasks)) {
    const std::string tid = entry->d_name;
    if (tid == "." || tid == ".." || tid == self) continue;
    std::ifstream statFile("/proc/self/task/" + tid + "/stat");
    std::string stat;
    std::getline(statFile, stat);
    // The state follows the name, which is in parentheses.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) continue;
    const char state = stat[close + 2];
    if (state == 'Z' || state == 'X') continue;
    std::ifstream commFile("/proc/self/task/" + tid + "/comm");
    std::string name;
    std::getline(commFile, name);
    names.push_back(name + " (" + tid + ")");
  }
  ::closedir(tasks);
  return names;
}

// A static destructor of one of the libraries, as they registered it.
struct LibraryDestructor {
  void (*destroy)(void*);
  void* object;
  void* library;
};

// Plain storage, usable before any constructor of the program has run (the
// C library registers destructors from the start). Registrations beyond it
// are passed on as they came.
LibraryDestructor g_destructors[65536];
std::atomic<size_t> g_destructorCount{0};
std::atomic<bool> g_destroyedWhileRunning{false};

using CxaAtexit = int (*)(void (*)(void*), void*, void*);

CxaAtexit RealCxaAtexit() {
  static std::atomic<CxaAtexit> real{nullptr};
  CxaAtexit found = real.load();
  if (!found) {
    found = reinterpret_cast<CxaAtexit>(::dlsym(RTLD_NEXT, "__cxa_atexit"));
    real.store(found);
  }
  return found;
}

// The folder the libraries are loaded from (the program's first argument),
// set before the first of them is loaded.
char g_libraryFolder[4096];

// The file of the library a registration came from, when it lies in that
// folder.
std::string LibraryUnderTest(void* library) {
  Dl_info info{};
  if (g_libraryFolder[0] == 0 || library == nullptr || library == &__dso_handle || ::dladdr(library, &info) == 0 ||
      info.dli_fname == nullptr)
    return {};
  const std::string file = info.dli_fname;
  const std::string folder = std::string(g_libraryFolder) + "/";
  return file.size() > folder.size() && file.compare(0, folder.size(), folder) == 0 &&
                 file.find('/', folder.size()) == std::string::npos
             ? file
             : std::string();
}

void RunLibraryDestructor(void* entry) {
  const auto& d = *static_cast<const LibraryDestructor*>(entry);
  d.destroy(d.object);
  const std::string file = LibraryUnderTest(d.library);
  if (file.size() < 15 || file.compare(file.size() - 15, 15, "/libLumtar40.so") != 0) return;
  std::string text;
  for (const std::string& name : OtherThreads())
    if (name.rfind("tv-", 0) == 0) text += " " + name;
  if (text.empty()) return;
  // The object's place in the library, for nm; an array of objects is
  // destroyed by a function of its own, without an object.
  Dl_info info{};
  const void* place = d.object ? d.object : reinterpret_cast<const void*>(d.destroy);
  ::dladdr(place, &info);
  std::fprintf(stderr, "unload_host: %s at %s+%#zx while threads ran:%s\n",
               d.object ? "destroyed the static object" : "ran the exit function", file.c_str(),
               reinterpret_cast<uintptr_t>(place) - reinterpret_cast<uintptr_t>(info.dli_fbase), text.c_str());
  std::fflush(stderr);
  g_destroyedWhileRunning = true;
  ::usleep(20000);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int __cxa_atexit(void (*destroy)(void*), void* object,
                                                                   void* library) {
  const CxaAtexit real = RealCxaAtexit();
  if (LibraryUnderTest(library).empty()) return real(destroy, object, library);
  const size_t at = g_destructorCount.fetch_add(1);
  if (at >= std::size(g_destructors)) return real(destroy, object, library);
  g_destructors[at] = {destroy, object, library};
  // Under the library's own handle still, so that its unload runs it too.
  return real(&RunLibraryDestructor, &g_destructors[at], library);
}

namespace {

void CheckNoThreadLeft() {
  // A thread joined a moment ago may still be listed while the system takes
  // it down: it is given a little while to go.
  std::vector<std::string> left = OtherThreads();
  for (int round = 0; round < 100 && !left.empty(); ++round) {
    ::usleep(10000);
    left = OtherThreads();
  }
  if (left.empty()) {
    if (g_destroyedWhileRunning) ::_exit(kDestroyedWhileRunning);
    return;
  }
  std::string text;
  for (const std::string& name : left) text += " " + name;
  std::fprintf(stderr, "unload_host: threads still running after the libraries' static objects went:%s\n",
               text.c_str());
  std::fflush(stderr);
  ::_exit(kThreadLeft);
}

// Travel-data settings whose service is down, then a wait until the
// library's connector has announced itself and failed at least once: its
// log line, read from the standard error stream while the library logs to
// it. The address is a port of 127.0.0.1 held by a socket that does not
// listen, so every connection to it is refused. Gives up after a minute.
bool ConfigureUnreachableTravelService(host::LumtarLibrary& lumtar) {
  const int port = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (port < 0 || ::bind(port, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(port, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::fprintf(stderr, "unload_host: no port for the travel-data service\n");
    return false;
  }
  int pipeEnds[2];
  const int savedError = ::dup(2);
  if (savedError < 0 || ::pipe(pipeEnds) != 0) return false;
  ::dup2(pipeEnds[1], 2);
  ::close(pipeEnds[1]);
  const std::string settings = R"({"processParam":{"log":true},"iata":{"url":"http://127.0.0.1:)" +
                               std::to_string(ntohs(address.sin_port)) + R"(/tps","bgrdata":{"desk":3}}})";
  const int32_t configured = lumtar.ExecuteCommand(ZOMA_Command_Set_ProcessParametersJson,
                                                   reinterpret_cast<intptr_t>(settings.c_str()), 0);
  const char* const failure = "Sending IATA settings to service: failure";
  std::string seen;
  bool failed = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (configured == ZOMA_Error_NoError && !failed && std::chrono::steady_clock::now() < end) {
    pollfd readable{pipeEnds[0], POLLIN, 0};
    if (::poll(&readable, 1, 1000) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<size_t>(got));
    failed = seen.find(failure) != std::string::npos;
    // Only a line's worth is kept to find the text across two reads.
    if (seen.size() > 8192) seen.erase(0, seen.size() - 4096);
  }
  const std::string quiet = R"({"processParam":{"log":false}})";
  lumtar.ExecuteCommand(ZOMA_Command_Set_ProcessParametersJson, reinterpret_cast<intptr_t>(quiet.c_str()), 0);
  ::dup2(savedError, 2);
  ::close(savedError);
  ::close(pipeEnds[0]);
  if (!Expect("Set_ProcessParametersJson", configured, ZOMA_Error_NoError)) return false;
  if (!failed) std::fprintf(stderr, "unload_host: the connector did not announce itself within a minute\n");
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || (std::strcmp(argv[3], "free") != 0 && std::strcmp(argv[3], "return") != 0)) {
    std::fprintf(stderr, "usage: %s BIN_DIR none|initialize|reader|page|custom|info|iata free|return [PAGE]\n",
                 argv[0]);
    return kUsage;
  }
  const std::string bin = argv[1];
  const std::string stage = argv[2];
  const bool release = std::strcmp(argv[3], "free") == 0;
  const int rank = stage == "none" ? 0 : stage == "initialize" || stage == "iata" ? 1 : stage == "reader" ? 2
                 : stage == "page" || stage == "custom" || stage == "info" ? 3 : -1;
  if (rank < 0 || (stage == "page" && argc < 5)) {
    std::fprintf(stderr, "unload_host: unknown stage %s or no page\n", stage.c_str());
    return kUsage;
  }

  if (bin.size() >= sizeof g_libraryFolder) {
    std::fprintf(stderr, "unload_host: the folder's name is too long\n");
    return kUsage;
  }
  std::memcpy(g_libraryFolder, bin.c_str(), bin.size() + 1);
  std::atexit(&CheckNoThreadLeft);
  host::LumtarLibrary* lumtar = g_lumtar = new host::LumtarLibrary;
  std::string error;
  if (!lumtar->Load(bin + "/libLumtar40.so", error)) {
    std::fprintf(stderr, "unload_host: %s\n", error.c_str());
    return kUsage;
  }
  if (rank >= 1 && !Expect("_Initialize", lumtar->Initialize(nullptr, 0), ZOMA_Error_NoError)) return kStepFailed;
  if (stage == "iata" && !ConfigureUnreachableTravelService(*lumtar)) return kStepFailed;
  if (rank >= 2) {
    // With no reader attached the list holds the virtual reader.
    if (!Expect("RefreshList", lumtar->ExecuteCommand(ZOMA_Command_Device_RefreshList, 0, 0), ZOMA_Error_NoError) ||
        !Expect("Connect", lumtar->ExecuteCommand(ZOMA_Command_Device_Connect, 0, 0), ZOMA_Error_NoError))
      return kStepFailed;
  }
  if (stage == "page") {
    std::ifstream file(argv[4], std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (bytes.empty()) {
      std::fprintf(stderr, "unload_host: cannot read %s\n", argv[4]);
      return kUsage;
    }
    host::ImagingLibrary* imaging = g_imaging = new host::ImagingLibrary;
    if (!imaging->Load(bin + "/libImaging.so", error)) {
      std::fprintf(stderr, "unload_host: %s\n", error.c_str());
      return kUsage;
    }
    int32_t code = 0;
    const TResultContainer* decoded = imaging->Decode(bytes.data(), bytes.size(), 6, code);
    if (!Expect("decode", code, 0) || !decoded || !decoded->buffer) return kStepFailed;
    TResultContainer page = *decoded;
    page.result_type = ZOMA_ResultType_RawImage;
    page.light = 6;
    page.page_idx = 0;
    page.XML_buffer = nullptr;
    page.XML_length = 0;
    TResultContainerList list{1, &page};
    // The MRZ read by the MRZ reader library (0x40 | 0x400).
    if (!Expect("ProcessImagesList",
                lumtar->ExecuteCommand(ZOMA_Command_ProcessImagesList, reinterpret_cast<intptr_t>(&list), 0x440),
                ZOMA_Error_NoError))
      return kStepFailed;
  }
  if (stage == "custom") {
    // A checksum recalculation of one MRZ text field by the MRZ reader
    // library.
    const char* request =
        R"({"command":"MRZ_ReCalcCheckSums","List":[{"result_type":3,"page_idx":0,"light":0,"buf_length":12,)"
        R"("list_idx":0,"DocVisualExtendedInfo":{"nFields":1,"pArrayFields":[{"wFieldType":51,)"
        R"("Buf_Text":"P<UTOERIKSSON<<ANNA<MARIA","FieldName":"MRZ"}]}}]})";
    const char* answer = nullptr;
    if (!Expect("CustomProcess",
                lumtar->ExecuteCommand(ZOMA_Command_CustomProcess, reinterpret_cast<intptr_t>(request),
                                       reinterpret_cast<intptr_t>(&answer)),
                ZOMA_Error_NoError) ||
        !answer) {
      if (!answer) std::fprintf(stderr, "unload_host: the custom request gave no answer\n");
      return kStepFailed;
    }
  }
  if (stage == "info") {
    // The information, the resources (the processing steps start), the
    // information again.
    for (const char* request : {R"({"command":12112})", R"({"command":12103})", R"({"command":12112})"}) {
      const char* answer = nullptr;
      if (!Expect(request,
                  lumtar->ExecuteCommand(ZOMA_Command_CustomProcess, reinterpret_cast<intptr_t>(request),
                                         reinterpret_cast<intptr_t>(&answer)),
                  ZOMA_Error_NoError))
        return kStepFailed;
    }
  }
  if (release) {
    if (rank >= 1 && !Expect("_Free", lumtar->Free(), ZOMA_Error_NoError)) return kStepFailed;
    delete g_imaging;
    delete g_lumtar;
  }
  return 0;
}
