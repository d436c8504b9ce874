// The chip session of a chip binary data result and the files of its
// driving-licence application.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RFIDSDKLib/results/rfid_session_records.h"
#include "procmgr/helpers/chip_data_helpers.h"
#include "results/rcl_holder.h"
#include "results/records/chip_data_records.h"

using common::container::RclHolder;

namespace {

// A session tree built by the test: applications of given types, each with
// files of given types and bytes.
struct Session {
  struct File {
    uint32_t type;
    std::string bytes;
  };
  struct Application {
    uint32_t type;
    std::vector<File> files;
  };

  // Builds the pointer tree that the code under test walks. The session points at the member
  // applicationList, so a Session must stay where it was built and outlive the containers that
  // refer to it.
  explicit Session(const std::vector<Application>& applications) {
    session = TRFID_Session_Access{};
    for (const Application& a : applications) {
      auto& record = appRecords.emplace_back(std::make_unique<TRFIDApplication>());
      *record = TRFIDApplication{};
      record->Type = a.type;
      // The outer vector may grow for a later application, but moving an inner vector keeps its
      // heap array, so the data() pointer stored in an earlier list remains valid.
      auto& pointers = filePointers.emplace_back();
      for (const File& f : a.files) {
        // Each string has its own heap object because a short string keeps its characters inside
        // itself. Held directly in a growing vector, it would move and leave FileData.Data
        // dangling.
        auto& bytes = fileBytes.emplace_back(std::make_unique<std::string>(f.bytes));
        auto& file = fileRecords.emplace_back(std::make_unique<TRFIDDataFile>());
        *file = TRFIDDataFile{};
        file->Type = f.type;
        file->FileData.Length = static_cast<uint32_t>(bytes->size());
        file->FileData.Data = bytes->empty() ? nullptr : reinterpret_cast<uint8_t*>(bytes->data());
        // The lists hold addresses as 64-bit integers, hence the cast.
        pointers.push_back(reinterpret_cast<uint64_t>(file.get()));
      }
      auto& list = fileLists.emplace_back(std::make_unique<RFIDList>());
      *list = RFIDList{static_cast<uint32_t>(pointers.size()), pointers.data()};
      record->Files = list.get();
      appPointers.push_back(reinterpret_cast<uint64_t>(record.get()));
    }
    applicationList = RFIDList{static_cast<uint32_t>(appPointers.size()), appPointers.data()};
    session.Applications = &applicationList;
  }

  TRFID_Session_Access session{};
  RFIDList applicationList{};
  std::vector<uint64_t> appPointers;
  std::vector<std::unique_ptr<TRFIDApplication>> appRecords;
  std::vector<std::vector<uint64_t>> filePointers;
  std::vector<std::unique_ptr<RFIDList>> fileLists;
  std::vector<std::unique_ptr<TRFIDDataFile>> fileRecords;
  std::vector<std::unique_ptr<std::string>> fileBytes;
};

// A chip binary data result (104) whose entries are given as (type, buffer,
// length).
struct ChipResult {
  // Buffer and length are taken as given and not checked against each other, so a test can
  // announce a session entry that is shorter than the record.
  void entry(uint32_t type, void* buffer, uint32_t length) {
    TDocBinaryField field{};
    field.FieldType = type;
    field.Buf_Length = length;
    field.Buffer = static_cast<uint8_t*>(buffer);
    fields.push_back(field);
  }
  // Call this after the last entry: info takes the address of the fields array, which a further
  // push_back could move. The returned container points at the info member, so this object must
  // outlive it.
  TResultContainer container() {
    info = TDocBinaryInfo{static_cast<uint32_t>(fields.size()), fields.data()};
    TResultContainer c{};
    c.result_type = 104;
    c.buffer = reinterpret_cast<uint8_t*>(&info);
    c.buf_length = sizeof(info);
    return c;
  }
  std::vector<TDocBinaryField> fields;
  TDocBinaryInfo info{};
};

constexpr uint32_t kSessionSize = kRFIDSessionAccessPublicSize;

}  // namespace

TEST(ChipDataHelpers, SessionDataIsTheEntryOfTheRecordsLength) {
  Session first({}), second({});
  uint32_t other = 0;
  struct Case {
    const char* what;
    std::vector<std::tuple<uint32_t, void*, uint32_t>> entries;
    const TRFID_Session_Access* expected;
  };
  // An entry counts only if its type is 701, its length equals kSessionSize and its buffer is set.
  // An entry that fails is skipped and the search goes on, so the 100-byte one gives way to the
  // second session. The results are compared as addresses, which shows that the record is returned
  // in place and not copied.
  const Case cases[] = {
      {"one session entry", {{1, &other, 4}, {701, &first.session, kSessionSize}}, &first.session},
      {"a shorter entry is passed over",
       {{701, &first.session, 100}, {701, &second.session, kSessionSize}},
       &second.session},
      {"the first of two", {{701, &first.session, kSessionSize}, {701, &second.session, kSessionSize}}, &first.session},
      {"no session entry", {{700, &first.session, kSessionSize}}, nullptr},
      {"no buffer", {{701, nullptr, kSessionSize}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChipResult result;
    for (const auto& [type, buffer, length] : c.entries) result.entry(type, buffer, length);
    RclHolder holder;
    holder.add(result.container());
    EXPECT_EQ(rclhelp::getRfidSessionData(&holder.list()), c.expected);
  }
  EXPECT_EQ(rclhelp::getRfidSessionData(nullptr), nullptr);
  RclHolder empty;
  EXPECT_EQ(rclhelp::getRfidSessionData(&empty.list()), nullptr);
}

TEST(ChipDataHelpers, DrivingLicenceFileText) {
  using App = Session::Application;
  struct Case {
    const char* what;
    std::vector<App> applications;
    uint32_t fileType;
    uint32_t sessionLength;
    std::string expected;
  };
  // This start value tells text that was never written from text that was set to empty.
  const std::string untouched = "(untouched)";
  // "SGVsbG8=" decodes to "Hello", while "DL*1234" contains a character outside the Base64
  // alphabet and comes back unchanged. Application type 4 is the licence and type 1 the passport.
  // Within an application the search passes over files without data, but it does not go on to a
  // second licence application when the first lacks the file type.
  const Case cases[] = {
      {"Base64 decoded", {App{4, {{3, "SGVsbG8="}}}}, 3, kSessionSize, "Hello"},
      {"bytes that are no Base64 as they are", {App{4, {{3, "DL*1234"}}}}, 3, kSessionSize, "DL*1234"},
      {"the file of the type", {App{4, {{2, "eA=="}, {3, "eQ=="}}}}, 3, kSessionSize, "y"},
      {"a file without data is passed over", {App{4, {{3, ""}, {3, "eg=="}}}}, 3, kSessionSize, "z"},
      {"no file of the type", {App{4, {{2, "eA=="}}}}, 3, kSessionSize, untouched},
      {"only a passport application", {App{1, {{3, "eA=="}}}}, 3, kSessionSize, untouched},
      {"the first licence application only", {App{4, {{2, "eA=="}}}, App{4, {{3, "eQ=="}}}}, 3, kSessionSize,
       untouched},
      {"a licence application after a passport one", {App{1, {}}, App{4, {{3, "eQ=="}}}}, 3, kSessionSize, "y"},
      {"a session entry shorter than the record", {App{4, {{3, "eA=="}}}}, 3, 40, untouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session session(c.applications);
    ChipResult result;
    result.entry(701, &session.session, c.sessionLength);
    RclHolder holder;
    holder.add(result.container());
    std::string text = untouched;
    rclhelp::getEdlFileText(holder, c.fileType, text);
    EXPECT_EQ(text, c.expected);
  }
  // With no chip result in the holder, the text must stay empty.
  RclHolder none;
  std::string text;
  rclhelp::getEdlFileText(none, 3, text);
  EXPECT_TRUE(text.empty());
  Session noApplications({});
  // Here the session entry itself is valid, with the right type and length, but it has no
  // application list at all. This differs from a list with zero applications and must also leave
  // the text alone.
  noApplications.session.Applications = nullptr;
  ChipResult result;
  result.entry(701, &noApplications.session, kSessionSize);
  RclHolder holder;
  holder.add(result.container());
  rclhelp::getEdlFileText(holder, 3, text);
  EXPECT_TRUE(text.empty());
}
