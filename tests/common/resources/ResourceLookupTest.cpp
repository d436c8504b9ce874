// The data-file look-up: containers first, then the resource archives, then
// the data folders, with its log lines and the archive cache.
#include "common/resources/ResourceLookup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/LogCapture.h"
#include "common/files/FilePathCallback.h"
#include "common/resources/ArchiveCache.h"
#include "common/resources/DataFiles.h"
#include "common/resources/ResourceStore.h"
#include "common/resources/ResourceFixture.h"
#include "common/text/UtfConvert.h"
#include "common/threads/RequestScope.h"
#include "platform/registry.h"
#include "results/rcl_holder.h"

namespace fs = std::filesystem;
namespace res = common::resources;
using common::container::RclHolder;
using tavrin_test::MakeCompound;
using tavrin_test::MakeZip;
using tavrin_test::OwnFolder;
using tavrin_test::WriteBytes;

namespace {

// The container borrows the bytes: buffer points into the string, so the string must outlive the
// container and any list that holds it. Value-initialising leaves light and page_idx at 0. Type 64
// is the one the look-up searches; the case with type 2 below finds nothing.
TResultContainer FileContainer(const std::string& bytes, uint32_t type = 64) {
  TResultContainer c{};
  c.result_type = type;
  c.buf_length = static_cast<uint32_t>(bytes.size());
  c.buffer = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
  return c;
}

// The bytes of every container of a holder, in order.
std::vector<std::string> Contents(const RclHolder& holder) {
  // Copies the bytes out of the holder, which lets Find return them after its own holder is gone.
  std::vector<std::string> out;
  for (uint32_t i = 0; i < holder.list().Count; ++i) {
    const TResultContainer& c = holder.list().List[i];
    // A found file comes back as a type 64 container with light and page_idx 0, wherever it was
    // found. These are EXPECTs so that the bytes are still compared when a field is off.
    EXPECT_EQ(c.result_type, 64u);
    EXPECT_EQ(c.light, 0u);
    EXPECT_EQ(c.page_idx, 0u);
    out.emplace_back(reinterpret_cast<const char*>(c.buffer), c.buf_length);
  }
  return out;
}

// How many captured lines contain the text.
size_t Count(const std::vector<std::string>& lines, const std::string& text) {
  // Counts lines, not occurrences: a line holding the text twice adds 1.
  size_t n = 0;
  for (const auto& line : lines) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

// Takes the captured lines out of the log, so a later call gives what was logged since this one.
// The tests lean on that to tie counts to a single look-up.
std::vector<std::string> Lines(tavrin_test::LogCapture& log) {
  std::vector<std::string> lines;
  for (const auto& captured : log.take()) lines.push_back(captured.message);
  return lines;
}

class ResourceLookupTest : public tavrin_test::ResourceFolders {
 protected:
  // The name is pasted into the JSON without escaping, so it must hold no quote or backslash:
  // x.json becomes {"fileName": "x.json"}. The result is getFile's code, 0 for a file found and 2
  // for none.
  int Lookup(const std::string& name, RclHolder& holder, const TResultContainerList* input = nullptr) {
    const std::string params = R"({"fileName": ")" + name + R"("})";
    // The null third argument is the optional output pointer; the results are read from the holder
    // instead.
    return res::getFile(input, params.c_str(), nullptr, holder);
  }
  // Drops the result code: an empty vector means that nothing was found.
  std::vector<std::string> Find(const std::string& name, const TResultContainerList* input = nullptr) {
    RclHolder holder;
    Lookup(name, holder, input);
    return Contents(holder);
  }
};

TEST_F(ResourceLookupTest, ContainersOfZipAndCompoundFiles) {
  // These strings own the bytes that the containers in the table point at, so they have to stay
  // alive until the loop is done.
  const std::string zipA = MakeZip(work_, {{"rules.json", "zip-a"}, {"other.txt", "o"}});
  const std::string zipB = MakeZip(work_, {{"rules.json", "zip-b"}}, true);
  const std::string oleA = MakeCompound(work_, {{"rules.json", "ole-a"}});
  const std::string oleB = MakeCompound(work_, {{"rules.json", "ole-b"}});
  const std::string oleOther = MakeCompound(work_, {{"other.txt", "o"}});
  // A stream that is itself a zip: its entry is matched without regard to case.
  const std::string oleOfZip = MakeCompound(work_, {{"rules.json", MakeZip(work_, {{"RULES.JSON", "inner"}})}});
  // A compound file starts with a 512-byte header. The archive has to be at least that long for
  // the cases to exercise the compound branch.
  ASSERT_GE(oleA.size(), 512u);

  // Zips add up while compound files stop at the first that has the name: {zipA, zipB} gives zip-a
  // and zip-b, {oleA, oleB} gives ole-a alone, and {oleOther, oleB} goes on to ole-b. Entries of a
  // zip handed in directly are matched by exact letter case, unlike those of a zip inside a
  // compound file.
  struct Case {
    const char* what;
    std::vector<TResultContainer> containers;
    std::string name;
    std::vector<std::string> expected;
  } cases[] = {
      {"zip", {FileContainer(zipA)}, "rules.json", {"zip-a"}},
      {"zip, other letter case", {FileContainer(zipA)}, "Rules.json", {}},
      {"every zip adds one", {FileContainer(zipA), FileContainer(zipB)}, "rules.json", {"zip-a", "zip-b"}},
      {"first compound file only", {FileContainer(oleA), FileContainer(oleB)}, "rules.json", {"ole-a"}},
      {"compound file without it", {FileContainer(oleOther), FileContainer(oleB)}, "rules.json", {"ole-b"}},
      {"zip inside a compound file", {FileContainer(oleOfZip)}, "rules.json", {"inner"}},
      {"other result types", {FileContainer(zipA, 2)}, "rules.json", {}},
      {"empty buffer", {FileContainer(std::string())}, "rules.json", {}},
  };
  for (auto& c : cases) {
    tavrin_test::LogCapture log;
    // The list points into the case's own vector, which is why the table and the loop variable are
    // not const.
    TResultContainerList list{static_cast<uint32_t>(c.containers.size()), c.containers.data()};
    EXPECT_EQ(Find(c.name, &list), c.expected) << c.what;
    // The line is logged once per look-up, not per container: two zips that both have the file
    // still give a count of 1.
    EXPECT_EQ(log.count("File " + c.name + " found in Rcl"), c.expected.empty() ? 0u : 1u) << c.what;
  }
}

// The same name has a different text in each of the three sources, so the result shows which ones
// were asked and in what order.
TEST_F(ResourceLookupTest, InitialContainersComeFirstAndBeatTheArchives) {
  const std::string initial = MakeZip(work_, {{"x.json", "initial"}});
  const std::string input = MakeZip(work_, {{"x.json", "input"}});
  // The archive is on disk from the start. It is missing from the first two results because a hit
  // in the containers ends the search before the archives.
  WriteBytes(data_ / "resource.dat", MakeZip(work_, {{"x.json", "archive"}}));
  {
    auto& store = res::instance();
    // The block gives the lock back before Find runs. A std::shared_mutex is not recursive, so a
    // look-up that locks it on this thread must not meet it still held.
    std::unique_lock<std::shared_mutex> lock(store.initialContainersMutex);
    store.initialContainers.add(FileContainer(initial));
  }
  TResultContainer record = FileContainer(input);
  TResultContainerList list{1, &record};
  EXPECT_EQ(Find("x.json", &list), (std::vector<std::string>{"initial", "input"}));
  res::reset();  // forgets the initial containers
  EXPECT_EQ(Find("x.json", &list), (std::vector<std::string>{"input"}));
  EXPECT_EQ(Find("x.json"), (std::vector<std::string>{"archive"}));
}

TEST_F(ResourceLookupTest, ArchivesInTheDataFolder) {
  const fs::path resource = data_ / "resource.dat";
  const fs::path db = data_ / "db.dat";
  WriteBytes(resource, MakeZip(work_, {{"a.txt", "from resource"}, {"both.txt", "resource wins"}}));
  WriteBytes(db, MakeCompound(work_, {{"b.txt", "from db"}, {"both.txt", "db loses"}}));

  tavrin_test::LogCapture log;
  EXPECT_EQ(Find("a.txt"), std::vector<std::string>{"from resource"});
  auto lines = Lines(log);
  EXPECT_EQ(Count(lines, "looking in resource.dat..."), 1u);
  EXPECT_EQ(Count(lines, "a.txt found in ZIP: " + resource.string()), 1u);
  EXPECT_EQ(Count(lines, "File a.txt found in resource"), 1u);

  EXPECT_EQ(Find("b.txt"), std::vector<std::string>{"from db"});
  lines = Lines(log);
  EXPECT_EQ(Count(lines, "looking in db.dat..."), 1u);
  EXPECT_EQ(Count(lines, "b.txt found in OLE: " + db.string()), 1u);
  // 7 is the length of "from db", the size of the stream taken out.
  EXPECT_EQ(Count(lines, "ExtractFromOLE finished (file size = 7)"), 1u);

  EXPECT_EQ(Find("both.txt"), std::vector<std::string>{"resource wins"});
  // Throws away the lines of the both.txt look-up, so that the counts of 1 below belong to A.TXT
  // alone.
  Lines(log);
  EXPECT_TRUE(Find("A.TXT").empty());  // zip names are matched exactly
  lines = Lines(log);
  EXPECT_EQ(Count(lines, "SDK update path: '" + (fs::path(appData_) / "updates/bin").string() + "'"), 1u);
  EXPECT_EQ(Count(lines, "SDK data path: '" + data_.string() + "'"), 1u);
  EXPECT_EQ(Count(lines, "File A.TXT not found."), 1u);
}

// One stored byte under a five-letter name makes a zip of about 109 bytes: 36 for the local entry,
// 51 for the directory entry and 22 for the end record. Such a file is too short for a compound
// header and must still be read as a zip.
TEST_F(ResourceLookupTest, ArchiveShorterThanAHeaderIsAZip) {
  const std::string small = MakeZip(work_, {{"t.txt", "x"}}, true);
  ASSERT_LT(small.size(), 512u);
  WriteBytes(data_ / "resource.dat", small);
  EXPECT_EQ(Find("t.txt"), std::vector<std::string>{"x"});
}

TEST_F(ResourceLookupTest, UpdateFolderFirstUnlessOthersMayWriteThere) {
  const fs::path update = fs::path(appData_) / "updates" / "bin";
  // Sets the mode explicitly. With a umask that leaves the folder writable by the group, the first
  // look-up would already pass over it.
  OwnFolder(update);
  WriteBytes(update / "resource.dat", MakeZip(work_, {{"a.txt", "update"}}));
  WriteBytes(data_ / "resource.dat", MakeZip(work_, {{"a.txt", "data"}}));
  EXPECT_EQ(Find("a.txt"), std::vector<std::string>{"update"});

  // Only the folder's mode changes; the archive in it stays as it was and is still the first
  // candidate.
  fs::permissions(update, fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
  // The update archive was read by the look-up above, and a cached copy could answer without the
  // folder being judged again.
  res::clearArchiveCache();
  tavrin_test::LogCapture log;
  EXPECT_EQ(Find("a.txt"), std::vector<std::string>{"data"});
  EXPECT_EQ(log.count("Archive '" + (update / "resource.dat").string() + "' skipped"), 1u);
}

// A database folder that has been set replaces the data folder for db.dat. There is no falling
// back, even while the set folder has no db.dat.
TEST_F(ResourceLookupTest, DatabaseFolderIsTheOnlyPlaceForDbDat) {
  WriteBytes(data_ / "db.dat", MakeCompound(work_, {{"d.txt", "data folder"}}));
  const fs::path folder = root_ / "dbfolder";
  OwnFolder(folder);
  res::instance().setDatabaseFolder(Utf8ToWStr(folder.string()));
  EXPECT_TRUE(Find("d.txt").empty());
  // The cache is not emptied here: a db.dat that appears after a miss has to be noticed by itself.
  WriteBytes(folder / "db.dat", MakeCompound(work_, {{"d.txt", "database folder"}}));
  EXPECT_EQ(Find("d.txt"), std::vector<std::string>{"database folder"});
}

// Both archive names are put in the working folder, so reading either of them from there would
// give "current".
TEST_F(ResourceLookupTest, NeverFromTheCurrentFolder) {
  const fs::path here = root_ / "cwd";
  OwnFolder(here);
  WriteBytes(here / "resource.dat", MakeZip(work_, {{"c.txt", "current"}}));
  WriteBytes(here / "db.dat", MakeZip(work_, {{"c.txt", "current"}}));
  const fs::path before = fs::current_path();
  fs::current_path(here);
  // The result is kept and judged after the working folder is back, because that folder belongs to
  // the whole process and later tests would inherit it.
  const std::vector<std::string> found = Find("c.txt");
  fs::current_path(before);
  EXPECT_TRUE(found.empty());
}

TEST_F(ResourceLookupTest, DataFoldersOnDisk) {
  WriteBytes(fs::path(appData_) / "disk.json", "{\"on\": \"disk\"}");
  tavrin_test::LogCapture log;
  EXPECT_EQ(Find("disk.json"), std::vector<std::string>{"{\"on\": \"disk\"}"});
  auto lines = Lines(log);
  EXPECT_EQ(Count(lines, "Try load: disk.json"), 1u);
  EXPECT_EQ(Count(lines, "Try load resource 'disk.json'..."), 1u);
  EXPECT_EQ(Count(lines, "Resource 'disk.json' found in: " + (fs::path(appData_) / "disk.json").string()), 1u);
  EXPECT_EQ(Count(lines, "File disk.json found on disk"), 1u);

  RclHolder holder;
  // 2 is the code for a file that no place holds.
  EXPECT_EQ(Lookup("nowhere.json", holder), 2);
  lines = Lines(log);
  EXPECT_EQ(Count(lines, "Resource 'nowhere.json' is not found"), 1u);
  EXPECT_EQ(Count(lines, "File nowhere.json not found."), 1u);
}

TEST_F(ResourceLookupTest, RequestsAndTheOutputHolder) {
  WriteBytes(fs::path(appData_) / "plain.txt", "plain");
  // Starts with a container in the holder, to show that even a refused request empties it.
  RclHolder holder;
  const std::string leftover = "left over";
  holder.add(FileContainer(leftover));

  tavrin_test::LogCapture log;
  TResultContainerList* output = nullptr;
  // Without a request text getFile leaves the output pointer alone, so it is still null
  // afterwards.
  EXPECT_EQ(res::getFile(nullptr, nullptr, &output, holder), 2);
  EXPECT_EQ(holder.list().Count, 0u);  // emptied in every case
  EXPECT_EQ(output, nullptr);
  EXPECT_EQ(log.count("Error: file name not defined!"), 1u);

  // A name that is a number counts as empty, just like a missing one. These two calls make up the
  // count of 2 below.
  EXPECT_EQ(res::getFile(nullptr, R"({"fileName": 5})", &output, holder), 2);
  EXPECT_EQ(res::getFile(nullptr, "{}", &output, holder), 2);
  // Once a request text is given, output points at the holder's own list even if nothing was
  // found. It is valid as long as the holder lives.
  EXPECT_EQ(output, &holder.list());
  EXPECT_EQ(log.count("Error: file name is empty!"), 2u);

  // A text that is not JSON is the name itself.
  EXPECT_EQ(res::getFile(nullptr, "plain.txt", &output, holder), 0);
  ASSERT_EQ(output, &holder.list());
  EXPECT_EQ(Contents(holder), std::vector<std::string>{"plain"});
  EXPECT_EQ(res::getFileNameParam(R"({"fileName": "a.json", "x": 1})"), "a.json");
  // Valid JSON that is not an object gives an empty name; only text that fails to parse is used as
  // the name.
  EXPECT_EQ(res::getFileNameParam("[1]"), "");
}

TEST_F(ResourceLookupTest, DataFileTextsComeFromTheArchives) {
  WriteBytes(data_ / "resource.dat", MakeZip(work_, {{"Table.json", R"({"k": "v"})"}}));
  std::string text;
  EXPECT_EQ(readConfigFileText(nullptr, "Table.json", text), 0);
  EXPECT_EQ(text, R"({"k": "v"})");
}

// A data file found nowhere is not looked for again while the places the
// look-up examines stay the same and empty; a file or an archive holding it
// put in any of them, or the registry, the database folder or the host's
// file-path function naming another place that holds it, is seen at once.
TEST_F(ResourceLookupTest, RememberedMissEndsWhenAPlaceHoldsTheFile) {
  // No folder joined as a relative path (the current folder may change
  // under other tests).
  const char16_t* key = u"Software\\Tavrin\\Orvessa (x64)";
  // The installation folder is named by the registry value Path, so a test can move it by writing
  // that value.
  const fs::path install = root_ / "install";
  OwnFolder(install);
  platform::registry::SetString(platform::registry::Hive::CurrentUser, key, u"Path", Utf8ToWStr(install.string()));
  const fs::path update = fs::path(appData_) / "updates" / "bin";
  const fs::path other = root_ / "other";
  OwnFolder(other);
  // A host's file-path function, naming an empty place until a case names a
  // file.
  static std::string answer;
  // The callback is a plain function pointer, so its lambda can capture nothing; the answer has to
  // reach it through a static.
  answer = (other / "nothing-here.json").string();
  const FilePathFunction before = GetFilePathFunction();
  // Gives the same answer whatever name is asked. While that is nothing-here.json, which is never
  // created, the function adds no hit to the other cases.
  SetFilePathFunction([](const char*, char* buffer) { std::snprintf(buffer, kFilePathBufferSize, "%s", answer.c_str()); });
  auto zipWith = [&](const std::string& n) { return MakeZip(work_, {{n, "found"}}); };
  // Each change makes the file findable through one place and returns the path to delete. An empty
  // undo means that deleting is enough; the others also put back a setting that the next case
  // needs unchanged.
  struct Case {
    const char* what;
    std::string name;
    // Makes the file findable; gives what to delete afterwards.
    std::function<fs::path(const std::string&)> change;
    std::function<void()> undo;
  } cases[] = {
      {"the file in the application-data folder", "a.json",
       [&](const std::string& n) { WriteBytes(appData_ / n, "found"); return appData_ / n; },
       {}},
      {"the file in a folder made for it", "sub/b.json",
       [&](const std::string& n) { WriteBytes(install / n, "found"); return install / "sub"; },
       {}},
      {"the file in the update folder", "c.json",
       [&](const std::string& n) { WriteBytes(update / n, "found"); return update / n; },
       {}},
      {"an archive in the data folder", "d.json",
       [&](const std::string& n) { WriteBytes(data_ / "resource.dat", zipWith(n)); return data_ / "resource.dat"; },
       {}},
      {"an archive in the update folder", "e.json",
       [&](const std::string& n) { WriteBytes(update / "db.dat", zipWith(n)); return update / "db.dat"; },
       {}},
      {"the registry naming another installation folder", "f.json",
       [&](const std::string& n) {
         WriteBytes(other / n, "found");
         platform::registry::SetString(platform::registry::Hive::CurrentUser, key, u"Path", Utf8ToWStr(other.string()));
         return other / n;
       },
       [&] {
         platform::registry::SetString(platform::registry::Hive::CurrentUser, key, u"Path", Utf8ToWStr(install.string()));
       }},
      {"the host's file-path function naming it", "h.json",
       [&](const std::string& n) {
         WriteBytes(other / n, "found");
         answer = (other / n).string();
         return other / n;
       },
       [&] { answer = (other / "nothing-here.json").string(); }},
      {"a database folder given", "g.json",
       [&](const std::string& n) {
         // A zip under the name db.dat will do, since the kind is told from the content.
         WriteBytes(other / "db.dat", zipWith(n));
         res::instance().setDatabaseFolder(Utf8ToWStr(other.string()));
         return other / "db.dat";
       },
       [&] { res::instance().setDatabaseFolder({}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A text that is not empty shows that a miss clears it.
    std::string text = "x";
    tavrin_test::LogCapture log;
    readConfigFileText(nullptr, c.name, text);
    EXPECT_EQ(text, "");
    // "Try load" marks a look-up that really goes through the places. It appears for the first
    // miss, and its absence after the second call shows that the miss was remembered.
    EXPECT_EQ(log.count("Try load: " + c.name), 1u);
    readConfigFileText(nullptr, c.name, text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(log.count("Try load: " + c.name), 0u) << "not remembered";
    // Nothing is told about the change, so the next read has to notice it by itself.
    const fs::path made = c.change(c.name);
    readConfigFileText(nullptr, c.name, text);
    EXPECT_EQ(text, "found");
    // Removes a file or a whole folder, as for the folder "sub", so that the next case again
    // starts with two misses.
    fs::remove_all(made);
    if (c.undo) c.undo();
    // An archive read in this case would otherwise stay in memory after its file is deleted.
    res::clearArchiveCache();
  }
  // The function is shared by the whole process, so the one found at the start is put back.
  SetFilePathFunction(before);
  // Not remembered when containers are handed in.
  const std::string zip = MakeZip(work_, {{"other.txt", "o"}});
  TResultContainer container = FileContainer(zip);
  TResultContainerList list{1, &container};
  tavrin_test::LogCapture log;
  std::string text;
  readConfigFileText(&list, "i.json", text);
  readConfigFileText(&list, "i.json", text);
  EXPECT_EQ(log.count("Try load: i.json"), 2u);
}

// Within a host's custom request a data file is looked up by a name below
// the data folders, or by an absolute name inside the folders the host
// allows (the application-data folder here); an absolute name elsewhere, one
// that leaves an allowed folder by ".." or a link, a relative ".." part
// (either separator) or a drive finds nothing, through the file look-up
// (getFile) and the data-file texts alike (which also ask the host's
// file-path function), though the file is there; the host's own look-ups
// still find each of them.
TEST_F(ResourceLookupTest, ACustomRequestLooksUpNoNameOutsideTheDataFolders) {
  const fs::path app(appData_);
  // The host's file-path function answers every name below a folder of its
  // own, reading a backslash as a separator.
  static fs::path hostFolder;
  hostFolder = root_ / "host" / "files";
  // The folder must exist: opening sub/../../climbed.json walks through "sub" before it climbs
  // out, and fails if it is not there.
  fs::create_directories(hostFolder / "sub");
  const FilePathFunction before = GetFilePathFunction();
  // Joins the name without any check of its own, so a climbing name does reach a real file here.
  // For sub\..\..\climbed.json the path ends at climbed.json beside the "files" folder.
  SetFilePathFunction([](const char* name, char* buffer) {
    std::string path = hostFolder.string() + "/" + name;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::snprintf(buffer, kFilePathBufferSize, "%s", path.c_str());
  });
  WriteBytes(app / "sub" / "inside.json", "inside");
  // One file lies just above the application-data folder and one just above the host's folder,
  // where a single ".." too many leads.
  for (const fs::path& climbed : {app.parent_path() / "climbed.json", hostFolder.parent_path() / "climbed.json"})
    WriteBytes(climbed, "climbed");
  WriteBytes(root_ / "outside" / "absolute.json", "absolute");
  // The link lies inside an allowed folder but leads out of it, so the name alone looks harmless
  // and only resolving it shows where it ends.
  fs::create_directory_symlink(root_ / "outside", app / "away");
  // A colon is an ordinary character in a file name on this platform, so the file can exist and a
  // miss within a request comes from the rule.
  WriteBytes(app / "C:drive.json", "drive");
  WriteBytes(hostFolder / "C:drive.json", "drive");
  struct Case {
    std::string name;
    std::string text;
    bool inRequest;        // found within a custom request
    bool byHost = true;    // found by the host's own look-up
  } cases[] = {
      {"sub/inside.json", "inside", true},
      {"../climbed.json", "climbed", false},
      {"sub/../../climbed.json", "climbed", false},
      {"sub\\..\\..\\climbed.json", "climbed", false},
      {(root_ / "outside" / "absolute.json").string(), "absolute", false},
      {(app / "sub" / "inside.json").string(), "inside", true},
      {(app / "sub" / ".." / ".." / "climbed.json").string(), "climbed", false},
      {(app / "away" / "absolute.json").string(), "absolute", false},
      {"C:drive.json", "drive", false},
      // Within a request the name judged (resolved: the missing folder and
      // its ".." cancel) is the name opened; the host's open of the name as
      // given passes through the missing folder and finds nothing.
      {(app / "gone" / ".." / "sub" / "inside.json").string(), "inside", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The request goes first. A miss under its rules must not be remembered for the host's own
    // look-up of the same name right after it.
    for (const bool request : {true, false}) {
      SCOPED_TRACE(request ? "within a custom request" : "the host's own look-up");
      // The optional lets one loop body run with and without a scope; the scope ends with the
      // iteration, before the host's turn.
      std::optional<common::threads::RequestScope> scope;
      if (request) scope.emplace();
      const bool found = request ? c.inRequest : c.byHost;
      std::string bytes = "x";
      EXPECT_EQ(res::findFileBytes(nullptr, c.name, bytes), found);  // through getFile
      EXPECT_EQ(bytes, found ? c.text : "");
      std::string text = "x";
      // The code is 0 for a miss too, so the text alone tells whether the file was found.
      EXPECT_EQ(readConfigFileText(nullptr, c.name, text), 0);
      EXPECT_EQ(text, found ? c.text : "");
    }
  }
  SetFilePathFunction(before);
}

// A folder set to a relative name is passed over by the look-up, so what the
// working folder holds under that name is never read; it is no place of the
// look-up either, and the miss is remembered as in any other folder.
TEST_F(ResourceLookupTest, ARelativeFolderHoldsNoPlaceOfTheLookup) {
  const char16_t* key = u"Software\\Tavrin\\Orvessa (x64)";
  const fs::path previous = fs::current_path();
  // With work_ as the working folder, a setting of "rel" that was joined as it stands would reach
  // work_/rel, where stray puts the file. Reading "stray" would show that this happened.
  struct Case {
    const char* what;
    const char16_t* setting;  // the product's setting made relative
    std::string name;
    std::function<void(const std::string&)> stray;  // what the working folder holds
  } cases[] = {
      {"a relative installation folder", u"Path", "r.json",
       [&](const std::string& n) { WriteBytes(work_ / "rel" / n, "stray"); }},
      {"a relative data folder with an archive", u"DataPath", "s.json",
       [&](const std::string& n) { WriteBytes(work_ / "rel" / "resource.dat", MakeZip(root_ / "pack", {{n, "stray"}})); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left; stray then creates the folder anew, which has to happen
    // before it becomes the working folder.
    fs::remove_all(work_);
    c.stray(c.name);
    // Asserted before the working folder changes, so a failure here leaves the process where it
    // was.
    ASSERT_EQ(platform::registry::SetString(platform::registry::Hive::CurrentUser, key, c.setting, u"rel"),
              platform::registry::ERROR_SUCCESS);
    fs::current_path(work_);
    tavrin_test::LogCapture log;
    std::string text = "x";
    readConfigFileText(nullptr, c.name, text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(log.count("Try load: " + c.name), 1u);
    readConfigFileText(nullptr, c.name, text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(log.count("Try load: " + c.name), 0u) << "not remembered";
    // Goes back before the next case deletes work_, so the working folder is never one that has
    // been removed.
    fs::current_path(previous);
    platform::registry::DeleteValue(platform::registry::Hive::CurrentUser, key, c.setting);
    res::clearArchiveCache();
  }
  // The loop deleted DataPath after its second case; this restores the fixture's own data folder.
  platform::registry::SetString(platform::registry::Hive::CurrentUser, key, u"DataPath", Utf8ToWStr(data_.string()));
}

TEST_F(ResourceLookupTest, FileBytesAreDescribedByPointerAndLength) {
  // The length is given because the text has a zero byte inside; built from the literal alone it
  // would end after "a".
  WriteBytes(fs::path(appData_) / "bytes.bin", std::string("a\0b", 3));
  std::string text = "stale";
  // A pointer of 1 and a length of 7 can come from no real answer, so leftovers would show.
  const char* data = reinterpret_cast<const char*>(1);
  size_t length = 7;
  EXPECT_EQ(requestFileFromResources(nullptr, "bytes.bin", &data, &length, text), 0);
  EXPECT_EQ(text, std::string("a\0b", 3));
  // The pointer leads into text itself, so it is good only until text is changed or destroyed.
  EXPECT_EQ(data, text.data());
  EXPECT_EQ(length, 3u);

  // A miss returns 0 as well. It is told by the null pointer and the zero length, and the old text
  // is cleared.
  EXPECT_EQ(getConfigFileWithUpdate(nullptr, "missing.bin", &data, &length, text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 0u);
  // Neither output is needed.
  EXPECT_EQ(getConfigFileWithUpdate(nullptr, "bytes.bin", nullptr, nullptr, text), 0);
  EXPECT_EQ(text.size(), 3u);
}

TEST_F(ResourceLookupTest, FirstArchiveSearchChecksTheDatabase) {
  // The fixture marks the check as done for the other tests, so it is switched back on here.
  res::instance().databaseChecked = false;
  res::instance().setDatabaseStatus("stale");
  Find("anything.txt");
  EXPECT_TRUE(res::instance().databaseChecked);
  // No db.dat was written, so the check replaces "stale" with this status. That the file looked
  // for does not exist makes no difference.
  EXPECT_EQ(res::instance().databaseStatus(), "db.dat is absent");
}

TEST_F(ResourceLookupTest, ArchiveCacheKeepsAnArchiveUntilEmptied) {
  const fs::path archive = data_ / "cached.zip";
  const std::u16string path = Utf8ToWStr(archive.string());
  WriteBytes(archive, MakeZip(work_, {{"v.txt", "first"}}));
  EXPECT_EQ(res::findInZipArchive(path, "v.txt"), "first");
  // Rewriting the file under the same path is not noticed: the archive read first keeps answering
  // until the cache is emptied.
  WriteBytes(archive, MakeZip(work_, {{"v.txt", "second"}}));
  EXPECT_EQ(res::findInZipArchive(path, "v.txt"), "first");
  res::clearArchiveCache();
  EXPECT_EQ(res::findInZipArchive(path, "v.txt"), "second");
  EXPECT_EQ(res::findInZipArchive(path, "V.TXT"), "");
  // A missing archive gives the same empty text as a missing entry, so the caller cannot tell the
  // two apart.
  EXPECT_EQ(res::findInZipArchive(Utf8ToWStr((data_ / "missing.zip").string()), "v.txt"), "");
}

TEST_F(ResourceLookupTest, CachedBytesStayValidWhileAnotherThreadEmptiesTheCache) {
  std::string big;
  // Numbered lines up to at least 256 KiB: long enough for a read to overlap with the clearing,
  // and varied enough for misplaced bytes to show.
  for (int i = 0; big.size() < 256 * 1024; ++i) big += "line " + std::to_string(i) + "\n";
  const fs::path archive = data_ / "shared.zip";
  WriteBytes(archive, MakeZip(work_, {{"big.txt", big}, {"small.txt", "small"}}));
  const std::u16string path = Utf8ToWStr(archive.string());

  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  // Empties the cache without pause, so archives are dropped while readers are still copying from
  // them.
  std::thread clearer([&] {
    while (!stop) res::clearArchiveCache();
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&, t] {
      for (int i = 0; i < 60; ++i) {
        // Neighbouring readers ask for different entries at the same step and swap at the next:
        // with i = 0, readers 0 and 2 take the big one and 1 and 3 the small one.
        const bool large = (i + t) % 2 == 0;
        const std::string bytes = res::findInZipArchive(path, large ? "big.txt" : "small.txt");
        // Mismatches are added up in an atomic and judged once at the end, over 4 x 60 = 240
        // reads.
        if (bytes != (large ? big : std::string("small"))) ++wrong;
      }
    });
  // The readers are joined before stop is set, so the clearing goes on through their last read.
  // Both joins are needed, as destroying a thread that is still joinable ends the process.
  for (auto& r : readers) r.join();
  stop = true;
  clearer.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
