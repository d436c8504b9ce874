// Document type recognition: the database framing, the module's commands,
// the rectangle search's geometry on generated pages, the network's input,
// and the steps of the recognition of a page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/ScratchFolder.h"
#include "common/files/FilePathCallback.h"
#include "common/threads/RequestScope.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/helpers/page_inputs.h"
#include "doctype/recognition/ImageDistortion.h"
#include "doctype/recognition/RecPassExternal.h"
#include "face/DnnInitializer.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/records/candidate_records.h"
#include "results/records/document_position_records.h"
#include "results/records/visual_field_records.h"

using namespace recpass;

namespace {

// Held at file scope because the path callback is a plain function that gets nothing but a name
// and an answer buffer. The fixture's SetUp must fill it before the module asks for a file.
std::string g_folder;

// The module's question "where is this data file" is answered with a path below the test's own
// folder. Whether the file exists is not looked at, so a missing file is met by the module itself.
void answerFromFolder(const char* name, char* answer) {
  const std::string path = g_folder + "/" + name;
  // std::string::copy writes no terminator, so one byte is kept back and the next statement puts
  // the zero at the shorter of the path's length and the last buffer position. A path that is too
  // long is cut, not refused.
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

// Each value takes four bytes through appendInt. The offsets the tests work with depend on that,
// such as byte 16 for the section count and 8 for the size of a record's header.
std::vector<uint8_t> ints(std::initializer_list<int32_t> values) {
  std::vector<uint8_t> out;
  for (int32_t v : values) appendInt(out, v);
  return out;
}

// A list is stored as its count followed by its texts, so an empty list is still written, as a
// count of 0. Sections that hold two lists in a row rely on this to be told apart.
std::vector<uint8_t> texts(const std::vector<std::string>& list) {
  std::vector<uint8_t> out;
  appendInt(out, static_cast<int32_t>(list.size()));
  for (const auto& t : list) appendText(out, t);
  return out;
}

// The first argument is taken by value and returned, so "bytes = cat(bytes, next)" works and a
// record passed in twice stays as it was.
std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using Sections = std::vector<std::pair<int32_t, std::vector<uint8_t>>>;

// One database record: docId, length, 706, reserved, sections.
std::vector<uint8_t> record(int32_t docId, const Sections& sections, int32_t marker = 706) {
  // Even a record without sections has a payload of 12 bytes: marker, reserved 0 and section
  // count. The marker is a parameter so that a test can write a record with another value, such as
  // 705, and see it skipped.
  std::vector<uint8_t> payload = ints({marker, 0, static_cast<int32_t>(sections.size())});
  for (const auto& [kind, bytes] : sections) {
    payload = cat(payload, ints({kind, static_cast<int32_t>(bytes.size())}));
    payload = cat(payload, bytes);
  }
  // The length counts the payload alone, not the 8 bytes of docId and length before it. A reader
  // therefore steps 8 + length bytes to the next record, as the last database test also does.
  return cat(ints({docId, static_cast<int32_t>(payload.size())}), payload);
}

// A main document of a country with a document code and a format.
std::vector<uint8_t> document(int32_t docId, const std::string& country, const std::string& code, int32_t format = 2,
                              bool child = false) {
  // The country section is two text lists, countries then codes, and the format as its last four
  // bytes. The children section is a single 1 or 0, where 1 makes the type a child document that
  // does not count as a main one.
  return record(docId, {{kMainChildren, ints({child ? 1 : 0})},
                        {kCountryCode, cat(cat(texts({country}), texts({code})), ints({format}))}});
}

// A page handed over as hosts do (rows bottom-up).
struct Page {
  // The container stores the address of the member raw, so a Page must stay where it was built: a
  // copied or moved one would leave the holder pointing at the old object. Tests that need several
  // pages keep them in separate variables or behind unique_ptr.
  explicit Page(const cv::Mat& picture, int32_t ppm = 11811, uint32_t light = 6, uint32_t pageIndex = 0) {
    cv::Mat view;
    // Flipping around the horizontal axis puts the last row first. Anything compared with the
    // stored image later, templates included, has to be flipped the same way.
    cv::flip(picture, view, 0);
    raw = rawImageFromMat(view, ppm, ppm);
    TResultContainer c{};
    c.result_type = 1;
    c.light = light;
    c.buf_length = sizeof raw;
    c.buffer = reinterpret_cast<uint8_t*>(&raw);
    c.page_idx = pageIndex;
    holder.add(c);
  }
  // Frees whatever blocks raw refers to at that moment. A recognition that cuts the page changes
  // raw, so the blocks freed here need not be those made in the constructor.
  ~Page() { FreeRawImageBlocks(raw); }
  TRawImageContainer raw{};
  common::container::RclHolder holder;
};

// A first MRZ result with the state and code fields, and a date of expiry
// written "YYMMDD" when one is given.
struct Mrz {
  // The texts are copied into members because the fields store bare pointers to their characters.
  // With the arguments' own buffers the pointers would dangle as soon as a temporary string at the
  // call ended.
  Mrz(const std::string& stateText, const std::string& codeText, const std::string& expiryText = "")
      : state(stateText), code(codeText), expiry(expiryText) {
    // Zeroing first means that a field left unused, and each member not set below, reads as 0 or
    // null.
    std::memset(fields, 0, sizeof fields);
    fields[0].wFieldType = 1;
    fields[0].Buf_Text = state.data();
    fields[0].Buf_Length = static_cast<int32_t>(state.size());
    fields[1].wFieldType = 0;
    fields[1].Buf_Text = code.data();
    fields[1].Buf_Length = static_cast<int32_t>(code.size());
    info.nFields = 2;
    // Without an expiry text the third field is left out of the count, so the result holds two
    // fields while the array still has room for three.
    if (!expiry.empty()) {
      fields[2].wFieldType = 3;
      fields[2].Buf_Text = expiry.data();
      fields[2].Buf_Length = static_cast<int32_t>(expiry.size());
      // The mask tells how the date's digits are laid out, here year, month and day of two digits
      // each. "250315" is read through it as 15 March 2025.
      fields[2].FieldMask = expiryMask.data();
      info.nFields = 3;
    }
    info.pArrayFields = fields;
    info.nCapacity = 3;
    TResultContainer c{};
    c.result_type = 3;
    c.buf_length = sizeof info;
    c.buffer = reinterpret_cast<uint8_t*>(&info);
    holder.add(c);
  }
  // The field array is a member of this object and not a block of its own, so info lets go of it
  // before the members are destroyed.
  ~Mrz() { info.pArrayFields = nullptr; }
  std::string state, code, expiry;
  std::string expiryMask = "{YEAR_DD}{MONTH_DD}{DAY}";
  TDocVisualExtendedField fields[3];
  TDocVisualExtendedInfo info{};
  common::container::RclHolder holder;
};

// The same size and seed give the same picture, so two calls can stand for one page and another
// seed for a page that does not match. The tests count on both.
cv::Mat texture(cv::Size size, int seed) {
  cv::Mat noise(size, CV_8UC1);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 255);
  // Blurring ties neighbouring pixels together, which gives a template a peak some pixels wide
  // instead of a single point. It also flattens the contrast, so the normalisation after it
  // stretches the values back to 0..255.
  cv::GaussianBlur(noise, noise, cv::Size(7, 7), 2.0);
  cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
  return noise;
}

// gtest builds a new fixture for each test, so every test starts with its own module. What is
// shared between tests is the path callback, which SetUp installs and TearDown removes.
class RecPassModuleTest : public tavrin_test::ScratchFolder {
 protected:
  // The base class makes root_, so it has to run first; the folder must exist before a file is
  // written into it. A RecPass.ini is written for every test because command 205 answers 2 without
  // one.
  void SetUp() override {
    ScratchFolder::SetUp();
    g_folder = (root_ / "data").string();
    std::filesystem::create_directories(g_folder);
    SetFilePathFunction(&answerFromFolder);
    write("RecPass.ini", R"({"Main": {"relatedRectThreshold": 7}})");
  }
  void TearDown() override {
    // The callback is cleared before the base class tears its folder down, so no later lookup is
    // answered with a path into it.
    SetFilePathFunction(nullptr);
    ScratchFolder::TearDown();
  }
  void write(const std::string& name, const std::string& text) {
    // The stream is a temporary that closes at the end of the statement, so the whole file is on
    // disk before the next command reads it. An existing file of that name is replaced.
    std::ofstream(g_folder + "/" + name, std::ios::binary) << text;
  }
  // The records follow each other with no file header, count or padding between them. A loader
  // finds the next one by the length in each record alone.
  void writeDatabase(const std::vector<std::vector<uint8_t>>& records) {
    std::string bytes;
    for (const auto& r : records) bytes.append(r.begin(), r.end());
    write("RecPass.dat", bytes);
  }
  int command(int code, const TResultContainerList* in = nullptr, const char* json = nullptr) {
    // The pointer is reset before each call, so a command that gives no output leaves null here
    // and not the list of the command before.
    out = nullptr;
    return module.process(code, in, json, &out, nullptr);
  }
  std::vector<TOneCandidate> candidates() const {
    std::vector<TOneCandidate> list;
    for (uint32_t i = 0; out && i < out->Count; ++i)
      if (out->List[i].result_type == 8) {
        const auto* l = reinterpret_cast<const TCandidatesList*>(out->List[i].buffer);
        // Copies the candidates out, so the list stays usable after the next command. If several
        // containers of type 8 came back, the last would win; with none the result is empty.
        list.assign(l->Candidates, l->Candidates + l->Count);
      }
    return list;
  }
  // Returns the container of type 9 with number n, counted from 0, or null when there are fewer.
  // The decrement sits behind the type check, so other containers do not count: with n = 1 the
  // first match lowers n to 0 and the second is returned.
  const TOneCandidate* chosen(size_t n = 0) const {
    for (uint32_t i = 0; out && i < out->Count; ++i)
      if (out->List[i].result_type == 9 && n-- == 0) return reinterpret_cast<const TOneCandidate*>(out->List[i].buffer);
    return nullptr;
  }
  RecPassExternal module;
  TResultContainerList* out = nullptr;
};

}  // namespace

// Each case puts a damaged or foreign record beside a good one and names the main documents that
// must remain. This shows that a bad record does not take its neighbours with it.
TEST_F(RecPassModuleTest, DatabaseFraming) {
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> records;
    std::vector<int32_t> mains;
  };
  // A length of 3 cannot hold the 12 bytes of marker, reserved value and section count. The loader
  // has to step 8 + 3 = 11 bytes on and find document 3 there.
  std::vector<uint8_t> shortRecord = cat(ints({5, 3}), {1, 2, 3});
  std::vector<uint8_t> lyingSections = document(8, "UTO", "P");
  // Byte 16 is the low byte of the section count: docId fills bytes 0 to 3, the length 4 to 7, the
  // marker 8 to 11 and the reserved value 12 to 15.
  lyingSections[16] = 9;  // nine sections announced, two present
  std::vector<uint8_t> truncated = document(9, "UTO", "P");
  // The length field still announces the full payload, so the record claims six bytes more than
  // there are. The cut takes the four bytes of the format and reaches into the code list before
  // it.
  truncated.resize(truncated.size() - 6);
  const Case cases[] = {
      {"records without the marker load nothing", {document(1, "UTO", "P"), record(2, {}, 705)}, {1}},
      {"a record of three bytes is stepped over", {shortRecord, document(3, "UTO", "P")}, {3}},
      {"a section count past the record drops it whole", {lyingSections, document(4, "UTO", "P")}, {4}},
      {"a truncated last record loads nothing of it", {document(4, "UTO", "P"), truncated}, {4}},
      {"only marker-less records", {record(6, {{0, ints({0})}}, 1)}, {}},
  };
  for (const Case& c : cases) {
    // A new object for each case, so documents loaded by one case cannot appear in the next.
    RecPass pass;
    std::vector<uint8_t> bytes;
    for (const auto& r : c.records) bytes = cat(bytes, r);
    pass.loadDatabase(bytes.data(), bytes.size());
    EXPECT_EQ(pass.mainFilter.storage().mainDocuments, c.mains) << c.what;
  }
  // The last of two sections of one kind wins; a kind without a filter is ignored.
  RecPass pass;
  // Kind 5 stands between the two country sections, so the test also shows that the loader steps
  // over an unknown section by its size and goes on to those after it.
  const auto bytes = record(7, {{kCountryCode, cat(cat(texts({"AAA"}), texts({})), ints({1}))},
                                {5, ints({1, 2, 3})},
                                {kCountryCode, cat(cat(texts({"UTO"}), texts({})), ints({2}))},
                                {kMainChildren, ints({0})}});
  pass.loadDatabase(bytes.data(), bytes.size());
  EXPECT_EQ(pass.textClassFilter.storage().getCountryCodes(7), (std::vector<std::string>{"UTO"}));
  // Format 2 comes from the second country section. With the country list checked above, this
  // shows that the whole first section is replaced and not merged: "AAA" and format 1 are gone.
  EXPECT_EQ(pass.textClassFilter.storage().getDocIdType(7), 2);
}

// Follows one module through loading, release and loading again, then through the settings file.
// The order matters, since each step is checked against the state left by the one before.
TEST_F(RecPassModuleTest, InitialisationAndItsFiles) {
  writeDatabase({document(30, "UTO", "P"), document(10, "UTO", "I")});
  ASSERT_EQ(command(205), 0);
  EXPECT_EQ(module.mainFilter.storage().mainDocuments, (std::vector<int32_t>{10, 30}));  // sorted
  // The file now holds document 50 alone, yet the next 205 must still show 10 and 30. Only after
  // 206 has emptied the module does 205 read the new file.
  writeDatabase({document(50, "UTO", "P")});
  ASSERT_EQ(command(205), 0);  // not read again
  EXPECT_EQ(module.mainFilter.storage().mainDocuments, (std::vector<int32_t>{10, 30}));
  ASSERT_EQ(command(206), 0);
  EXPECT_TRUE(module.mainFilter.storage().mainDocuments.empty());
  EXPECT_FALSE(module.network.ready);
  ASSERT_EQ(command(205), 0);  // the database is back, the network stays unavailable
  EXPECT_EQ(module.mainFilter.storage().mainDocuments, (std::vector<int32_t>{50}));
  EXPECT_FALSE(module.network.ready);

  write("RecPass.ini", "{ not json");
  // Command 2511 reads the settings again without touching the database. Text that does not parse
  // answers 2, and so does a missing file, here asked for through 205.
  EXPECT_EQ(command(2511), 2);
  std::filesystem::remove(g_folder + "/RecPass.ini");
  EXPECT_EQ(command(205), 2);
  write("RecPass.ini", R"({"Main": {"probCheckRotateMainDoc": 95, "blurImageTest": 5}, "MainTeachMode": {"stX": 3}})");
  EXPECT_EQ(command(2511), 0);
  EXPECT_EQ(module.probCheckRotateMainDoc, 95);
  // A key that is absent keeps its own value, 90 here, although its neighbour in the same group
  // was set to 95. The same holds for stX and stY below.
  EXPECT_EQ(module.probCheckRotateChildDoc, 90);
  EXPECT_EQ(blurImageTestSetting().load(), 5);
  EXPECT_EQ(module.rectFilter.stX, 3);
  EXPECT_EQ(module.rectFilter.stY, 10);
  EXPECT_EQ(module.rectFilter.relatedRectThreshold, 7);
  write("RecPass.ini", "{}");
  EXPECT_EQ(command(2511), 0);
  // This setting is reached through a free function and not through the module. Reading a file
  // without the key must bring it back from 5 to 0, or the value of an earlier file would live on.
  EXPECT_EQ(blurImageTestSetting().load(), 0);
}

// No RecPass.dat is written in this test, and 205 still answers 0. The commands are then tried on
// an initialised module with an empty database.
TEST_F(RecPassModuleTest, CommandsWithoutRecognition) {
  ASSERT_EQ(command(205), 0);
  struct Case {
    const char* what;
    int code;
    const char* json;
    int expected;
  };
  const Case cases[] = {
      {"2503 is not handled", 2503, nullptr, 1},
      {"12210 is not handled", 12210, nullptr, 1},
      {"2514 is not handled", 2514, nullptr, 1},
      {"2502 without bytes", 2502, nullptr, 2},
      {"2506 without bytes", 2506, nullptr, 2},
      {"options with an empty mask", 2508, R"({"docId": 5, "filterMask": ""})", 0},
      {"options that do not parse", 2508, "{", 0},
      {"options turning rotation off", 2508, R"({"rotate180": false})", 0},
      {"new document", 12205, nullptr, 0},
      {"new page", 12209, nullptr, 0},
  };
  // All cases run on the same module, one after the other. The checks after the loop therefore see
  // the sum of their effects, not a fresh state.
  for (const Case& c : cases) EXPECT_EQ(command(c.code, nullptr, c.json), c.expected) << c.what;
  // An empty filterMask for document 5 must leave no entry. The same request with a real mask, two
  // lines below, adds one.
  EXPECT_TRUE(module.maskFilter.masks().texts.empty());
  // The option was switched off before "new document" and "new page" ran, so this also shows that
  // neither of those two commands switches it back on.
  EXPECT_FALSE(module.rotate180);
  EXPECT_EQ(command(2508, nullptr, R"({"docId": 5, "filterMask": "MRZ:0:P<"})"), 0);
  EXPECT_EQ(module.maskFilter.masks().texts.count(5), 1u);

  // Here the database arrives as bytes in a container of type 64 instead of as a file. The vector
  // must outlive the command because the container holds just a pointer to it.
  std::vector<uint8_t> bytes = cat(document(1, "UTO", "P"), document(2, "UTO", "I"));
  TResultContainer c{};
  c.result_type = 64;
  c.buf_length = static_cast<uint32_t>(bytes.size());
  c.buffer = bytes.data();
  common::container::RclHolder in;
  in.add(c);
  EXPECT_EQ(command(2502, &in.list()), 0);
  EXPECT_EQ(module.mainFilter.storage().mainDocuments, (std::vector<int32_t>{1, 2}));
}

// The command answers 0 when some main document fits the MRZ's state and code, and 2 when none
// does. Document 5 has the pair UTO and V but is a child, so that pair still answers 2.
TEST_F(RecPassModuleTest, MrzCheckNarrowsByStateAndCode) {
  writeDatabase({document(1, "UTO", "P"), document(2, "UTO", "I"), document(3, "===", "V"),
                 document(4, "!!!", "AC"), document(5, "UTO", "V", 2, true)});
  ASSERT_EQ(command(205), 0);
  struct Case {
    const char* state;
    const char* code;
    int expected;
  };
  const Case cases[] = {
      {"UTO", "P", 0}, {"UTO", "I", 0}, {"UTO", "V", 2},  // 5 is a child document only
      {"XXX", "P", 2}, {"", "V", 0},    {"", "P", 2},     // an empty state with a code asks for "==="
      {"", "", 2},  // "!!!" with no code: document 4 has one
  };
  for (const Case& c : cases) {
    // The MRZ is built anew for each pair and lives until the end of the pass, longer than the
    // command that reads its pointers.
    Mrz mrz(c.state, c.code);
    EXPECT_EQ(command(2510, &mrz.holder.list()), c.expected) << c.state << "/" << c.code;
  }
  EXPECT_EQ(command(2510, nullptr), 2);  // no MRZ at all: "!!!" and no code
}

// The request of a page: the MRZ date of expiry as a day number, every
// two-digit year of this century; the ID lists of the request.
TEST(RecognitionRequestOfAPage, MrzExpiryAndIdLists) {
  struct Case {
    const char* expiry;
    // The expected day number comes from the same calendar function the results are compared by,
    // with the year written out in full: "750101" must give 2075 and not 1975. A date with letters
    // in it gives 0.
    int32_t day;
  } cases[] = {
      {"250315", rclhelp::calendarDayNumber(15, 3, 2025)},
      {"750101", rclhelp::calendarDayNumber(1, 1, 2075)},
      {"991231", rclhelp::calendarDayNumber(31, 12, 2099)},
      {"75AB01", 0},
  };
  for (const Case& c : cases) {
    Mrz mrz("UTO", "P", c.expiry);
    // The request JSON is an empty value here, so the date can come from the MRZ alone. In the
    // second loop it is the other way round, with null for the containers.
    EXPECT_EQ(buildRecognitionRequest(&mrz.holder.list(), Json::Value()).dateOfExpCurr, c.day) << c.expiry;
  }
  // One ID list may come as a text with commas or as an array. In an array 2.7 loses its fraction
  // and becomes 2, true becomes 1 and false 0; an object gives an empty list. The order of the
  // input is kept, 8 before 3.
  struct List {
    const char* json;
    std::vector<int32_t> ids;
  } lists[] = {
      {R"("8,3")", {8, 3}},
      {"[8, 2.7, true, false]", {8, 2, 1, 0}},
      {R"({"a": 1})", {}},
  };
  for (const List& l : lists) {
    Json::Value request;
    std::istringstream(std::string(R"({"processParam": {"documentGroupFilter": )") + l.json + "}}") >> request;
    EXPECT_EQ(buildRecognitionRequest(nullptr, request).documentGroupFilter, l.ids) << l.json;
  }
}

// The choice is tested without a page, from a map of scores by ID. The map is ordered by ID, so
// the expected lists also show the sorting from the highest score down.
TEST_F(RecPassModuleTest, ChoosingCandidates) {
  struct Case {
    const char* what;
    std::map<int32_t, float> map;
    bool requested;
    // In the case of six scores the order is 0.99, 0.95, 0.9, 0.8 and 0.75, which gives 6, 3, 1,
    // 2, 5. Document 4 with 0.7 passes the threshold but finds no slot left.
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {"0.6 is not enough", {{1, 0.6f}, {2, 0.61f}}, false, {2}},
      {"with a requested document even 0.01", {{1, 0.01f}, {2, 0.61f}}, true, {2, 1}},
      {"at most five", {{1, 0.9f}, {2, 0.8f}, {3, 0.95f}, {4, 0.7f}, {5, 0.75f}, {6, 0.99f}}, false, {6, 3, 1, 2, 5}},
      {"none", {}, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> ids;
    for (const CandidateRecord& r : chooseCandidates(c.map, c.requested, 0, 5)) ids.push_back(r.id);
    EXPECT_EQ(ids, c.expected) << c.what;
  }
}

// Runs the same page with 19 and with 20 documents, one below and one at the number from which the
// network step takes part.
TEST_F(RecPassModuleTest, NetworkStepRunsFromTwentyCandidates) {
  for (const size_t count : {19u, 20u}) {
    RecPassExternal m;
    std::vector<uint8_t> bytes;
    // All documents have the same country and code texts and no rectangles, so no earlier step
    // removes one and the count reaches the network step unchanged.
    for (size_t i = 1; i <= count; ++i) bytes = cat(bytes, document(static_cast<int32_t>(i), "!!!", "!!"));
    m.loadDatabase(bytes.data(), bytes.size());
    int runs = 0;
    // The override stands in for the real network, so no network file is needed. It counts its
    // runs and answers 0 for success with fixed probabilities, one each for an ID the database
    // lacks and one that is too small.
    m.networkOverride = [&](const cv::Mat&, std::vector<std::pair<int32_t, float>>& o) {
      ++runs;
      o = {{7, 0.9f}, {3, 0.05f}, {99, 0.04f}, {12, 0.00005f}};
      return 0;
    };
    Page page(texture({400, 280}, 1));
    TResultContainerList* o = nullptr;
    // addUnknownByDnn is off because networkKnownIds is empty here. With it on, documents the
    // network does not know would be added to the two the step is expected to pick.
    ASSERT_EQ(m.process(2504, &page.holder.list(), R"({"recpassParam": {"addUnknownByDnn": false}})", &o, nullptr),
              0);
    std::vector<int32_t> ids;
    for (uint32_t i = 0; i < o->Count; ++i)
      if (o->List[i].result_type == 8) {
        const auto* l = reinterpret_cast<const TCandidatesList*>(o->List[i].buffer);
        for (uint32_t k = 0; k < l->Count; ++k) ids.push_back(l->Candidates[k].ID);
      }
    if (count == 19) {
      EXPECT_EQ(runs, 0);
      // With 19 documents the network must not run at all, so the result comes from the other
      // steps: 19 pass, and the candidate list is cut to five.
      EXPECT_EQ(ids.size(), 5u);  // every document passes without rectangles; five slots
    } else {
      EXPECT_EQ(runs, 1);  // the upright page scores 100, above the threshold: no turned mode
      EXPECT_EQ(m.candidateLists[kDnn], (std::vector<int32_t>{7, 3}));  // 12 is below 1e-4, 99 unknown
    }
  }
}

// A page with an ultraviolet image alone is not shown to the network, but
// the step still keeps the documents the network does not know and those
// the request accepts whatever the network says.
TEST_F(RecPassModuleTest, NetworkStepWithoutAWhiteOrInfraredImage) {
  struct Case {
    const char* what;
    // When set, documents outside networkKnownIds are kept. The test makes 1 to 18 known, so 19
    // and 20 are the ones added.
    bool addUnknown;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {"the request's accepted documents", false, {4, 9}},
      {"unknown to the network, then the accepted ones", true, {19, 20, 4, 9}},
  };
  for (const Case& c : cases) {
    RecPass pass;
    std::vector<uint8_t> bytes;
    for (int32_t i = 1; i <= 20; ++i) bytes = cat(bytes, document(i, "!!!", "!!"));
    pass.loadDatabase(bytes.data(), bytes.size());
    int runs = 0;
    // The override would offer document 7 if it were asked. Since 7 is in neither expected list,
    // both the counter and the result would show a run that must not happen.
    pass.networkOverride = [&](const cv::Mat&, std::vector<std::pair<int32_t, float>>& o) {
      ++runs;
      o = {{7, 0.9f}};
      return 0;
    };
    for (int32_t i = 1; i <= 18; ++i) pass.networkKnownIds.insert(i);
    // The light value 128 marks the page's single image as ultraviolet, so there is no image for
    // the network to look at.
    Page page(texture({400, 280}, 5), 11811, 128);
    RecognitionRequest request;
    request.addUnknownByDnn = c.addUnknown;
    request.docIdListDnnTrue = {4, 9};
    std::vector<CandidateRecord> found;
    EXPECT_EQ(pass.recognize(&page.holder.list(), request, 0, found), 0) << c.what;
    EXPECT_EQ(runs, 0) << c.what;
    // Order is part of this check: unknown documents first, then those the request accepts. The
    // final candidates are sorted before they are compared, because their order is not under test.
    EXPECT_EQ(pass.candidateLists[kDnn], c.expected) << c.what;
    std::vector<int32_t> ids;
    for (const CandidateRecord& r : found) ids.push_back(r.id);
    std::sort(ids.begin(), ids.end());
    std::vector<int32_t> sorted = c.expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(ids, sorted) << c.what;
  }
}

// The page is tried upright and then turned by half a turn, and the loop ends early when a score
// lies above probCheckRotateMainDoc. The single document has no rectangles, so it scores 100 in
// both modes.
TEST_F(RecPassModuleTest, RotationModesAndTheirStop) {
  struct Case {
    const char* what;
    const char* ini;
    const char* options;
    // A threshold of 80 is passed by 100, so the turned search is not run and the answer is 0. A
    // threshold of 100 is not passed, so the second mode runs, reaches the same score and replaces
    // the first.
    uint16_t rotated;
  };
  const Case cases[] = {
      {"an upright score above the threshold stops the loop", R"({"Main": {"probCheckRotateMainDoc": 80}})",
       R"({"rotate180": true})", 0},
      {"equal scores in both modes: the turned page wins", R"({"Main": {"probCheckRotateMainDoc": 100}})",
       R"({"rotate180": true})", 1},
      {"rotation off", R"({"Main": {"probCheckRotateMainDoc": 100}})", R"({"rotate180": false})", 0},
  };
  for (const Case& c : cases) {
    write("RecPass.ini", c.ini);
    writeDatabase({document(1, "!!!", "!!")});
    // Each case needs a module of its own: the settings are read by its 205, and the rotate180
    // option set by 2508 would otherwise carry over to the next case.
    RecPassExternal m;
    TResultContainerList* o = nullptr;
    ASSERT_EQ(m.process(205, nullptr, nullptr, &o, nullptr), 0);
    m.process(2508, nullptr, c.options, &o, nullptr);
    Page page(texture({400, 280}, 2));
    ASSERT_EQ(m.process(2504, &page.holder.list(), "{}", &o, nullptr), 0) << c.what;
    const TOneCandidate* best = nullptr;
    for (uint32_t i = 0; i < o->Count; ++i)
      if (o->List[i].result_type == 9) best = reinterpret_cast<const TOneCandidate*>(o->List[i].buffer);
    // An ASSERT and not an EXPECT, because the two lines after it read through the pointer.
    ASSERT_NE(best, nullptr) << c.what;
    EXPECT_EQ(best->ID, 1);
    EXPECT_EQ(best->Rotated180, c.rotated) << c.what;
  }
}

TEST_F(RecPassModuleTest, StepsNarrowTheList) {
  // Documents 1, 2, 4 and 5 share UTO and P and differ in one property each: 2 has format 0, 4 a
  // text mask and 5 a group list with the single entry 8. So each request can be answered by
  // removing along one property.
  writeDatabase({document(1, "UTO", "P"), document(2, "UTO", "P", 0), document(3, "ATL", "P"),
                 record(4, {{kMainChildren, ints({0})},
                            {kCountryCode, cat(cat(texts({"UTO"}), texts({"P"})), ints({2}))},
                            {kFilterMask, texts({"MRZ:0:PX"})}}),
                 record(5, {{kMainChildren, ints({0})},
                            {kCountryCode, cat(cat(texts({"UTO"}), texts({"P"})), ints({2}))},
                            {kDocumentGroup, ints({1, 8})}})});
  ASSERT_EQ(command(205), 0);
  struct Case {
    const char* what;
    const char* json;
    std::vector<int32_t> expected;
  };
  // Document 4 stays in these results although its mask asks for PX, as the requests carry no MRZ
  // text. documentIdList must be an array: the text "2" removes nothing, while [2] leaves document
  // 2 alone.
  const Case cases[] = {
      {"country and code", R"({"recpassParam": {"codeCountry": "UTO", "codeDoc": "P"}})", {1, 2, 4, 5}},
      {"a format", R"({"recpassParam": {"codeCountry": "UTO", "codeDoc": "P", "docFormat": 0}})", {2}},
      {"another code", R"({"recpassParam": {"codeCountry": "ATL", "codeDoc": "I"}})", {}},
      {"a group", R"({"processParam": {"documentGroupFilter": "8"}, "recpassParam": {"codeCountry": "UTO", "codeDoc": "P"}})",
       {5}},
      {"no country matches", R"({"recpassParam": {"codeCountry": "ZZZ"}})", {}},
      {"expected documents are a list, not a text",
       R"({"processParam": {"documentIdList": "2"}, "recpassParam": {"codeCountry": "UTO", "codeDoc": "P"}})",
       {1, 2, 4, 5}},
      {"an expected document",
       R"({"processParam": {"documentIdList": [2]}, "recpassParam": {"codeCountry": "UTO", "codeDoc": "P"}})", {2}},
  };
  for (const Case& c : cases) {
    Page page(texture({400, 280}, 3));
    const int code = command(2504, &page.holder.list(), c.json);
    std::vector<int32_t> ids;
    for (const TOneCandidate& k : candidates()) ids.push_back(k.ID);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.expected) << c.what;
    // A request that ends with no candidate answers 15 and not 0, so a host can tell it from a
    // successful recognition.
    EXPECT_EQ(code, c.expected.empty() ? 15 : 0) << c.what;
  }
  // A mask step that removes every candidate keeps the smallest previous one.
  RecPass pass;
  // The two masks want PX and PY at the start of the MRZ, but the text used below starts with
  // "P<". Neither document fits, so the step would leave an empty list; the smaller ID, 4, is what
  // it keeps.
  std::vector<uint8_t> bytes = cat(record(4, {{kMainChildren, ints({0})}, {kFilterMask, texts({"MRZ:0:PX"})}}),
                                   record(6, {{kMainChildren, ints({0})}, {kFilterMask, texts({"MRZ:0:PY"})}}));
  pass.loadDatabase(bytes.data(), bytes.size());
  pass.countryIdFilter.load(4, texts({}));
  RecognitionRequest request;
  request.mrzText = "P<UTO12345";
  request.codeDoc = "";
  Page page(texture({400, 280}, 4));
  std::vector<CandidateRecord> found;
  // These two records were written without a country section, so their text classes are put into
  // the filter directly. This has to happen before recognize, which narrows by them.
  pass.textClassFilter.load(4, cat(cat(texts({"==="}), texts({"!!"})), ints({2})));
  pass.textClassFilter.load(6, cat(cat(texts({"==="}), texts({"!!"})), ints({2})));
  pass.recognize(&page.holder.list(), request, 0, found);
  EXPECT_EQ(pass.candidateLists[kFilterMask], (std::vector<int32_t>{4}));
}

namespace {

// The shipped document-type network in the two archive layouts: as shipped
// ("RecPass/info.json", one folder per network) and repacked with a
// top-level "info.json" that lists the network in its group.
void writeNetworkArchives(const std::string& folder) {
  // A helper that uses ASSERT must return void, and a failed ASSERT leaves the helper but not the
  // test that called it. The caller then goes on and fails at its own checks.
  std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/RecPass.dnn", std::ios::binary);
  const std::string shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(folder + "/folder.dnn", std::ios::binary) << shipped;
  ZipArchiveReader archive;
  ASSERT_TRUE(archive.open(shipped.data(), shipped.size()));
  std::string text;
  // The two archive calls report success in different ways: readEntryText gives false when all
  // went well, extractEntry gives 0.
  ASSERT_FALSE(archive.readEntryText("RecPass/info.json", text));
  std::vector<uint8_t> model;
  ASSERT_EQ(archive.extractEntry("RecPass/recpass.onnx", model), 0);
  Json::Value entry;
  std::istringstream(text) >> entry;
  // The grouped layout describes a network with other key names, so the inputs and outputs are
  // repeated under those names. The old keys stay, which lets the same entry serve for the
  // per-folder archive below.
  entry["netName"] = "recpass";
  entry["inputNames"] = entry["inputs"];
  entry["outputNames"] = entry["outputs"];
  Json::Value outputShape(Json::arrayValue);
  outputShape.append(1);
  // The output shape is one row with one value for each entry of idVector, which ties the number
  // of outputs to the number of document types.
  outputShape.append(entry["idVector"].size());
  entry["outputDims"].append(outputShape);
  Json::Value info;
  // The top-level key is the group's name, and its value is an array of networks. The group here
  // has one member, and its model lies in the folder of the same name.
  info["RecPass"].append(entry);
  const std::filesystem::path pack = std::filesystem::path(folder) / "group";
  std::filesystem::create_directories(pack / "RecPass");
  std::ofstream(pack / "info.json") << info;
  std::ofstream(pack / "RecPass" / "recpass.onnx", std::ios::binary)
      .write(reinterpret_cast<const char*>(model.data()), static_cast<std::streamsize>(model.size()));
  // The command changes into the pack folder first, so that the names inside the archive are
  // relative to it. With full paths the entries would not be found under "info.json" and
  // "RecPass/".
  std::string zip = "cd '" + pack.string() + "' && zip -q -r ../group.dnn info.json RecPass";
  ASSERT_EQ(std::system(zip.c_str()), 0) << zip << " (is the zip program installed?)";
  // The per-folder layout without the description's positions: the
  // holder's own (width at 2, height at 3) apply.
  entry.removeMember("inputImageSizeIndexes");
  // Writes the per-folder description after group.dnn has been packed, so that archive does not
  // contain it. The entry goes out without the size positions, which is what sets unnamed.dnn
  // apart.
  std::ofstream(pack / "RecPass" / "info.json") << entry;
  zip = "cd '" + pack.string() + "' && zip -q ../unnamed.dnn RecPass/info.json RecPass/recpass.onnx";
  ASSERT_EQ(std::system(zip.c_str()), 0) << zip;
}

}  // namespace

TEST_F(RecPassModuleTest, RequestsOverPagesAndNetworkPaths) {
  writeDatabase({document(1, "!!!", "!!")});
  writeNetworkArchives(g_folder);
  ASSERT_EQ(command(205), 0);
  // An archive of either layout gives the network, with the geometry its
  // description names (96 x 64, else the holder's own positions), whether a
  // request names it, command 2506 hands its bytes over or it is the
  // fallback file at initialisation.
  const struct Archive {
    // The two geometries mirror each other: with 64 at position 2 and 96 at position 3, the
    // holder's own positions give a width of 64 and a height of 96, and the positions in the
    // description swap them.
    const char* file;
    int32_t width, height;
  } archives[] = {{"folder.dnn", 96, 64}, {"group.dnn", 96, 64}, {"unnamed.dnn", 64, 96}};
  Page page(texture({400, 280}, 7));
  for (const Archive& a : archives) {
    const char* file = a.file;
    SCOPED_TRACE(file);
    // The same four facts are checked after each way of loading, and the text passed in tells
    // which way failed. All three archives carry the same 20 document types.
    const auto expectLoaded = [&](const char* how) {
      EXPECT_TRUE(module.network.ready) << how;
      EXPECT_EQ(module.network.netInputWidth, a.width) << how;
      EXPECT_EQ(module.network.netInputHeight, a.height) << how;
      EXPECT_EQ(module.network.ids.size(), 20u) << how;
    };
    const std::string request = std::string(R"({"processParam": {"recpass": {"pathDnn": ")") + file + "\"}}}";
    EXPECT_EQ(command(2504, &page.holder.list(), request.c_str()), 0);
    EXPECT_EQ(module.networkPath, file);
    expectLoaded("named by a request");
    std::ifstream in(g_folder + "/" + file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The network is released between the three ways of loading. Otherwise it could still be there
    // from the way before, and the check would pass without a load.
    ASSERT_EQ(command(206), 0);
    EXPECT_FALSE(module.network.ready);
    TResultContainer c{};
    c.result_type = 64;
    c.buf_length = static_cast<uint32_t>(bytes.size());
    // The container points into the local string, which must stay unchanged until command 2506 has
    // returned.
    c.buffer = reinterpret_cast<uint8_t*>(bytes.data());
    common::container::RclHolder in2506;
    in2506.add(c);
    EXPECT_EQ(command(2506, &in2506.list()), 0);
    expectLoaded("handed over by 2506");
    ASSERT_EQ(command(206), 0);
    write("RecPass.bin", bytes);
    EXPECT_EQ(command(205), 0);
    expectLoaded("the fallback file");
    // Removed at once, so that the next archive and the cases after the loop cannot pick up this
    // file as their fallback.
    std::filesystem::remove(g_folder + "/RecPass.bin");
  }
  Page first(texture({400, 280}, 5), 11811, 6, 0);
  Page second(texture({400, 280}, 6), 11811, 6, 1);
  common::container::RclHolder both;
  // The combined holder takes references and not copies, so both pages have to outlive it. They
  // are declared before it and are destroyed after it.
  both.addReferencesFrom(first.holder);
  both.addReferencesFrom(second.holder);
  struct Case {
    const char* what;
    const char* json;
    int expected;
  };
  // The order of these cases matters: the last one sends no path right after a file that could not
  // be loaded, and shows that such a failure does not block later requests.
  const Case cases[] = {
      {"an absolute network path is refused", R"({"processParam": {"recpass": {"pathDnn": "/etc/passwd"}}})", 1},
      {"a path climbing out is refused", R"({"processParam": {"recpass": {"pathDnn": "../x.dnn"}}})", 1},
      {"a missing network file", R"({"processParam": {"recpass": {"pathDnn": "none.dnn"}}})", 1},
      {"a file that is no network", R"({"processParam": {"recpass": {"pathDnn": "RecPass.ini"}}})", 1},
      {"no path after a failed one", "{}", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(command(2504, &first.holder.list(), c.json), c.expected) << c.what;
  EXPECT_EQ(command(2504, &first.holder.list(), R"({"processParam": {"recpass": {"pathDnn": "RecPass.ini"}}})"), 1);
  EXPECT_EQ(module.networkPath, "wrong path");  // the next request tries again
  EXPECT_EQ(command(2504, &first.holder.list(), "{}"), 0);
  EXPECT_EQ(module.networkPath, "");  // without a path it goes on without the network
  // Without child documents in the description the second page is not recognised.
  ASSERT_EQ(command(2504, &both.list(), "{}"), 0);
  // One page yields a chosen document and the other none. Both pages were handed over, so the
  // missing second result shows where the request stopped.
  ASSERT_NE(chosen(0), nullptr);
  EXPECT_EQ(chosen(1), nullptr);
  // Pages without images give nothing and answer 0.
  common::container::RclHolder none;
  EXPECT_EQ(command(2504, &none.list(), "{}"), 0);
  EXPECT_EQ(out->Count, 0u);
  EXPECT_EQ(command(2505, &none.list(), "{}"), 0);
}

// ---- Rectangle search on generated pages ----

namespace {

// Holds one page picture and one document whose templates are cut from that picture. A test moves
// the place of the cut to decide whether, and how far off, a rectangle is found.
struct SearchFixture {
  // A page of 1000 x 630 pixels at 11811 px/m with a smooth texture.
  SearchFixture() : picture(texture({1000, 630}, 11)) {}
  // Rectangle at (x, y) of 30 x 30 template pixels whose template is the
  // page's content at (x + dx, y).
  void addRect(int32_t x, int32_t y, int32_t dx, int32_t role, uint8_t required = 1) {
    IdentifyRect r;
    r.x1 = x;
    r.x2 = x + 30;
    r.y1 = y;
    r.y2 = y + 30;
    // The light must be the one that Page gives its image, which is 6 by default, or the search
    // would have no picture to look in.
    r.light = 6;
    r.role = role;
    r.required = required;
    r.threshold = 70;
    doc.rects.push_back(r);
    cv::Mat buffer;
    cv::flip(picture, buffer, 0);  // templates in the stored rows' order
    // The clone gives the template pixels of its own. Without it the template would be a window
    // into the whole flipped page and keep that page's row step.
    doc.templates.push_back({buffer(cv::Rect(x + dx, y, 30, 30)).clone(), 11811});
    // Rectangles, templates, encoded templates and matches are parallel lists read with one index,
    // so each rectangle needs an entry in all four, even an empty one.
    doc.encodedTemplates.emplace_back();
    doc.matches.emplace_back();
  }
  // Searches the fixture's document on its own picture and returns the searcher's answer, 0 for
  // accepted. The score and the corrected resolution come back through the references.
  int32_t check(int32_t deviation, float& score, ResolutionRecord& res, bool trusted = true) {
    Page page(picture);
    imageholder::ImageHolder holder;
    holder.setImages(&page.holder.list());
    // With a trusted resolution the scale is taken from the page as it stands. Otherwise it is
    // estimated from the document's size, which has a test of its own.
    holder.resolutionValid = trusted;
    IdentifyRectSearchM search;
    std::set<int32_t> errors;
    return search.checkDocument(1, doc, -1, holder, res, -1, deviation, score, errors);
  }
  cv::Mat picture;
  IdentifyRectDocument doc = [] {
    IdentifyRectDocument d;
    d.resolution = 11811;
    d.marginX = 3;
    d.marginY = 3;
    // 11811 pixels per metre are 11.811 per millimetre, so 1000 x 630 pixels are about 84.7 x 53.3
    // mm. The document thus covers the whole page at scale 1.
    d.widthMm = 1000 / 11.811f;
    d.heightMm = 630 / 11.811f;
    return d;
  }();
};

}  // namespace

// A host's custom request names a network as the host does, among the data
// files: its pathDnn switches the network to a data file below the data
// folders; an absolute name or one with ".." is refused (1) and leaves the
// network loaded as it was, for both.
TEST_F(RecPassModuleTest, ACustomRequestNamesANetworkAmongTheDataFiles) {
  writeDatabase({document(1, "!!!", "!!")});
  writeNetworkArchives(g_folder);
  ASSERT_EQ(command(205), 0);
  Page page(texture({400, 280}, 7));
  // The cases share one module and build on each other: a refused name must leave the network that
  // the case before it loaded, so "group.dnn" is still in use after both refusals that follow it.
  struct Case {
    bool custom;
    const char* file;
    const char* loaded;  // the network path afterwards; null: as before
    int answer;
  } cases[] = {
      {true, "folder.dnn", "folder.dnn", 0},  {true, "group.dnn", "group.dnn", 0}, {true, "/etc/passwd", nullptr, 1},
      {true, "../x.dnn", nullptr, 1},         {false, "/etc/passwd", nullptr, 1},  {false, "../x.dnn", nullptr, 1},
      {false, "folder.dnn", "folder.dnn", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.custom ? " within a custom request" : " from the host"));
    const std::string before = module.networkPath;
    const bool readyBefore = module.network.ready;
    const std::string request = std::string(R"({"processParam": {"recpass": {"pathDnn": ")") + c.file + "\"}}}";
    {
      // The optional lets one code path serve both kinds of request. The scope covers the command
      // alone, as it ends with the inner block, before the results are checked.
      std::optional<common::threads::RequestScope> scope;
      if (c.custom) scope.emplace();
      EXPECT_EQ(command(2504, &page.holder.list(), request.c_str()), c.answer);
    }
    EXPECT_EQ(module.networkPath, c.loaded ? c.loaded : before);
    EXPECT_EQ(module.network.ready, c.loaded ? true : readyBefore);
  }
}

// Two rectangles 100 pixels apart are matched, and the distance found is compared with the
// distance expected. Which role the second one has decides whether a difference rejects the
// document or corrects the resolution.
TEST(RectangleSearch, GeometryOfTheMatches) {
  struct Case {
    const char* what;
    int32_t secondShift;
    int32_t secondRole;
    // The largest difference allowed, in percent. A shift of 8 pixels over a distance of 100 is 8
    // percent, too much for 7 and accepted with 10.
    int32_t deviation;
    int32_t expected;
    // For an anchor, role 4, the difference is taken as a wrong resolution: 11811 x 1.1 gives
    // 12992 and 11811 x 0.9 gives 10629. Other roles leave the value at 0.
    int32_t corrected;
  };
  const Case cases[] = {
      {"found where expected", 0, 2, 7, 0, 0},
      {"8 percent apart, 7 allowed", 8, 2, 7, 1, 0},
      {"8 percent apart, 10 allowed", 8, 2, 10, 0, 0},
      {"an anchor 10 percent farther", 10, 4, 7, 0, 12992},
      {"an anchor 10 percent closer", -10, 4, 7, 0, 10629},
  };
  for (const Case& c : cases) {
    SearchFixture f;
    f.addRect(100, 100, 0, 2);
    f.addRect(200, 100, c.secondShift, c.secondRole);
    float score = 0;
    ResolutionRecord res{0, 0};
    EXPECT_EQ(f.check(c.deviation, score, res), c.expected) << c.what;
    // The score is checked for accepted documents alone; for a rejected one the place of the
    // match, checked below, still has to be right.
    if (c.expected == 0) EXPECT_GT(score, 0.9f) << c.what;
    // The rounding of negative distances makes the measured ratio 10/99.
    EXPECT_NEAR(res.first, c.corrected, 120) << c.what;
    EXPECT_NEAR(f.doc.matches[1].x, 200 + c.secondShift, 1) << c.what;
  }
  // A single geometric rectangle gives no pair to measure.
  SearchFixture single;
  single.addRect(100, 100, 0, 2);
  float score = 0;
  ResolutionRecord res{0, 0};
  // With one rectangle there is no distance to compare, and the answer is 1 with a score of 0,
  // although the rectangle itself lies where it is expected.
  EXPECT_EQ(single.check(7, score, res), 1);
  EXPECT_EQ(score, 0.0f);
}

// Role 0 takes no part in the distance check, so a single such rectangle is enough to accept a
// document. An optional one that does not match still gives 1 here, because nothing else on the
// page speaks for the document.
TEST(RectangleSearch, PlainRectanglesAndScores) {
  struct Case {
    const char* what;
    int32_t shift;  // of the template against its rectangle
    uint8_t required;
    int32_t expected;
  };
  const Case cases[] = {
      {"a required rectangle that matches", 0, 1, 0},
      {"an optional rectangle that matches", 0, 0, 0},
      {"an optional rectangle without a match", 500, 0, 1},
      {"a required rectangle without a match", 500, 1, 1},
  };
  for (const Case& c : cases) {
    SearchFixture f;
    IdentifyRect r;
    f.addRect(100, 100, 0, 0, c.required);
    // The number itself is not used as a distance: any value but 0 swaps the template for a patch
    // of an unrelated texture, which has no good match on the page.
    if (c.shift != 0) {
      cv::Mat other = texture({60, 60}, 99);
      f.doc.templates[0].image = other(cv::Rect(0, 0, 30, 30)).clone();
    }
    float score = 0;
    ResolutionRecord res{0, 0};
    EXPECT_EQ(f.check(7, score, res), c.expected) << c.what;
  }
}

TEST(RectangleSearch, ResolutionEstimatedFromTheDocumentSize) {
  SearchFixture f;
  // The size must be set to that of the real document because the estimate divides the page by it:
  // 1000 px / 85.6 mm is 11682 px/m and 630 px / 54 mm is 11667.
  f.doc.widthMm = 85.6f;
  f.doc.heightMm = 54.0f;
  f.addRect(100, 100, 0, 0);
  Page page(f.picture);
  imageholder::ImageHolder holder;
  holder.setImages(&page.holder.list());
  holder.resolutionValid = false;
  IdentifyRectSearchM search;
  ResolutionRecord res{0, 0};
  cv::Mat crop;
  ASSERT_EQ(search.getSearchArrayForRect(f.doc, 0, 0, holder, res, crop), 0);
  // The expected value agrees with the mean of the estimates along both axes, about 11674.5, with
  // the fraction dropped.
  EXPECT_EQ(res.second, 11674);
  EXPECT_FALSE(crop.empty());
  // A light the page does not have.
  f.doc.rects[0].light = 128;
  // The same call that gave a crop before must now answer 29, since the page has light 6 alone.
  // Nothing else in the document was changed.
  EXPECT_EQ(search.getSearchArrayForRect(f.doc, 0, 0, holder, res, crop), 29);
}

TEST(RectangleSearch, CandidatesConflictsAndTheTurnedPage) {
  RecPass pass;
  auto& storage = pass.rectFilter.storage();
  // Builds a type with two matching rectangles and a third that tells it from its rival. The
  // picture comes from a fixed seed, so both types are cut from the same page and differ in the
  // third template alone.
  auto make = [&](int32_t id, bool conflictMatches, int32_t conflictWith) {
    SearchFixture f;
    f.addRect(100, 100, 0, 2);
    f.addRect(300, 100, 0, 2);
    // With 200 the template is cut 200 pixels to the right of its rectangle, so it is not found in
    // its place and the conflict goes against this type.
    f.addRect(500, 300, conflictMatches ? 0 : 200, 0);
    f.doc.rects[2].conflicts = {conflictWith};
    *storage.getOrCreate(id) = f.doc;
    return f.picture;
  };
  struct Case {
    const char* what;
    bool firstMatches, secondMatches;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {"the first's conflict rectangle decides", true, false, {1, 3}},
      {"a record whose conflicts are gone is still checked", false, false, {3}},
  };
  for (const Case& c : cases) {
    storage.clear();
    const cv::Mat picture = make(1, c.firstMatches, 2);
    make(2, c.secondMatches, 1);
    // The relation links records to each other, so it is built after both types are in the
    // storage. Doing it after the first would leave that one's rival unknown.
    pass.rectFilter.updateConflictRelation();
    Page page(picture);
    imageholder::ImageHolder holder;
    holder.setImages(&page.holder.list());
    holder.resolutionValid = true;
    std::map<int32_t, float> scores;
    std::vector<int32_t> rejected;
    pass.rectFilter.search({1, 2, 3}, {}, holder, scores, rejected, {}, 0);
    std::vector<int32_t> ids;
    for (const auto& e : scores) ids.push_back(e.first);
    EXPECT_EQ(ids, c.expected) << c.what;
    // Read after the IDs have been collected, because operator[] on a map adds a missing key and
    // would put a 3 into the list under test.
    EXPECT_EQ(scores[3], 1.0f) << "a candidate without rectangles";
  }
  // The same page turned by half a turn is found only in the turned mode.
  storage.clear();
  const cv::Mat picture = make(1, true, 2);
  cv::Mat turned;
  cv::rotate(picture, turned, cv::ROTATE_180);
  Page page(turned);
  for (const bool rotated : {false, true}) {
    imageholder::ImageHolder holder;
    holder.setImages(&page.holder.list());
    holder.resolutionValid = true;
    holder.rotated = rotated;
    std::map<int32_t, float> scores;
    std::vector<int32_t> rejected;
    pass.rectFilter.search({1}, {}, holder, scores, rejected, {}, 0);
    // Also shows that the upright search gives no score at all to a page lying the wrong way, not
    // just a low one.
    EXPECT_EQ(scores.count(1), rotated ? 1u : 0u) << rotated;
  }
}

TEST(RectangleSearch, TypesSharingTemplatesScoreAsAlone) {
  // Types 1 and 2 share their templates and places (matched once for
  // both); type 3's first template is cut elsewhere, so it falls short
  // and its second is never needed.
  SearchFixture f;
  f.addRect(100, 100, 0, 2);
  f.addRect(300, 100, 0, 2);
  SearchFixture other;
  other.addRect(100, 100, 200, 2);
  other.addRect(300, 100, 0, 2);
  RecPass pass;
  auto& storage = pass.rectFilter.storage();
  *storage.getOrCreate(1) = f.doc;
  *storage.getOrCreate(2) = f.doc;
  *storage.getOrCreate(3) = other.doc;
  Page page(f.picture);
  // Each run gets its own holder and score map but works on the same storage, so the match results
  // kept there are those of the latest run.
  auto run = [&](const std::vector<int32_t>& candidates, std::vector<int32_t>& rejected) {
    imageholder::ImageHolder holder;
    holder.setImages(&page.holder.list());
    holder.resolutionValid = true;
    std::map<int32_t, float> scores;
    pass.rectFilter.search(candidates, {}, holder, scores, rejected, {}, 0);
    return scores;
  };
  std::vector<int32_t> rejected;
  const auto alone = run({1}, rejected);
  ASSERT_EQ(alone.count(1), 1u);
  EXPECT_GT(alone.at(1), 0.9f);
  // A copy, because the second run writes its matches into the same records. A reference would
  // compare the new values with themselves.
  const std::vector<MatchResult> matchesAlone = storage.find(1)->matches;
  const auto together = run({1, 2, 3}, rejected);
  EXPECT_EQ(together.size(), 2u);
  // Compared for exact equality, not within a tolerance: a type must get the same number whether
  // it is searched alone or next to others that share its templates.
  EXPECT_EQ(together.at(1), alone.at(1));
  EXPECT_EQ(together.at(2), alone.at(1));
  EXPECT_EQ(rejected, std::vector<int32_t>{3});
  for (int32_t id : {1, 2})
    for (size_t i = 0; i < 2; ++i) {
      const MatchResult m = storage.find(id)->matches[i];
      EXPECT_EQ(m.score, matchesAlone[i].score) << id;
      EXPECT_EQ(m.x, matchesAlone[i].x) << id;
      EXPECT_EQ(m.y, matchesAlone[i].y) << id;
    }
  // 0.7 corresponds to the threshold of 70 that the fixture gives each rectangle.
  EXPECT_LT(storage.find(3)->matches[0].score, 0.7f);
  EXPECT_EQ(storage.find(3)->matches[1].score, 0.0f);  // not matched
}

TEST(RectangleSearch, OneSearcherOverTwoPagesKeepsNothingOfTheFirst) {
  SearchFixture f;
  f.addRect(100, 100, 0, 2);
  f.addRect(300, 100, 0, 2);
  Page first(f.picture);
  Page second(texture({1000, 630}, 12));
  IdentifyRectSearchM search;
  // The first page comes again at the end. If anything of the second page were kept, the document
  // would now be missed; if anything of the first were kept, it would be found on the second.
  for (const auto& [page, expected] : {std::pair<Page*, int32_t>{&first, 0}, {&second, 1}, {&first, 0}}) {
    imageholder::ImageHolder holder;
    holder.setImages(&page->holder.list());
    holder.resolutionValid = true;
    float score = 0;
    ResolutionRecord res{0, 0};
    std::set<int32_t> errors;
    // A searcher used for more than one page must be told before each new one. The holder is new
    // as well, but the searcher is the same object throughout.
    search.forgetPage();
    EXPECT_EQ(search.checkDocument(1, f.doc, -1, holder, res, -1, 7, score, errors), expected);
  }
}

TEST(RecognisedPage, PositionsTakeTheChosenFormat) {
  // The page is recognised by its rectangles as a document of the given
  // format; its position record is fitted to the format's aspect (a
  // document of no standard format to its own size), the images are not.
  struct Case {
    const char* what;
    cv::Size page;
    int32_t format;
    float heightMm;  // of the document; its width is the page's at 11811 px/m
    bool lockProportion;
    int32_t docFormat, width;
  };
  const Case cases[] = {
      {"ID-1: the aspect agrees", {1000, 630}, 0, 630 / 11.811f, false, 0, 1000},
      {"ID-3: narrower than the page", {1476, 960}, 2, 960 / 11.811f, false, 2, 1363},
      {"a document of its own size", {1000, 630}, 1000, 60.0f, false, 1000, 889},
      {"proportions locked: the record is left alone", {1000, 630}, 0, 630 / 11.811f, true, 3, 1000},
  };
  for (const Case& c : cases) {
    RecPass pass;
    const std::vector<uint8_t> bytes = document(1, "!!!", "!!", c.format);
    pass.loadDatabase(bytes.data(), bytes.size());
    SearchFixture f;
    f.picture = texture(c.page, 11);
    f.doc.widthMm = static_cast<float>(c.page.width) / 11.811f;
    f.doc.heightMm = c.heightMm;
    f.addRect(100, 100, 0, 2);
    f.addRect(300, 100, 0, 2);
    *pass.rectFilter.storage().getOrCreate(1) = f.doc;
    pass.rectFilter.updateConflictRelation();
    Page page(f.picture);
    TDocumentPosition position{};
    // The record starts with a format that is none of the expected ones, except in the locked
    // case, where seeing 3 again proves that nothing was written.
    position.docFormat = 3;
    position.Width = c.page.width;
    position.Height = c.page.height;
    position.Dpi = 11811;
    TResultContainer p{};
    p.result_type = 85;
    p.buf_length = sizeof position;
    p.buffer = reinterpret_cast<uint8_t*>(&position);
    // The holder refers to the local record and does not copy it, so the results can be read back
    // from position after the recognition.
    page.holder.add(p);
    RecognitionRequest request;
    request.lockImageProportion = c.lockProportion;
    std::vector<CandidateRecord> found;
    ASSERT_EQ(pass.recognize(&page.holder.list(), request, 0, found), 0) << c.what;
    ASSERT_FALSE(found.empty()) << c.what;
    EXPECT_EQ(found.front().id, 1) << c.what;
    EXPECT_EQ(position.docFormat, c.docFormat) << c.what;
    EXPECT_NEAR(position.Width, c.width, 2) << c.what;
    EXPECT_EQ(position.Height, c.page.height) << c.what;
    EXPECT_EQ(page.raw.bmi->bmiHeader.biWidth, c.page.width) << c.what;
  }
}

TEST(RecognisedPage, CropsToTheDocumentOfTheChosenTurn) {
  // A document of 990 x 560 pixels at the top left of a 1000 x 630 page
  // (stored rows), placed by an anchor rectangle; the request asks for the
  // page to be cut to it. The upright page is searched turned as well (the
  // stop threshold is not reached), and a page lying turned is found only in
  // the turned search: either way the cut is the document's own region.
  struct Case {
    const char* what;
    bool turned;
    cv::Rect region;  // the document on the page's stored rows
  };
  // A document at the top left ends up at the bottom right after half a turn, so its corner moves
  // to 1000 - 990 = 10 and 630 - 560 = 70.
  const Case cases[] = {
      {"upright, searched turned after", false, {0, 0, 990, 560}},
      {"lying turned", true, {10, 70, 990, 560}},
  };
  for (const Case& c : cases) {
    RecPass pass;
    // A score of 100 does not lie above this threshold, so the turned search also runs for the
    // upright page. The cut must then follow the turn that was chosen and not the one searched
    // last.
    pass.probCheckRotateMainDoc = 100;
    const std::vector<uint8_t> bytes = document(1, "!!!", "!!", -1);
    pass.loadDatabase(bytes.data(), bytes.size());
    SearchFixture f;
    f.doc.widthMm = 990 / 11.811f;
    f.doc.heightMm = 560 / 11.811f;
    f.addRect(100, 100, 0, 4);
    f.addRect(700, 100, 0, 2);
    *pass.rectFilter.storage().getOrCreate(1) = f.doc;
    pass.rectFilter.updateConflictRelation();
    cv::Mat picture = f.picture;
    if (c.turned) cv::rotate(f.picture, picture, cv::ROTATE_180);
    // The comparison picture is made in its own buffer before the recognition, because page.raw
    // holds just the cut afterwards.
    cv::Mat stored;
    cv::flip(picture, stored, 0);
    Page page(picture);
    RecognitionRequest request;
    request.cropByRectPositionInside = true;
    request.lockImageProportion = true;
    std::vector<CandidateRecord> found;
    ASSERT_EQ(pass.recognize(&page.holder.list(), request, 0, found), 0) << c.what;
    ASSERT_FALSE(found.empty()) << c.what;
    EXPECT_EQ(found.front().rotated, c.turned ? 1 : 0) << c.what;
    const cv::Mat cut = matFromRawImage(page.raw);
    EXPECT_NEAR(cut.cols, c.region.width, 2) << c.what;
    EXPECT_NEAR(cut.rows, c.region.height, 2) << c.what;
    // Where a patch of the cut lies on the page.
    if (cut.cols < 300 || cut.rows < 300) continue;
    cv::Mat score;
    cv::matchTemplate(stored, cut(cv::Rect(50, 50, 200, 200)), score, cv::TM_CCOEFF_NORMED);
    cv::Point at;
    cv::minMaxLoc(score, nullptr, nullptr, nullptr, &at);
    // The patch was taken 50 pixels inside the cut, so its place on the page less 50 is the place
    // of the cut's corner.
    EXPECT_NEAR(at.x - 50, c.region.x, 2) << c.what;
    EXPECT_NEAR(at.y - 50, c.region.y, 2) << c.what;
  }
}

TEST(RecognisedPage, ARequestedTypeEliminatedByItsConflictRectangleIsListed) {
  // Types 1 and 2 share their plain rectangles; 2's conflict rectangle is
  // not on the page, so the upright search eliminates the requested type 2.
  // The turned search that follows (the stop threshold is not reached)
  // eliminates nothing; the requested type still comes last at 0.01.
  RecPass pass;
  pass.probCheckRotateMainDoc = 100;
  const std::vector<uint8_t> bytes = cat(document(1, "!!!", "!!", -1), document(2, "!!!", "!!", -1));
  pass.loadDatabase(bytes.data(), bytes.size());
  SearchFixture f;
  // Type 1 is stored with these two rectangles before the third is added. The fixture is then
  // extended and stored again as type 2, so the order of these steps is what makes the types
  // differ.
  f.addRect(100, 100, 0, 2);
  f.addRect(300, 100, 0, 2);
  *pass.rectFilter.storage().getOrCreate(1) = f.doc;
  f.addRect(500, 300, 200, 0);
  f.doc.rects[2].conflicts = {1};
  *pass.rectFilter.storage().getOrCreate(2) = f.doc;
  pass.rectFilter.updateConflictRelation();
  Page page(f.picture);
  RecognitionRequest request;
  std::vector<CandidateRecord> found;
  // The third argument is the requested document, 2. It is what brings the type back into the
  // result although its own rectangles spoke against it.
  ASSERT_EQ(pass.recognize(&page.holder.list(), request, 2, found), 0);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].id, 1);
  EXPECT_EQ(found[0].rotated, 0);
  EXPECT_EQ(found[1].id, 2);
  EXPECT_NEAR(found[1].probability, 0.01, 1e-6);
}

// ---- The document-type network's input ----

TEST(DocTypeNetwork, InputStandardisation) {
  nuvex::recpass::DocTypeFilter filter;
  filter.netInputWidth = 16;
  filter.netInputHeight = 8;
  std::vector<std::vector<float>> tensors;
  struct Case {
    const char* what;
    cv::Mat image;
    int32_t expected;
  };
  const Case cases[] = {
      {"an empty image", cv::Mat(), 1},
      {"a uniform grey page", cv::Mat(40, 60, CV_8UC1, cv::Scalar(128)), 1},
      {"a textured page", texture({60, 40}, 3), 0},
  };
  // The cases share one tensor list and the textured page comes last, so the checks that follow
  // look at its result. A uniform page is refused because it has no spread of values to divide by.
  for (const Case& c : cases) EXPECT_EQ(filter.preProcess(c.image, tensors), c.expected) << c.what;
  ASSERT_EQ(tensors.size(), 1u);
  // Three channels of 16 x 8 values, 384 in all, even though the page has a single channel.
  ASSERT_EQ(tensors[0].size(), 3u * 16 * 8);
  double sum = 0, squares = 0;
  for (float v : tensors[0]) {
    sum += v;
    squares += v * v;
  }
  // Standardised means mean 0 and variance 1. Both are taken over all three channels together.
  EXPECT_NEAR(sum / tensors[0].size(), 0.0, 1e-4);
  EXPECT_NEAR(squares / tensors[0].size(), 1.0, 1e-3);
  // A one-channel page gives the tensor of the three-channel page of equal channels.
  const cv::Mat grey = texture({60, 40}, 4);
  cv::Mat colour;
  cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
  std::vector<std::vector<float>> a, b;
  ASSERT_EQ(filter.preProcess(grey, a), 0);
  ASSERT_EQ(filter.preProcess(colour, b), 0);
  EXPECT_EQ(a, b);
  // Without a network: the run fails after a good preparation.
  std::vector<std::pair<int32_t, float>> outputs;
  EXPECT_EQ(filter.process(grey, outputs), 1);
  EXPECT_TRUE(outputs.empty());
  Json::Value description;
  description["idVector"] = Json::Value(Json::arrayValue);
  // An empty identifier list is no description of a network and is refused.
  EXPECT_FALSE(filter.updateParameters(description));
  description["idVector"].append(5);
  description["idVector"].append(9);
  EXPECT_TRUE(filter.updateParameters(description));
  EXPECT_EQ(filter.ids, (std::vector<int32_t>{5, 9}));
  // An element that is no number would shift every later identifier onto
  // the next output: the whole list is refused.
  description["idVector"].append("x");
  description["idVector"].append(11);
  EXPECT_FALSE(filter.updateParameters(description));
  // The two identifiers accepted before are gone as well. A refused description leaves an empty
  // list, neither the old one nor the part read up to the bad element.
  EXPECT_TRUE(filter.ids.empty());
}

TEST(RecPassDatabase, EveryCutAndFlippedByteOfTheShippedDatabaseLoadsSafely) {
  std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/RecPass.dat", std::ios::binary);
  const std::vector<uint8_t> shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(shipped.empty());
  // The first record alone, cut at every length: whole or nothing.
  BlobReader header(shipped.data(), shipped.size());
  header.readInt();
  // The header read here is docId and then length. 8 bytes of header plus the length is where the
  // first record ends, and the rest of the test works with this prefix alone.
  const size_t first = 8 + static_cast<size_t>(header.readInt());
  // The lengths tried are 0, 7, 14 and so on, all shorter than the record, so each must load 0
  // records. The full length right after the loop loads 1.
  for (size_t cut = 0; cut < first; cut += 7) {
    RecPass pass;
    EXPECT_EQ(pass.loadDatabase(shipped.data(), cut), 0u) << cut;
  }
  RecPass whole;
  EXPECT_EQ(whole.loadDatabase(shipped.data(), first), 1u);
  // Flipped bytes never run the reader past the data.
  cv::RNG rng(77);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> bytes(shipped.begin(), shipped.begin() + static_cast<std::ptrdiff_t>(first));
    // The mask is drawn from 1 to 255, because uniform leaves its upper end out. It is therefore
    // not 0, and each of the four steps changes the byte it hits.
    for (int k = 0; k < 4; ++k) bytes[rng.uniform(0, static_cast<int>(bytes.size()))] ^= static_cast<uint8_t>(rng.uniform(1, 256));
    RecPass pass;
    // The number of records loaded is not checked, since a flipped byte may or may not spoil the
    // record. What counts is that loading, and the saving below, come to an end without a fault.
    pass.loadDatabase(bytes.data(), bytes.size());
    for (IDocumentFilter* f : pass.filters) {
      std::vector<uint8_t> blob;
      // Saving makes every filter walk through what it has taken in, so a wrong count or length
      // that loading let through would show here.
      f->save(1001, blob);
    }
  }
}

// ---- Requests over several pages ----

namespace {

// Answers 2700 with descriptions naming child documents.
class Descriptions : public moduleprocessgl::IProcessFunction {
 public:
  // Registers for command 2700 alone. The texts are keyed by the document ID that the module sends
  // as "id" in its request.
  explicit Descriptions(std::map<int32_t, std::string> texts) : IProcessFunction({2700}), texts_(std::move(texts)) {}
  int process(int command, const TResultContainerList*, const char* json, TResultContainerList** output,
              char**) override {
    // A call that cannot be served answers 1, and an ID without a description answers 2, so the
    // caller can tell the two apart.
    if (command != 2700 || json == nullptr || output == nullptr) return 1;
    Json::Value request;
    Json::Reader().parse(json, request);
    const auto it = texts_.find(request["id"].asInt());
    if (it == texts_.end()) return 2;
    // The answer of the call before is dropped here. A returned list is therefore valid until the
    // next call to this object.
    holder_.clear();
    TResultContainer c{};
    c.result_type = 64;
    c.buf_length = static_cast<uint32_t>(it->second.size());
    c.buffer = reinterpret_cast<uint8_t*>(it->second.data());
    holder_.addCopy(c);
    *output = &holder_.list();
    return 0;
  }
  std::map<int32_t, std::string> texts_;
  common::container::RclHolder holder_;
};

// A type recognised only on pages of its own texture.
void addTextureType(RecPass& pass, int32_t id, bool child, const cv::Mat& picture) {
  // The filters are filled directly, without a database record around the sections. The caller
  // still has to run updateConflictRelation once all its types are added.
  pass.mainFilter.load(id, ints({child ? 1 : 0}));
  // No format: the page's own size is the document's.
  pass.textClassFilter.load(id, cat(cat(texts({"!!!"}), texts({"!!"})), ints({-1})));
  SearchFixture f;
  // The picture must be replaced before addRect, which cuts the templates from it. It should be
  // 1000 x 630 pixels, the size the fixture's document is described with.
  f.picture = picture;
  f.addRect(100, 100, 0, 2);
  f.addRect(400, 300, 0, 2);
  *pass.rectFilter.storage().getOrCreate(id) = f.doc;
}

}  // namespace

// A main document's description names its children, and pages recognised afterwards are searched
// for those. Pages passed over before the main document was known are looked at again.
TEST(RecPassPages, ChildrenOfTheMainDocumentAndTheRestart) {
  auto descriptions = std::make_shared<Descriptions>(std::map<int32_t, std::string>{
      {1, R"({"document": {"number": 1, "childDocuments": [2, 3]}})"}, {4, R"({"document": {"number": 4}})"}});
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  ASSERT_TRUE(orchestrator.Register(descriptions, 0x7a770001, "Descriptions", {}));
  const cv::Mat a = texture({1000, 630}, 21), b = texture({1000, 630}, 22), c = texture({1000, 630}, 23),
                d = texture({1000, 630}, 24);
  struct Case {
    const char* what;
    std::vector<cv::Mat> pages;
    // In the second case page 0 shows child 3, which cannot be found before type 1 is known from
    // page 1. Page 2 gives child 2, and the restart then returns to page 0, so that page comes
    // last.
    std::vector<std::pair<uint32_t, int32_t>> expected;  // (page, type) in output order
  };
  const Case cases[] = {
      {"one page", {a}, {{0, 1}}},
      {"nothing on the first page; the main document and a child; the restart finds the other child",
       {c, a, b},
       {{1, 1}, {2, 2}, {0, 3}}},
      {"a main document without children ends the request", {d, a}, {{0, 4}}},
  };
  for (const Case& k : cases) {
    RecPassExternal m;
    addTextureType(m, 1, false, a);
    addTextureType(m, 2, true, b);
    addTextureType(m, 3, true, c);
    addTextureType(m, 4, false, d);
    m.rectFilter.updateConflictRelation();
    // The pages are held by pointer because a Page must not move while the vector grows. The
    // vector is declared before the holder that refers to the pages, so it is destroyed after it.
    std::vector<std::unique_ptr<Page>> pages;
    common::container::RclHolder in;
    for (size_t i = 0; i < k.pages.size(); ++i) {
      pages.push_back(std::make_unique<Page>(k.pages[i], 11811, 6, static_cast<uint32_t>(i)));
      in.addReferencesFrom(pages.back()->holder);
    }
    TResultContainerList* out = nullptr;
    m.process(2504, &in.list(), "{}", &out, nullptr);
    std::vector<std::pair<uint32_t, int32_t>> found;
    for (uint32_t i = 0; out && i < out->Count; ++i)
      if (out->List[i].result_type == 9)
        found.emplace_back(out->List[i].page_idx, reinterpret_cast<const TOneCandidate*>(out->List[i].buffer)->ID);
    EXPECT_EQ(found, k.expected) << k.what;
  }
  // The orchestrator is one instance for the whole program. Without this the descriptions would
  // stay registered for the tests that follow.
  orchestrator.Unregister(0x7a770001);
}

TEST(ImageDistortion, SidesTurnAndSize) {
  // Columns 0..99 hold their index, rows 0..59 theirs in the second channel.
  cv::Mat image(60, 100, CV_8UC3);
  // Each pixel carries its own coordinates, so the value at a place in the result tells directly
  // which place of the source it came from.
  for (int y = 0; y < image.rows; ++y)
    for (int x = 0; x < image.cols; ++x) image.at<cv::Vec3b>(y, x) = {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7};
  struct Case {
    const char* what;
    const char* json;
    cv::Point probe;   // a pixel of the result
    int first, second; // its expected channels 0 and 1 (within 2)
  };
  // The sides are percentages of the image: -50 on the left drops 50 of 100 columns, so the first
  // pixel now shows column 50. -25 at the top drops 15 of 60 rows. Two cuts that add up to -110
  // would leave nothing, so that axis is not changed.
  const Case cases[] = {
      {"nothing changes", "{}", {10, 20}, 10, 20},
      {"half the width cut on the left", R"({"l": -50})", {0, 0}, 50, 0},
      {"a value below -99 counts as 0", R"({"l": -150})", {10, 20}, 10, 20},
      {"both sides negative and together below -99: the axis stays", R"({"l": -60, "r": -50})", {10, 20}, 10, 20},
      {"a border of the whole width added on the right", R"({"r": 100})", {99, 0}, 99, 0},
      {"the top quarter cut", R"({"t": -25})", {0, 0}, 0, 15},
      {"a half turn", R"({"turn": true})", {0, 0}, 99, 59},
  };
  for (const Case& c : cases) {
    Json::Value d;
    ASSERT_TRUE(Json::Reader().parse(c.json, d)) << c.what;
    const cv::Mat out = distortImage(image, d);
    // Whatever is cut or added, the result is scaled back to the size of the input. This is also
    // why the expected values allow a difference of 2.
    ASSERT_EQ(out.size(), image.size()) << c.what;
    const cv::Vec3b v = out.at<cv::Vec3b>(c.probe);
    EXPECT_NEAR(v[0], c.first, 2) << c.what;
    EXPECT_NEAR(v[1], c.second, 2) << c.what;
  }
  EXPECT_TRUE(distortImage(cv::Mat(), Json::Value()).empty());
  // A padded right side repeats the last column.
  Json::Value padded;
  padded["r"] = 100;
  // With 100 percent added the image is 200 columns wide before it is scaled back, so column 70 of
  // the result lies near column 140, well inside the added border.
  EXPECT_NEAR(distortImage(image, padded).at<cv::Vec3b>(0, 70)[0], 99, 1);
}

namespace {

// Has a module of its own, with a single main type that matches its picture. The module member of
// the surrounding test class is not used for these requests.
struct DistortionFixture {
  DistortionFixture() {
    addTextureType(module, 1, false, picture);
    module.rectFilter.updateConflictRelation();
  }
  // The answer code comes back through the reference, and the report through the return value.
  // When the module gives no text the report is a null value, which the tests check for.
  Json::Value run(const TResultContainerList* in, const std::string& json, int& code) {
    out = nullptr;
    char* text = nullptr;
    code = module.process(2504, in, json.c_str(), &out, &text);
    Json::Value stat;
    if (text != nullptr) Json::Reader().parse(text, stat);
    return stat;
  }
  int32_t firstChosen() const {
    for (uint32_t i = 0; out && i < out->Count; ++i)
      if (out->List[i].result_type == 9) return reinterpret_cast<const TOneCandidate*>(out->List[i].buffer)->ID;
    // 0 means that no document was chosen; the fixture's only type has ID 1.
    return 0;
  }
  cv::Mat picture = texture({1000, 630}, 21);
  RecPassExternal module;
  TResultContainerList* out = nullptr;
};

}  // namespace

TEST_F(RecPassModuleTest, DistortionModeReportsEachDistortion) {
  DistortionFixture f;
  Page page(f.picture);
  int code = -1;
  // Kept, then most of the width cut off: found the first time only.
  Json::Value stat = f.run(&page.holder.list(),
                           R"({"docId": 1, "recpassDistortions": [{"l": 0}, {"l": -70, "t": -40}]})", code);
  EXPECT_EQ(code, 0);
  // The report has one entry for each distortion asked for, in the same order, also for those
  // where the document was not found.
  ASSERT_EQ(stat["stat"].size(), 2u);
  EXPECT_TRUE(stat["stat"][0]["res"].asBool());
  EXPECT_GT(stat["stat"][0]["prob"].asDouble(), 0.6);
  EXPECT_FALSE(stat["stat"][1]["res"].asBool());
  // The second distortion found nothing, so this also shows that its empty result did not replace
  // the containers.
  EXPECT_EQ(f.firstChosen(), 1);  // the containers of the first distortion
  // Without an expected document nothing counts as found.
  stat = f.run(&page.holder.list(), R"({"recpassDistortions": [{"l": 0}]})", code);
  ASSERT_EQ(stat["stat"].size(), 1u);
  // The probability is still reported and as high as before. It is "res" that depends on the docId
  // of the request.
  EXPECT_FALSE(stat["stat"][0]["res"].asBool());
  EXPECT_GT(stat["stat"][0]["prob"].asDouble(), 0.6);
  // The input page stays as it was.
  cv::Mat stored;
  cv::flip(f.picture, stored, 0);
  // The largest difference of any pixel is 0, so the distortions were worked out on copies. The
  // picture is flipped first because the page stores its rows bottom-up.
  EXPECT_EQ(cv::norm(matFromRawImage(page.raw), stored, cv::NORM_INF), 0);
}

TEST_F(RecPassModuleTest, DistortionModeListFromTheFileAndTheMrzTurn) {
  DistortionFixture f;
  Page page(f.picture);
  int code = -1;
  // No list anywhere: not handled.
  Json::Value stat = f.run(&page.holder.list(), R"({"docId": 1, "recpassDistortions": []})", code);
  // An empty list in the request and no file in the data folder answer 1, and no report is
  // written. The same request answers 0 once the file is there.
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(stat.isNull());
  // An empty list in the request falls back to the file.
  write("DistortionParams.json", R"({"recpassDistortions": [{"r": 5}, {"b": 5}, {"turn": true}]})");
  stat = f.run(&page.holder.list(), R"({"docId": 1, "recpassDistortions": []})", code);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(stat["stat"].size(), 3u);
  // Without an MRZ the "turn" of the file's third entry comes back as it was given, in contrast to
  // the last part of this test.
  EXPECT_TRUE(stat["stat"][2]["turn"].asBool());
  // With an MRZ result every distortion comes back with "turn" 0.
  Mrz mrz("UTO", "P");
  common::container::RclHolder in;
  in.addReferencesFrom(page.holder);
  in.addReferencesFrom(mrz.holder);
  stat = f.run(&in.list(), R"({"docId": 1, "recpassDistortions": [{"turn": true}, {"l": 3, "turn": 1}]})", code);
  ASSERT_EQ(stat["stat"].size(), 2u);
  for (const Json::Value& d : stat["stat"]) {
    // The type is checked as well, because asInt would also give 0 for false. The value true from
    // the request must have been replaced by the number 0.
    EXPECT_TRUE(d["turn"].isInt());
    EXPECT_EQ(d["turn"].asInt(), 0);
  }
}
