// A custom module request names a file or folder to the library only inside
// the folders the host allows: every command it may call, sent with every
// member and container that some module reads as a path set to a watched
// marker outside them, opens, lists, makes and writes nothing there. The
// markers: an absolute folder with a sub-folder (and the bait files a reader
// of the member would open) for each member, and the names beside the
// private log root that a relative member climbing out of it would make.
// The same members named inside the allowed folders (the application-data
// folder, a relative name below the log root, a data file of the
// installation) are taken.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CallableCommands.h"
#include "Lumtar40.h"
#include "Scratch.h"
#include "results/codecs/base64.h"

namespace {

using namespace api_test::callable;

// The absolute members: each its own folder below the marker, with the files
// in it that a reader of the member would take.
struct AbsoluteMarker {
  const char* folder;
  std::vector<const char*> files;
};
const std::vector<AbsoluteMarker> kAbsolute = {
    {"dbPath", {"db.dat", "db.json", "resource.dat"}},
    {"imaging", {"img.jpg"}},
    {"rfidPa", {"csca.cer"}},
    {"rfidEac", {"cvca.cvcert"}},
    {"chipPa", {"csca.cer"}},
    {"chipEac", {"cvca.cvcert"}},
    {"chipFiles", {"t.cvcert", "s1.cvcert", "s2.cvcert", "ca.bin"}},
    {"tagger", {"img.jpg"}},
    {"blacklist", {"black.db"}},
    {"kinegram", {"model"}},
    {"network", {"net.dat"}},
};
// The relative members: the names beside the private log root that they
// climb to.
const std::vector<const char*> kRelative = {"marker-param", "marker-top", "marker-sample", "marker-out",
                                            "marker-container", "marker-description"};
// A data file of the installation named relatively.
constexpr const char* kNamedDataFile = "marker-network.dat";

class RequestPaths : public api_test::WholeLibraryTest {
 protected:
  static void SetUpTestSuite() {
    MakeRoot("tavrin-request-paths");
    std::ofstream(root_ / "installation" / kNamedDataFile) << "bait";
    for (const AbsoluteMarker& m : kAbsolute) {
      std::filesystem::create_directories(root_ / "marker" / m.folder / "inside");
      for (const char* file : m.files) std::ofstream(root_ / "marker" / m.folder / file) << "bait";
    }
    logRoot_ = root_ / "data" / "Tavrin" / "Logs";
    std::filesystem::create_directories(logRoot_);
    for (std::filesystem::path p = logRoot_; p != root_; p = p.parent_path())
      std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  }

  static std::string Marker(const char* folder) { return (root_ / "marker" / folder).string(); }

  // One request text that sets every member a module reads as a path, and
  // carries the containers that name folders, beside a passport page.
  static nlohmann::json Members() {
    const std::filesystem::path page =
        std::filesystem::path(TAVRIN_SOURCE_DIR) / "tests/data/mainproc/specimens/td3-passport.jpg";
    std::ifstream in(page, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto base64 = [](const std::string& text) {
      return Base64Encoder(reinterpret_cast<const uint8_t*>(text.data()), text.size()).Result();
    };
    const std::string sample = "../marker-container";
    const nlohmann::json description = {
        {"samplePath", "../marker-description"},
        {"document", {{"authenticity", {{"kinegramModelType", Marker("kinegram") + "/model"}}}}}};
    const std::string descriptionText = description.dump();
    nlohmann::json request = {
        {"images", {{{"light", 6}, {"pageIdx", 0}, {"data", base64(bytes)}}}},
        {"processParam",
         {{"dbPath", Marker("dbPath")},
          {"sessionLogFolder", "../marker-param"},
          {"log", true},
          {"debugSaveLogs", true},
          {"debugSaveImages", true},
          {"debugSaveCroppedImages", true},
          {"debugSaveRFIDSession", true},
          {"timeoutLiveness", 0},
          {"scenario", "FullProcess"},
          {"recpass", {{"pathDnn", Marker("network") + "/net.dat"}}}}},
        {"sessionLogFolder", "../marker-top"},
        {"samplePath", "../marker-sample"},
        {"resultOutFolder", "../marker-out"},
        {"imaging",
         {{"filePath", Marker("imaging") + "/img.jpg"},
          {"dirPath", Marker("imaging")},
          {"samplePath", Marker("imaging")},
          {"files", {{{"path", Marker("imaging") + "/img.jpg"}}}}}},
        {"rfid", {{"PKD_PA", Marker("rfidPa")}, {"PKD_EAC", Marker("rfidEac")}}},
        {"RFIDTEST_OPTIONS",
         {{"PKD_PA", Marker("chipPa")},
          {"PKD_EAC", Marker("chipEac")},
          {"TerminalCertificate", Marker("chipFiles") + "/t.cvcert"},
          {"SectorPKCertificate1", Marker("chipFiles") + "/s1.cvcert"},
          {"SectorPKCertificate2", Marker("chipFiles") + "/s2.cvcert"},
          {"CardAccessFile", Marker("chipFiles") + "/ca.bin"}}},
        {"tagger", {{"url", "http://127.0.0.1:9/"}, {"trans_path", Marker("tagger") + "/img.jpg"}}},
        {"blacklist", {{"dbname", Marker("blacklist") + "/black.db"}, {"request", "select 1"}}},
        {"List",
         {{{"result_type", 69}, {"page_idx", 0}, {"light", 0}, {"list_idx", 0}},
          {{"result_type", 71},
           {"page_idx", 0},
           {"light", 0},
           {"list_idx", 0},
           {"buf_length", sample.size()},
           {"SamplePath", base64(sample)}},
          {{"result_type", 68},
           {"page_idx", 0},
           {"light", 0},
           {"list_idx", 0},
           {"buf_length", descriptionText.size()},
           {"DocumentJsonDesc", base64(descriptionText)}}}}};
    return request;
  }

  // What touched a marker since the last call: one line per event.
  class Watch {
   public:
    Watch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
      const uint32_t all = IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_OPEN | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_CREATE | IN_DELETE;
      Add(root_ / "marker", all);
      for (const AbsoluteMarker& m : kAbsolute) {
        Add(root_ / "marker" / m.folder, all);
        Add(root_ / "marker" / m.folder / "inside", all);
      }
      Add(logRoot_.parent_path(), IN_CREATE | IN_MOVED_TO);
      Add(root_ / "installation" / kNamedDataFile, IN_OPEN | IN_ACCESS);
    }
    ~Watch() { ::close(fd_); }
    std::vector<std::string> Events() {
      std::vector<std::string> seen;
      alignas(inotify_event) char buffer[16384];
      for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
          const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
          const std::string name = e->len ? e->name : "";
          const std::string& where = names_[e->wd];
          // Beside the log root only a relative marker's name counts.
          if (where != logRoot_.parent_path().string() || name.rfind("marker", 0) == 0)
            seen.push_back(where + (name.empty() ? "" : "/" + name) + " (event " + std::to_string(e->mask) + ")");
          at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
      }
      return seen;
    }
    bool ok() const { return fd_ >= 0 && failed_.empty(); }
    const std::string& failed() const { return failed_; }

   private:
    void Add(const std::filesystem::path& path, uint32_t mask) {
      const int wd = ::inotify_add_watch(fd_, path.c_str(), mask);
      if (wd < 0) failed_ += path.string() + ": " + std::strerror(errno) + "; ";
      names_[wd] = path.string();
    }
    int fd_;
    std::map<int, std::string> names_;
    std::string failed_;
  };

  static inline std::filesystem::path logRoot_;
};

// The members named inside the folders the host allows: the start-up's
// database folder and the blacklist's database in the application-data
// folder, a session folder below the log root, the document-type network
// among the installation's data files. The start-up and the processing of
// the page open each of them.
TEST_F(RequestPaths, NamesInsideTheAllowedFoldersAreTaken) {
  namespace fs = std::filesystem;
  const fs::path appData = root_ / "data" / "Tavrin" / "Orvessa (x64)";
  fs::create_directories(appData / "inside-db");
  fs::create_directories(appData / "inside-blacklist");
  std::ofstream(appData / "inside-db" / "db.dat") << "bait";
  std::ofstream(appData / "inside-blacklist" / "black.db") << "bait";
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::map<std::string, fs::path> watched = {
      {"processParam.dbPath", appData / "inside-db" / "db.dat"},
      {"blacklist.dbname", appData / "inside-blacklist" / "black.db"},
      {"processParam.recpass.pathDnn", root_ / "installation" / kNamedDataFile},
  };
  std::map<int, std::string> members;
  for (const auto& [member, file] : watched) members[::inotify_add_watch(fd, file.c_str(), IN_OPEN)] = member;
  nlohmann::json request = Members();
  request["processParam"]["dbPath"] = (appData / "inside-db").string();
  request["processParam"]["sessionLogFolder"] = "inside-session";
  request["processParam"]["recpass"]["pathDnn"] = kNamedDataFile;
  request["blacklist"]["dbname"] = (appData / "inside-blacklist" / "black.db").string();
  for (const int32_t command : {12100, 12104}) {
    request["command"] = command;
    Request(request.dump());
  }
  std::set<std::string> opened;
  alignas(inotify_event) char buffer[16384];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      opened.insert(members[e->wd]);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  ::close(fd);
  for (const auto& [member, file] : watched) EXPECT_EQ(opened.count(member), 1u) << member << ": " << file;
  EXPECT_TRUE(fs::is_directory(logRoot_ / "inside-session")) << "the session folder the request names";
}

// Every callable command in code order, the state one leaves meeting the
// next; after each, nothing touched a marker (a later look-up that takes a
// folder an earlier request set is seen at the later one).
TEST_F(RequestPaths, NoCommandTouchesAFileTheRequestNames) {
  Watch watch;
  ASSERT_TRUE(watch.ok()) << watch.failed();
  nlohmann::json request = Members();
  std::vector<int32_t> commands;
  for (int32_t command : CommandsOfTheRun())
    if (IsCallable(command)) commands.push_back(command);
  // The start-up first, as a host begins, and again last: its resource
  // update starts the modules released on the way.
  commands.insert(commands.begin(), 12100);
  commands.push_back(12100);
  for (int32_t command : commands) {
    SCOPED_TRACE(command);
    request["command"] = command;
    Request(request.dump());
    for (const std::string& event : watch.Events()) ADD_FAILURE() << "command " << command << " touched " << event;
    for (const char* name : kRelative)
      EXPECT_FALSE(std::filesystem::exists(logRoot_.parent_path() / name)) << "command " << command << " made " << name;
  }
  // The markers are watched: a look-up of a data file by its name is seen.
  request = {{"command", "getFile"}, {"file", kNamedDataFile}};
  Request(request.dump());
  EXPECT_FALSE(watch.Events().empty()) << "the watch sees nothing";
}

}  // namespace
