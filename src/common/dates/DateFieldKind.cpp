// Classification of visual field types by the kind of date they hold.
#include <algorithm>
#include <iterator>

#include "common/dates/DateUtils.h"
#include "common/resources/LookupTables.h"

namespace {

// Field types of the driving-licence class dates (ft_DLClassCode_<class>_From
// and _To) for the 63 classes A1, A, B, C1, C, D1, D, BE, C1E, CE, D1E, DE, M,
// L, T, AM, A2, B1, A3, C2, B2, D2, B2E, G, J, LC, BTP, C3, E, F, FA, FA1, FB,
// G1, H, I, K, LK, N, S, TB, TM, TR, TV, V, W, LR, MR, HR, HC, MC, RE, R, CA,
// NT, TN, D3, CD, RM, PW, EB, EC, EC1, in that order.
constexpr int32_t kDlClassFrom[] = {
    378, 381, 384, 387, 390, 393, 396, 399, 402, 405, 408, 411, 414, 417, 420, 423,
    426, 429, 469, 472, 475, 478, 481, 484, 487, 490, 524, 527, 530, 533, 536, 539,
    542, 545, 548, 551, 554, 557, 560, 563, 566, 569, 572, 575, 578, 581, 601, 604,
    607, 610, 613, 616, 619, 622, 628, 631, 634, 638, 651, 654, 657, 660, 663};
constexpr int32_t kDlClassTo[] = {
    379, 382, 385, 388, 391, 394, 397, 400, 403, 406, 409, 412, 415, 418, 421, 424,
    427, 430, 470, 473, 476, 479, 482, 485, 488, 491, 526, 529, 532, 535, 538, 541,
    544, 547, 550, 553, 556, 559, 562, 565, 568, 571, 574, 577, 580, 583, 602, 605,
    608, 611, 614, 617, 620, 623, 629, 632, 635, 639, 653, 656, 659, 662, 665};
static_assert(std::size(kDlClassFrom) == 63 && std::size(kDlClassTo) == 63);

// End of validity: expiry, resident until, permit expiry, visa valid until,
// status expiry, endorsement expiry, certificate valid to, DTC expiry, date of
// flight, first and second renewal, insurance expiry, alternative expiry.
constexpr int32_t kEndDates[] = {3, 72, 91, 102, 251, 269, 330, 339, 356, 511, 512, 596, 637};
// Start of validity: issue, registration, resident from, permit issue, visa
// valid from, record created, duplicate, revision, creation, certificate valid
// from, boarding-pass issue, first issue, old issue, military service from,
// first positive test result.
constexpr int32_t kStartDates[] = {4,   70,  71,  93,  101, 175, 176, 270,
                                   302, 329, 358, 446, 599, 626, 691};
// Birth dates: holder, also-known-as, mother, father, wife, husband.
constexpr int32_t kBirthDates[] = {5, 110, 503, 504, 591, 592};
// Other dates: under-21/18/19 dates, exam, personalisation, military service
// to, payment period from/to, arrival, retirement, specimen collection.
constexpr int32_t kOtherDates[] = {23, 174, 266, 275, 320, 627, 642, 643, 646, 681, 686};

template <size_t N>
bool Contains(const int32_t (&list)[N], int32_t value) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

}  // namespace

bool IsDLCategoryFieldType(int32_t fieldType) {
  const auto& categories = GetDLCategoriesMap();
  return std::any_of(categories.begin(), categories.end(), [&](const auto& entry) {
    return entry.second.secondDateFieldType == fieldType;
  });
}

int32_t GetDateFieldKind(int32_t fieldType, bool excludeDLCategories) {
  if (!excludeDLCategories && IsDLCategoryFieldType(fieldType)) return 1;
  if (Contains(kEndDates, fieldType) || Contains(kDlClassTo, fieldType)) return 2;
  if (Contains(kStartDates, fieldType) || Contains(kDlClassFrom, fieldType)) return 4;
  if (Contains(kBirthDates, fieldType)) return 3;
  if (Contains(kOtherDates, fieldType)) return 1;
  return 0;
}
