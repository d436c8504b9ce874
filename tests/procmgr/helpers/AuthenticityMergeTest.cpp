// Merging authenticity deliveries into one container per result type and
// page: duplicates, the per-type reductions, replaced element lists and the
// order of the merged checks.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/AuthenticityElements.h"

#include "procmgr/helpers/authenticity_merge.h"
#include "results/container_copy.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"

using common::container::RclHolder;

namespace {

// The id reaches a record only for check types of the Image kind. For other kinds makeElement
// drops it and elementsOf reports 0, so cases for those types leave it at its default.
struct Elem {
  uint16_t result;
  uint16_t type;
  uint16_t id = 0;
};

// An element record of the kind the check type uses.
void* makeElement(int32_t checkType, const Elem& e) {
  // The record layout depends on the check type, since the list stores plain void pointers.
  // elementsOf makes the same choice when it casts back, so the two must be changed together.
  if (AuthenticityElementKindOf(checkType) == AuthenticityElementKind::Image) {
    auto* element = new TAuthenticityImageElement{};
    element->ElementResult = e.result;
    element->ElementType = e.type;
    element->ElementID = e.id;
    return element;
  }
  const AuthenticityElementKind kind = AuthenticityElementKindOf(checkType);
  // Kinds with a layout of their own are built by the shared helper, which gets only the check
  // type and the result; e.type is not used for them.
  if (kind != AuthenticityElementKind::General && kind != AuthenticityElementKind::None)
    return authtest::NewElementFor(checkType, e.result, 0);
  auto* element = new TAuthenticityElement{};
  element->ElementResult = e.result;
  element->ElementType = e.type;
  return element;
}

struct Check {
  int32_t type;
  int32_t result;
  std::vector<Elem> elements;
};

// The list is a tree of raw pointers, and a plain delete of the top record would not follow them
// to the checks and elements.
struct ListDeleter {
  void operator()(TAuthenticityCheckList* list) const { FreeAuthenticityCheckList(list); }
};
using OwnedList = std::unique_ptr<TAuthenticityCheckList, ListDeleter>;

// Builds the whole tree on the heap. The Result of a check is taken as given and not derived from
// its elements, so a case can hand in a check that says 1 while its element says 0. {{512, 1, {{1,
// 5}}}} becomes a list with Count 1, whose check has Type 512, Result 1 and one element.
OwnedList makeList(const std::vector<Check>& checks) {
  OwnedList list(new TAuthenticityCheckList{static_cast<int32_t>(checks.size()), nullptr});
  list->List = results::NewArray<TAuthenticityCheckResult*>(checks.size());
  for (size_t i = 0; i < checks.size(); ++i) {
    auto* check = new TAuthenticityCheckResult{};
    check->Type = checks[i].type;
    check->Result = checks[i].result;
    check->Count = static_cast<int32_t>(checks[i].elements.size());
    check->List = results::NewArray<void*>(checks[i].elements.size());
    for (size_t e = 0; e < checks[i].elements.size(); ++e)
      check->List[e] = makeElement(checks[i].type, checks[i].elements[e]);
    list->List[i] = check;
  }
  return list;
}

// The container only borrows the list, so the caller's OwnedList must live longer than any holder
// that refers to it. A null list gives a container with a null buffer, which several tests use as
// an empty stored result.
TResultContainer record(uint32_t resultType, TAuthenticityCheckList* list, uint32_t page) {
  TResultContainer c{};
  c.result_type = resultType;
  c.buf_length = 12;
  c.buffer = reinterpret_cast<uint8_t*>(list);
  c.page_idx = page;
  return c;
}

// The buffer is dereferenced unchecked, so the container must have one and it must hold a check
// list.
const TAuthenticityCheckList& listOf(const TResultContainer& c) {
  return *reinterpret_cast<const TAuthenticityCheckList*>(c.buffer);
}

// The check of the type in the container, null when absent.
const TAuthenticityCheckResult* checkOf(const TResultContainer& c, int32_t type) {
  const TAuthenticityCheckList& list = listOf(c);
  for (int32_t i = 0; i < list.Count; ++i)
    if (list.List[i] && list.List[i]->Type == type) return list.List[i];
  return nullptr;
}

// Turns the records back into Elem values, in list order, so that they can be compared with a
// case's expectation.
std::vector<Elem> elementsOf(const TAuthenticityCheckResult& check) {
  std::vector<Elem> out;
  for (int32_t i = 0; i < check.Count; ++i) {
    if (AuthenticityElementKindOf(check.Type) == AuthenticityElementKind::Image) {
      const auto* e = static_cast<const TAuthenticityImageElement*>(check.List[i]);
      out.push_back({e->ElementResult, e->ElementType, e->ElementID});
    } else {
      const auto* e = static_cast<const TAuthenticityElement*>(check.List[i]);
      out.push_back({e->ElementResult, static_cast<uint16_t>(e->ElementType), 0});
    }
  }
  return out;
}

// The comparison depends on order: {1,5},{1,6} differs from {1,6},{1,5}. The expected lists
// therefore also fix where a merged element ends up.
bool sameElements(const std::vector<Elem>& a, const std::vector<Elem>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].result != b[i].result || a[i].type != b[i].type || a[i].id != b[i].id) return false;
  return true;
}

// Merges the two deliveries, in order, into an empty holder and returns the
// single container left for the page.
TResultContainer mergeTwo(RclHolder& holder, uint32_t resultType, const std::vector<Check>& first,
                          const std::vector<Check>& second) {
  // Both deliveries are freed when this function returns, so the merged result must not share
  // memory with them. The returned container is a shallow copy whose buffer belongs to the holder,
  // which is why the caller passes the holder in and keeps it alive while reading.
  OwnedList a = makeList(first);
  OwnedList b = makeList(second);
  rclhelp::mergeAuthenticityResults(holder, a.get(), resultType, 1);
  rclhelp::mergeAuthenticityResults(holder, b.get(), resultType, 1);
  auto found = holder.findByTypeAndPage(resultType, 1);
  EXPECT_EQ(found.size(), 1u);
  // The EXPECT above does not stop the function, so an empty result needs a value to return.
  return found.empty() ? TResultContainer{} : *found.front();
}

}  // namespace

TEST(AuthenticityMerge, EmptyDeliveryChangesNothing) {
  RclHolder holder;
  TResultContainer empty = record(20, nullptr, 1);
  holder.add(empty);
  OwnedList none = makeList({});
  // A list with no checks and a null list are treated alike: neither adds a container nor removes
  // the stored one without a buffer. Only a delivery that has checks replaces such a container, as
  // NullBufferContainersAreRemovedAndPagesKeptApart shows.
  rclhelp::mergeAuthenticityResults(holder, none.get(), 20, 1);
  rclhelp::mergeAuthenticityResults(holder, nullptr, 20, 1);
  EXPECT_EQ(holder.list().Count, 1u);  // the empty container stays
}

TEST(AuthenticityMerge, FirstDeliveryIsAnOwnedCopyOnThePage) {
  for (uint32_t page : {0u, 3u, 255u}) {
    // A new holder for each page makes every delivery the first one, so index 0 is the container
    // it created.
    RclHolder holder;
    OwnedList list = makeList({{512, 1, {{1, 5}}}});
    rclhelp::mergeAuthenticityResults(holder, list.get(), 20, page);
    ASSERT_EQ(holder.list().Count, 1u) << page;
    const TResultContainer& c = holder.list().List[0];
    EXPECT_EQ(c.page_idx, page);
    EXPECT_EQ(c.light, 0u);
    EXPECT_EQ(c.buf_length, 12u);
    EXPECT_TRUE(holder.isOwned(c));
    // The unary plus makes a temporary value of the pointer, so the macro's reference parameter
    // does not bind to the struct field itself.
    EXPECT_NE(+c.buffer, reinterpret_cast<uint8_t*>(list.get()));  // a deep copy
    ASSERT_NE(checkOf(c, 512), nullptr);
  }
}

TEST(AuthenticityMerge, PerTypeDuplicatesAndReductions) {
  struct Case {
    const char* name;
    int32_t type;
    std::vector<Elem> first, second, merged;
    int32_t result;
  };
  // Element results are 0 for failed, 1 for passed and 2 for not done. Type 512 matches elements
  // by type alone, and liveness by type and id; on a match failed wins over not done, and not done
  // over passed. Fingerprint elements are dropped only when result, type and id all agree. Type 8
  // keeps even exact duplicates, and the barcode format takes the second delivery's elements
  // alone.
  const std::vector<Case> cases = {
      {"512 passed then failed keeps the failed", 512, {{1, 5}}, {{0, 5}}, {{0, 5}}, 0},
      {"512 failed then passed keeps the failed", 512, {{0, 5}}, {{1, 5}}, {{0, 5}}, 0},
      {"512 duplicate kept once", 512, {{1, 5}}, {{1, 5}}, {{1, 5}}, 1},
      {"512 other types both stay", 512, {{1, 5}}, {{1, 6}}, {{1, 5}, {1, 6}}, 1},
      {"512 passed then not done", 512, {{1, 5}, {1, 7}}, {{2, 5}}, {{2, 5}, {1, 7}}, 2},
      {"fingerprint duplicate kept once", 0x100000, {{1, 3, 9}}, {{1, 3, 9}}, {{1, 3, 9}}, 1},
      {"fingerprint other result both stay", 0x100000, {{1, 3, 9}}, {{0, 3, 9}}, {{1, 3, 9}, {0, 3, 9}}, 0},
      {"liveness passed and not done", 0x200000, {{1, 3, 9}}, {{2, 3, 9}}, {{2, 3, 9}}, 2},
      {"liveness failed and not done", 0x200000, {{0, 3, 9}}, {{2, 3, 9}}, {{0, 3, 9}}, 0},
      {"liveness other id both stay", 0x200000, {{1, 3, 9}}, {{0, 3, 8}}, {{1, 3, 9}, {0, 3, 8}}, 0},
      {"other type accumulates", 8, {{1, 5}}, {{1, 5}}, {{1, 5}, {1, 5}}, 1},
      {"barcode format replaced", 0x10000, {{0, 5}, {0, 6}}, {{1, 7}}, {{1, 7}}, 1},
  };
  for (const Case& c : cases) {
    RclHolder holder;
    // Both checks are handed in with Result 1 whatever their elements say, so an expected 0 or 2
    // can only come from the merged elements. In "512 passed then not done", {2,5} takes the place
    // of {1,5} and {1,7} stays behind it; one element is not done and none failed, so the check
    // reads 2.
    TResultContainer merged = mergeTwo(holder, 20, {{c.type, 1, c.first}}, {{c.type, 1, c.second}});
    const TAuthenticityCheckResult* check = checkOf(merged, c.type);
    ASSERT_NE(check, nullptr) << c.name;
    EXPECT_TRUE(sameElements(elementsOf(*check), c.merged)) << c.name;
    EXPECT_EQ(check->Result, c.result) << c.name;
  }
}

TEST(AuthenticityMerge, PortraitComparisonReplacesPortraitElements) {
  {
    RclHolder holder;
    // The second delivery has no portrait check at all. The arrival of type 0x100000 in a type 34
    // container is what empties the element list of the stored 0x8000 check, taking its Count from
    // 2 to 0.
    TResultContainer merged =
        mergeTwo(holder, 34, {{0x8000, 0, {{0, 5}, {1, 6}}}}, {{0x100000, 1, {{1, 2, 2}}}});
    const TAuthenticityCheckResult* portrait = checkOf(merged, 0x8000);
    ASSERT_NE(portrait, nullptr);
    EXPECT_EQ(portrait->Count, 0);
    EXPECT_EQ(portrait->Result, 0);  // its result stays
    ASSERT_NE(checkOf(merged, 0x100000), nullptr);
  }
  {
    RclHolder holder;
    // With no portrait check in either delivery there is nothing to empty, and the merge must not
    // create one.
    TResultContainer merged = mergeTwo(holder, 34, {{0x100000, 1, {{1, 2, 2}}}}, {{0x100000, 1, {{1, 2, 3}}}});
    EXPECT_EQ(checkOf(merged, 0x8000), nullptr);
  }
  {
    // In an authenticity container (20) the portrait check accumulates.
    RclHolder holder;
    TResultContainer merged = mergeTwo(holder, 20, {{0x8000, 1, {{1, 5}}}}, {{0x40, 1, {}}});
    ASSERT_NE(checkOf(merged, 0x8000), nullptr);
    EXPECT_EQ(checkOf(merged, 0x8000)->Count, 1);
  }
}

TEST(AuthenticityMerge, ChecksComeInAscendingTypeAndTheMergedContainerLast) {
  RclHolder holder;
  // The types are out of order within each delivery, and their ranges overlap between the two.
  // Simply appending the second list, or sorting only the new checks, would not give the expected
  // order.
  OwnedList a = makeList({{0x200000, 1, {}}, {8, 1, {}}});
  OwnedList b = makeList({{512, 1, {}}, {2, 1, {}}});
  rclhelp::mergeAuthenticityResults(holder, a.get(), 20, 1);
  TResultContainer other{};
  other.result_type = 3;
  // This container is added between the two merges. The type 20 container was at index 0 until
  // then; the second merge puts it behind this one, at index 1.
  holder.add(other);
  rclhelp::mergeAuthenticityResults(holder, b.get(), 20, 1);
  ASSERT_EQ(holder.list().Count, 2u);
  const TResultContainer& merged = holder.list().List[1];
  ASSERT_EQ(merged.result_type, 20u);
  const TAuthenticityCheckList& list = listOf(merged);
  std::vector<int32_t> types;
  for (int32_t i = 0; i < list.Count; ++i) types.push_back(list.List[i]->Type);
  // This order is purely numeric, unlike the presentation order that
  // rclhelp::sortAuthenticityResults gives.
  EXPECT_EQ(types, (std::vector<int32_t>{2, 8, 512, 0x200000}));
}

TEST(AuthenticityMerge, NullBufferContainersAreRemovedAndPagesKeptApart) {
  RclHolder holder;
  // Page 1 starts with a container that has no buffer. The merge into page 1 has to remove it,
  // otherwise two containers of that page would be found below.
  holder.add(record(20, nullptr, 1));
  OwnedList a = makeList({{8, 1, {{1, 1}}}});
  rclhelp::mergeAuthenticityResults(holder, a.get(), 20, 2);
  // The same list can be delivered twice because the merge copies it and leaves the source alone.
  rclhelp::mergeAuthenticityResults(holder, a.get(), 20, 1);
  EXPECT_EQ(holder.findByTypeAndPage(20, 1).size(), 1u);
  EXPECT_EQ(holder.findByTypeAndPage(20, 2).size(), 1u);
  for (TResultContainer* c : holder.findByType(20)) EXPECT_NE(+c->buffer, nullptr);
}

// A delivery into a container the holder only references must not be lost:
// a failed check would vanish and the document would read as passed.
TEST(AuthenticityMerge, ReferencedContainerIsReplacedByAnOwnedMergedCopy) {
  OwnedList stored = makeList({{512, 1, {{1, 5}}}});
  // The holder refers to the list owned by stored. That list is declared first and so destroyed
  // last, after the holder.
  TResultContainer referenced = record(20, stored.get(), 1);
  RclHolder holder;
  holder.add(referenced);
  // The delivery clashes with the stored check and also brings a new one. For type 512 the stored
  // {1,5} meets {0,5}, so only the failed element remains and the Result turns from 1 to 0; type
  // 0x40 is added as it is.
  OwnedList delivery = makeList({{512, 0, {{0, 5}}}, {0x40, 0, {{0, 1}}}});
  rclhelp::mergeAuthenticityResults(holder, delivery.get(), 20, 1);
  auto found = holder.findByTypeAndPage(20, 1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(holder.isOwned(*found.front()));
  const TAuthenticityCheckResult* photo = checkOf(*found.front(), 512);
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->Result, 0);
  EXPECT_TRUE(sameElements(elementsOf(*photo), {{0, 5}}));
  ASSERT_NE(checkOf(*found.front(), 0x40), nullptr);
  // The referenced list itself is untouched.
  EXPECT_EQ(stored->Count, 1);
  // The merge has to work on a copy: writing the failed result into the referenced list would
  // change data that the holder does not own.
  EXPECT_EQ(stored->List[0]->Result, 1);
}

TEST(AuthenticityMerge, FromListAndContainerSkipOtherTypesAndNullBuffers) {
  OwnedList a = makeList({{8, 1, {}}});
  OwnedList b = makeList({{0x100000, 1, {}}});
  OwnedList c = makeList({{0x8000, 1, {}}});
  OwnedList d = makeList({{2, 1, {}}});
  // Types 20, 39 and 34 are merged, type 3 is passed over although it has a list, and the last
  // record is passed over for its null buffer. Five records thus leave three containers.
  std::vector<TResultContainer> records = {record(20, a.get(), 0), record(39, b.get(), 0),
                                           record(34, c.get(), 0), record(3, d.get(), 0),
                                           record(20, nullptr, 4)};
  TResultContainerList list{static_cast<uint32_t>(records.size()), records.data()};
  RclHolder holder;
  rclhelp::mergeAuthenticityResultsFromList(holder, &list);
  // The null list, the null container and the container without a buffer must all leave the holder
  // as it is, so the count checked after them is still the one from the first call.
  rclhelp::mergeAuthenticityResultsFromList(holder, nullptr);
  rclhelp::mergeAuthenticityContainer(holder, nullptr);
  rclhelp::mergeAuthenticityContainer(holder, &records[4]);
  EXPECT_EQ(holder.list().Count, 3u);
  EXPECT_EQ(holder.findByType(3).size(), 0u);
  EXPECT_EQ(holder.findByTypeAndPage(20, 4).size(), 0u);
  // Merging the same record again finds the stored type 8 check and joins it, so there is still
  // one container of type 20.
  rclhelp::mergeAuthenticityContainer(holder, &records[0]);
  ASSERT_EQ(holder.findByType(20).size(), 1u);
  EXPECT_EQ(checkOf(*holder.findByType(20).front(), 8)->Count, 0);
}
