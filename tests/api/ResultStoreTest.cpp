// The result store of the main object and the delivery to the host's
// callbacks.
#include <algorithm>
#include <stdexcept>
#include <thread>

#include "ApiTestSupport.h"
#include "api/ResultListOps.h"
#include "api/ResultQueries.h"
#include "common/LogCapture.h"
#include "results/records/device_type_records.h"
#include "results/records/verified_field_records.h"

namespace {

using apitest::ApiTest;

class ResultStoreTest : public ApiTest {
 protected:
  // Stores a result of the type's own record kind (text fields, byte
  // arrays, authenticity checks or graphic fields) and releases the
  // builder's copy.
  void Store(uint32_t type, uint32_t page, uint32_t listIdx = 0, bool force = false) {
    // The record kind has to fit the type, because the code that copies and frees a container
    // reads its buffer according to the type. A new type used in a test needs a branch here unless
    // it holds text fields.
    TResultContainer c{};
    if (type == 48 || type == 109 || type == 25) {
      c = apitest::BytesResult(type, "bytes", page);
    } else if (type == 34 || type == 20) {
      c = apitest::AuthenticityResult({{1, {1}}}, page);
      // The builder makes a type-20 container. Type 34 uses the same record, so changing the type
      // is enough.
      c.result_type = type;
    } else if (type == 35 || type == 32 || type == 38) {
      c = apitest::GraphicsResult(type, page);
    } else {
      c = apitest::TextResult(type, {{1, "X"}}, page);
    }
    c.list_idx = listIdx;
    object->AddResult(&c, force);
    apitest::Release(c);
  }
  // The pairs are type and page in the order of the list, so comparing them checks the order of
  // the results too.
  std::vector<std::pair<uint32_t, uint32_t>> Stored() {
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    const auto& list = object->Results();
    for (uint32_t i = 0; i < list.Count; ++i) entries.emplace_back(list.List[i]->result_type, list.List[i]->page_idx);
    return entries;
  }
};

TEST_F(ResultStoreTest, AddingReplacesTheSameTypePageAndListIndexOnly) {
  Store(3, 1, 0);
  Store(3, 1, 0);
  // The second add has the same type, page and list index and takes the place of the first. The
  // next two differ in the list index and in the page, which makes three.
  EXPECT_EQ(object->Results().Count, 1u);
  Store(3, 1, 1);
  Store(3, 2, 0);
  EXPECT_EQ(object->Results().Count, 3u);
}

TEST_F(ResultStoreTest, PagesAreAssignedByTheCurrentPage) {
  object->SetCurrentPage(3);
  Store(3, 0xFFFFFFFFu);      // not yet assigned: the current page
  Store(17, 255, 0, true);    // the whole document stays 255, even forced
  Store(18, 7, 0, true);      // forced onto the current page
  Store(18, 8, 0, false);     // kept
  EXPECT_EQ(Stored(), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 3}, {17, 255}, {18, 3}, {18, 8}}));
}

TEST_F(ResultStoreTest, TheCallersContainerStaysItsOwn) {
  TResultContainer c = apitest::TextResult(3, {{51, "P<UTO"}}, 0);
  object->AddResult(&c, false);
  ASSERT_EQ(object->Results().Count, 1u);
  // Different buffer addresses show that the store has made its own copy of the record and not
  // just of the container.
  EXPECT_NE(static_cast<const void*>(object->Results().List[0]->buffer), static_cast<const void*>(c.buffer));
  // The caller's record is released before the stored text is read, so the comparison below can
  // succeed only on the store's own copy.
  apitest::Release(c);
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(object->Results().List[0]->buffer);
  EXPECT_STREQ(info->pArrayFields[0].Buf_Text, "P<UTO");
}

TEST_F(ResultStoreTest, PageIndexesAreAssignedOnce) {
  Store(3, 0xFFFFFFFFu);
  Store(17, 4);
  // No current page is set, so the first result is still unassigned and gets page 2. The type-17
  // result already has page 4 and keeps it.
  EXPECT_EQ(object->UpdateCurrentResultIndexes(2, false), 2);
  EXPECT_EQ(Stored(), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 2}, {17, 4}}));
  EXPECT_EQ(object->LastAssignedPage(), 2);
  // No result is left to assign, so page 5 is not used: the call returns the page assigned last,
  // and LastAssignedPage stays the same.
  EXPECT_EQ(object->UpdateCurrentResultIndexes(5, false), 2);
  EXPECT_EQ(object->LastAssignedPage(), 2);
}

TEST_F(ResultStoreTest, FlushKeepsTheCurrentPageOrEverythingDuringMultiPage) {
  object->SetCurrentPage(1);
  Store(3, 0);
  Store(3, 1);
  // With true the results of the current page 1 stay and the one of page 0 goes.
  object->FlushResultsList(true);
  EXPECT_EQ(Stored(), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 1}}));
  Store(17, 0);
  object->SetMultiPageInProgress(true);
  // False would drop everything, as the last flush of this test shows. While a multi-page run is
  // in progress nothing is removed, so both results are still there.
  object->FlushResultsList(false);
  EXPECT_EQ(object->Results().Count, 2u);
  object->SetMultiPageInProgress(false);
  object->FlushResultsList(false);
  EXPECT_EQ(object->Results().Count, 0u);
}

TEST_F(ResultStoreTest, TheSafeViewLeavesOutChipResults) {
  for (uint32_t type : {3u, 102u, 48u, 109u, 17u}) Store(type, 0);
  ASSERT_EQ(object->Results().Count, 5u);
  // The view is made from the stored list at this moment. Types 102, 48 and 109 are left out, and
  // the remaining two keep their order.
  object->RebuildSafeResults();
  std::vector<uint32_t> types;
  for (uint32_t i = 0; i < object->SafeResults().Count; ++i) types.push_back(object->SafeResults().List[i]->result_type);
  EXPECT_EQ(types, (std::vector<uint32_t>{3, 17}));
}

// A removal of one type keeps the host's view on the containers that stay,
// before any later addition makes it again: none of its entries is a freed
// container.
TEST_F(ResultStoreTest, TheSafeViewFollowsARemovalOfOneType) {
  // Each case removes one of the stored types 3, 102, 17 and 20. Type 102 is not in the view to
  // begin with, so removing it leaves the view at {3, 17, 20}.
  const struct {
    uint32_t removed;
    std::vector<uint32_t> view;
  } cases[] = {{3, {17, 20}}, {102, {3, 17, 20}}, {17, {3, 20}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.removed);
    // Each case starts from an empty store, so the removal of the case before has no effect on it.
    object->FlushResultsList(false);
    for (uint32_t type : {3u, 102u, 17u, 20u}) Store(type, 0);
    object->RebuildSafeResults();
    ASSERT_EQ(object->SafeResults().Count, 3u);
    // The view is deliberately not rebuilt after this call: the removal itself has to bring it up
    // to date.
    object->RemoveResultsOfType(c.removed);
    const auto& stored = object->Results();
    std::vector<uint32_t> types;
    for (uint32_t i = 0; i < object->SafeResults().Count; ++i) {
      const TResultContainer* entry = object->SafeResults().List[i];
      // The addresses are compared because the view points at the stored containers themselves. An
      // entry that is missing from the stored list would be a pointer to a removed container.
      EXPECT_NE(std::find(stored.List, stored.List + stored.Count, entry), stored.List + stored.Count)
          << "view entry " << i << " is no stored container";
      // Read as the host reads it (a freed container shows under the
      // address sanitizer).
      types.push_back(entry->result_type);
    }
    EXPECT_EQ(types, c.view);
  }
}

TEST_F(ResultStoreTest, ChipAndComparisonResultsAreCleared) {
  for (uint32_t type : {3u, 35u, 32u, 38u, 34u, 102u, 48u, 109u}) Store(type, 0);
  ASSERT_EQ(object->Results().Count, 8u);
  object->ClearChipAndComparisonResults();
  // Seven of the eight types go: the chip results 102, 48 and 109, the comparison result 34, and
  // the graphic results 35, 32 and 38.
  EXPECT_EQ(Stored(), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 0}}));
}

TEST_F(ResultStoreTest, AuthenticityResultsOfThePageAreMerged) {
  object->SetCurrentPage(0);
  TResultContainer first = apitest::AuthenticityResult({{1, {1}}, {2, {2}}});
  TResultContainer second = apitest::AuthenticityResult({{0x10000, {50}}});
  object->AddOrMergeResult(&first);
  object->AddOrMergeResult(&second);
  ASSERT_EQ(object->Results().Count, 1u);
  const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(object->Results().List[0]->buffer);
  // The two checks of the first result and the one of the second make three. The merged check is
  // appended, so it is found at index 2.
  ASSERT_EQ(list->Count, 3);
  EXPECT_EQ(list->List[2]->Type, 0x10000);
  EXPECT_EQ(static_cast<const TAuthenticityElement*>(list->List[2]->List[0])->ElementType, 50);
  // Both containers are still the test's to release, whether their content was stored or merged.
  apitest::Release(first);
  apitest::Release(second);

  // Another type: the first one stays, the second is not stored.
  TResultContainer a = apitest::TextResult(3, {{1, "A"}}, 0);
  TResultContainer b = apitest::TextResult(3, {{1, "B"}}, 0);
  object->AddOrMergeResult(&a);
  object->AddOrMergeResult(&b);
  const TResultContainer* stored = object->FindResultByType(3);
  ASSERT_NE(stored, nullptr);
  EXPECT_STREQ(reinterpret_cast<const TDocVisualExtendedInfo*>(stored->buffer)->pArrayFields[0].Buf_Text, "A");
  apitest::Release(a);
  apitest::Release(b);
}

// The text made for the stored authenticity result before a merge would
// still show the checks without the merged ones.
TEST_F(ResultStoreTest, AMergeIntoAStoredAuthenticityResultDropsItsText) {
  object->SetCurrentPage(0);
  TResultContainer first = apitest::AuthenticityResult({{1, {1}}});
  object->AddOrMergeResult(&first);
  const TResultContainer* before = lumtar40::CheckResult(20, 0, 0x10000, 0);
  ASSERT_NE(before, nullptr);
  // The text is copied here because the merge below drops the one held by the container.
  const std::string oldText = apitest::Text(before);
  ASSERT_FALSE(oldText.empty());

  TResultContainer second = apitest::AuthenticityResult({{0x10000, {50}}});
  object->AddOrMergeResult(&second);
  ASSERT_EQ(object->Results().Count, 1u);
  // The merge empties the text instead of extending it, so the next query has to make it anew,
  // with the check of type 0x10000 included.
  EXPECT_EQ(object->Results().List[0]->XML_buffer, nullptr);
  const TResultContainer* after = lumtar40::CheckResult(20, 0, 0x10000, 0);
  ASSERT_NE(after, nullptr);
  EXPECT_NE(apitest::Text(after), oldText);
  apitest::Release(first);
  apitest::Release(second);
}

TEST_F(ResultStoreTest, ANewDocumentDropsTextsAndGetsANewIdentifier) {
  Store(3, 0);
  lumtar40::SetText(*object->Results().List[0], "<x/>", 4);
  // The 16 bytes are copied because DocumentId hands out a pointer, which could show the new
  // identifier after the next call.
  const std::vector<uint8_t> before(object->DocumentId(), object->DocumentId() + 16);
  object->NewDocumentId(5);
  EXPECT_EQ(object->Results().List[0]->XML_buffer, nullptr);
  EXPECT_EQ(object->Results().List[0]->XML_length, 0u);
  EXPECT_NE(std::vector<uint8_t>(object->DocumentId(), object->DocumentId() + 16), before);
  EXPECT_EQ(object->DocumentFlags(), 5u);
  // A random GUID: version 4 in the third group, RFC 4122 variant.
  EXPECT_EQ(object->DocumentId()[6] >> 4, 4);
  EXPECT_EQ(object->DocumentId()[8] & 0xC0, 0x80);
}

TEST_F(ResultStoreTest, OneDeviceTypeResultPerPage) {
  apitest::FakeReader* reader = AddReader(reader_kind::kOwn);
  reader->deviceType = 0x10000002;
  object->AddDeviceTypeResult(reader, 5, 1);
  reader->deviceType = 0x10000003;
  object->AddDeviceTypeResult(reader, 6, 1);
  object->AddForcedDeviceTypeResult(0x10000004, 2, true);
  // Three calls leave two results. The second call for page 1 does not replace the first, which
  // keeps device type 0x10000002 and camera index 5, and the forced one goes to page 2.
  ASSERT_EQ(object->CountResultsOfType(82), 2u);
  const auto* first = reinterpret_cast<const TDeviceTypeInfo*>(object->FindResultByTypeAndPage(82, 1)->buffer);
  EXPECT_EQ(first->devType, 0x10000002u);
  EXPECT_EQ(first->cameraIndex, 5u);
  const auto* forced = reinterpret_cast<const TDeviceTypeInfo*>(object->FindResultByTypeAndPage(82, 2)->buffer);
  EXPECT_EQ(forced->devType, 0x10000004u);
  EXPECT_EQ(forced->execColorCompensation, 1u);
}

// ---- Delivery to the host ----

std::vector<std::pair<uint32_t, std::thread::id>> g_results;
std::vector<std::pair<int64_t, int64_t>> g_notes;
// Makes both callbacks throw, after they have noted the call, so that a delivery counts even when
// it ends in an exception.
bool g_throw = false;

// The callback types carry no context pointer, so what was received is kept in globals. The thread
// is noted to show that delivery happens on the caller's own thread.
void OnResult(const TResultContainer* c, int32_t* action, int32_t* parameter) {
  g_results.emplace_back(c->result_type, std::this_thread::get_id());
  // The slots may be null, as several tests pass none, so they are checked before they are
  // written.
  if (action) *action = 1;
  if (parameter) *parameter = 42;
  if (g_throw) throw std::runtime_error("host failure");
}

void OnNote(int64_t code, int64_t value) {
  g_notes.emplace_back(code, value);
  // An int is thrown on purpose: it is not derived from std::exception, so a handler for that
  // class alone would let it through.
  if (g_throw) throw 5;
}

class DeliveryTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    // The globals outlive a single test, so what an earlier one left behind is cleared before each
    // test.
    g_results.clear();
    g_notes.clear();
    g_throw = false;
  }
};

TEST_F(DeliveryTest, ResultsReachTheCallbackOnTheCallingThreadWithTheAnswerSlots) {
  TResultContainer c = apitest::TextResult(3, {{1, "X"}});
  object->ResultReceivingFunction(&c, nullptr, nullptr);
  EXPECT_TRUE(g_results.empty());  // no callback set
  lumtar40::SetCallbackFunc(&OnResult, &OnNote);
  int32_t action = 0, parameter = 0;
  object->ResultReceivingFunction(&c, &action, &parameter);
  ASSERT_EQ(g_results.size(), 1u);
  EXPECT_EQ(g_results[0].second, std::this_thread::get_id());
  EXPECT_EQ(action, 1);
  EXPECT_EQ(parameter, 42);
  apitest::Release(c);
}

TEST_F(DeliveryTest, ThrowingCallbacksDoNotStopDelivery) {
  lumtar40::SetCallbackFunc(&OnResult, &OnNote);
  g_throw = true;
  TResultContainer c = apitest::TextResult(3, {{1, "X"}});
  tavrin_test::LogCapture log;
  object->ResultReceivingFunction(&c, nullptr, nullptr);
  object->ResultReceivingFunction(&c, nullptr, nullptr);
  object->Notification(16, 1);
  EXPECT_EQ(g_results.size(), 2u);
  EXPECT_EQ(g_notes.size(), 1u);
  auto lines = log.take();
  size_t caught = 0;
  for (const auto& l : lines) caught += l.message.find("EXCEPTION CAUGHT") != std::string::npos;
  // Two results and one notification each threw once, and each exception left one log line: 2 + 1
  // = 3. The counts above show that a throw does not switch off later deliveries.
  EXPECT_EQ(caught, 3u);
  apitest::Release(c);
}

TEST_F(DeliveryTest, NotificationRules) {
  lumtar40::SetCallbackFunc(&OnResult, &OnNote);
  object->Notification(0, 0);  // never delivered
  // Code 0 is held back only together with value 0. With the value 3 it is delivered.
  object->Notification(0, 3);
  lumtar40::State().readerUnplugged = true;
  object->Notification(16, 1);  // dropped while unplugged
  object->Notification(1, 0);   // the disconnection still goes out
  TResultContainer c = apitest::TextResult(3, {{1, "X"}});
  // Results are dropped too while the reader is unplugged, so the callback's list stays empty.
  object->ResultReceivingFunction(&c, nullptr, nullptr);
  // The flag belongs to the library's shared state and not to this fixture, so it is put back
  // before the checks.
  lumtar40::State().readerUnplugged = false;
  EXPECT_EQ(g_notes, (std::vector<std::pair<int64_t, int64_t>>{{0, 3}, {1, 0}}));
  EXPECT_TRUE(g_results.empty());
  apitest::Release(c);
}

TEST_F(DeliveryTest, FreeForgetsTheCallbacks) {
  lumtar40::SetCallbackFunc(&OnResult, &OnNote);
  lumtar40::Free();
  EXPECT_EQ(lumtar40::State().resultCallback.load(), nullptr);
  EXPECT_EQ(lumtar40::State().notificationCallback.load(), nullptr);
  // Free has ended the library's state, so it is started again and the object fetched anew for the
  // rest of the fixture.
  ASSERT_EQ(lumtar40::Initialize(nullptr, 0), 0);
  object = lumtar40::MainObject();
}

}  // namespace
