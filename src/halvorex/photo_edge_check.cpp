// The checks of the printed frame along one edge of the holder's photo
// (alignment, hue, interruption, infrared visibility and line thickness of
// the two mask rows), and the photo command of the second passport group
// that runs them on the top and the left edge.
#include "halvorex/photo_edge_check.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "halvorex/authenticity.h"
#include "halvorex/check_support.h"
#include "halvorex/edge_lines.h"
#include "halvorex/photo_checks.h"
#include "halvorex/photo_strips.h"
#include "quorzel/identifiers.h"
#include "quorzel/record_memory.h"

namespace halvorex {

namespace {

using quorzel::ch_Check_Error;
using quorzel::ch_Check_OK;
using quorzel::ch_Check_WasNotDone;

// Option lengths become strip pixels through this constant, while CheckPhotoEdgeMasks uses its
// reference parameter only for mapping back, so both must be the same value, as they are in
// RunPassportPhotoChecksB.
constexpr int32_t kReference = 15800;
// The half period is 157 / 2 = 78.5 rounded up.
constexpr int32_t kPeriod = 157, kHalfPeriod = 79;
constexpr int32_t kLineCheckResolution = 19685;

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// A row with nothing but weak matches counts as found too; MissingUpperRow is stricter and wants
// strong ones in the lower row.
bool HasMatches(const TMaskList& l) { return l.count > 0 || l.weakCount > 0; }

// The bounds span the mask centres, so half a mask is added on each side to cover the printed
// masks themselves.
TRect Widened(const TMaskList& l) {
  return TRect{l.bounds.left - l.maskWidth / 2, l.bounds.top - l.maskHeight / 2, l.bounds.right + l.maskWidth / 2,
               l.bounds.bottom + l.maskHeight / 2};
}

// The box around one match of each row, with the upper match taken to lie above the lower one.
// Only x is compared, so that each side uses the half width of its own mask: up.x 100, down.x 140
// and widths of 40 give 80 to 160.
TRect PairRect(const TMaskMatch& down, const TMaskList& dl, const TMaskMatch& up, const TMaskList& ul) {
  TRect r{};
  r.top = up.y - ul.maskHeight / 2;
  r.bottom = down.y + dl.maskHeight / 2;
  if (up.x < down.x) {
    r.left = up.x - ul.maskWidth / 2;
    r.right = down.x + dl.maskWidth / 2;
  } else {
    r.left = down.x - dl.maskWidth / 2;
    r.right = up.x + ul.maskWidth / 2;
  }
  return r;
}

// The rectangle is in strip coordinates for elements 0 to 3, so a caller must also set failed[]
// for the element, or the rectangle is not mapped back into the image at the end.
void Fail(TAuthenticityElement* e, int16_t diagnose, const TRect& rect) {
  e->ElementResult = ch_Check_Error;
  e->ElementDiagnose = diagnose;
  e->ElementRect = rect;
}

// ElementRect is left alone, so an element that passes keeps the strip's rectangle in image
// coordinates.
void Pass(TAuthenticityElement* e) {
  e->ElementResult = ch_Check_OK;
  e->ElementDiagnose = 1;
}

}  // namespace

// Fills result with one element per check. The return code only tells whether the checks could
// run; the verdicts stand in the elements, and result->Result stays "not done". The list and its
// elements belong to the caller, also after an error code past the argument test, and the hues in
// down and up are overwritten.
int32_t CheckPhotoEdgeMasks(const ImageView& white, const ImageView* infrared, const ImageView* full, TMaskList* down,
                            TMaskList* up, bool usable, bool topEdge, int32_t reference, int32_t resolution,
                            const IppiRect& stripRect, int32_t edgeRow, int32_t* rowDistance,
                            TAuthenticityCheckResult* result) {
  if (!down || !up || !result) return kAuthMissingArgument;
  const TPhotoCheckOptions& o = PhotoCheckOptions();
  // The shortest gap that counts as an interruption, in strip pixels and truncated: an option
  // value of 10 gives 158000 / 10000 = 15.
  const int32_t P = o.Pattern_Interrupt_Porog * kReference / 10000;
  // Strip pixels per image pixel; with a resolution of 7900 it is 2, and a strip distance of 40 is
  // 20 in the image.
  const double r = double(reference) / resolution;
  // Set before any early return, so that -1 reliably means that no accepted distance was measured.
  if (rowDistance) *rowDistance = -1;
  const int32_t direction = topEdge ? 2 : -2;
  // The code below addresses the elements by index in this order, and RunPassportPhotoChecksB
  // pairs the top and left elements by the same index, so the order must be equal for both edges.
  static constexpr int32_t kTypes[5] = {10, 11, 9, 12, 18};
  result->Count = 5;
  result->Result = ch_Check_WasNotDone;
  result->List = static_cast<void**>(quorzel::AllocRecordMemory(5 * sizeof(void*)));
  TAuthenticityElement* el[5];
  for (int i = 0; i < 5; ++i) {
    el[i] = NewElement(kTypes[i]);
    el[i]->Visibility = 0;
    el[i]->ElementDiagnose = usable ? 0 : 8;
    el[i]->ElementRect = TRect{stripRect.x, stripRect.y, stripRect.x + stripRect.width, stripRect.y + stripRect.height};
    result->List[i] = el[i];
  }
  // The matches drawn on the white strip on every way out from here.
  struct SaveMatchesOnExit {
    // Only references and pointers are held, so the picture shows the lists as they are on
    // leaving, and the lists must outlive this object.
    const ImageView& white;
    const TMaskList *down, *up;
    const char* name;
    ~SaveMatchesOnExit() {
      SaveMatchesPicture(white, 24, {{down, kPenLime, kPenLime, kPenGreen}, {up, kPenBlack, kPenBlack, kPenGray}},
                         name);
    }
  } saveMatches{white, down, up, topEdge ? "FindMasks_Top.bmp" : "FindMasks_Left.bmp"};
  const bool lineCheck = resolution >= kLineCheckResolution;
  // Diagnosis 0 on both edges makes RunPassportPhotoChecksB drop the pair, so a line check that
  // the resolution does not allow is not reported unless a later step changes the element.
  if (!lineCheck) el[4]->ElementDiagnose = 0;
  PhotoMask downMask, upMask;
  const bool haveDown = HasMatches(*down), haveUp = HasMatches(*up);
  for (auto [list, mask, have] : {std::tuple{down, &downMask, haveDown}, std::tuple{up, &upMask, haveUp}}) {
    // A row without matches loads no mask, so its PhotoMask must not be handed to a check; the hue
    // comparison gets a null pointer instead.
    if (!have) continue;
    const char* name = PhotoMaskName(list->maskKind);
    if (!name) return kAuthUnknownMask;
    if (!LoadPhotoMask(name, *mask)) return kAuthReferenceFailed;
  }
  // The lower row is the anchor of every check, so nothing is measured without it. The diagnosis
  // is 114 when only the upper row was found and 118 when neither was; an unusable edge keeps its
  // 8. This is a regular outcome, hence code 0.
  if (!haveDown) {
    if (usable)
      for (int i = 0; i < 5; ++i)
        if (i != 4 || lineCheck) el[i]->ElementDiagnose = haveUp ? 114 : 118;
    return 0;
  }
  for (TMaskList* l : {down, up}) {
    if (!HasMatches(*l)) continue;
    // A hue that the comparison leaves unset then reads as the default, around which the allowed
    // range below is built.
    l->hue = o.Pattern_Hue_Def;
    for (auto& m : l->sorted) m.hue = o.Pattern_Hue_Def;
  }
  // The rows must enclose the edge. With edgeRow 60 and the lowest centre of the lower row at 55,
  // that row lies wholly above the edge, and the position and interruption checks are given up
  // with 114.
  const bool mismatch = down->bounds.bottom < edgeRow || (haveUp && up->bounds.top > edgeRow);
  int32_t t = o.Delta_Hue;
  // Marks the elements whose rectangle is still in strip coordinates. The thickness element has no
  // place here because its rectangle is not mapped below.
  bool failed[4] = {};

  // Row alignment and distance.
  TAuthenticityElement* e = el[0];
  if (!haveUp) {
    if (usable) e->ElementDiagnose = 114;
  } else if (mismatch) {
    e->ElementDiagnose = 114;
  } else {
    // The allowed sideways shift in strip pixels: an option value of 1 gives 15.8, rounded to 16.
    const int32_t s = RoundEven(o.Pattern_Shift_Max * kReference / 1000.0);
    // Kinds of equal parity, such as 1 and 3, are expected in line with each other; kinds 1 and 2
    // are expected half a period, 79 pixels, apart.
    const int32_t offset = (down->maskKind % 2) == (up->maskKind % 2) ? 0 : kHalfPeriod;
    int32_t shift = 0, li = 0, ui = 0;
    const bool aligned = CheckMaskRowsAlignment(*down, *up, kPeriod, offset, s, direction, &shift, &li, &ui);
    e->Reserved2 = std::abs(shift);
    if (aligned) {
      Pass(e);
    } else {
      LogLine(std::string(topEdge ? "TOP, " : "LEFT, ") + std::to_string(shift));
      // The indices from CheckMaskRowsAlignment address the raw matches, while those from
      // CheckMaskRowsDistance below address the sorted ones; they must not be mixed.
      Fail(e, 111, PairRect(down->raw[li], *down, up->raw[ui], *up));
      failed[0] = true;
    }
    // The expected distance between the rows and its tolerance depend on mask kind and edge: kind
    // 2 on the top edge gives 70 with one pixel of extra tolerance, on the left edge 72 without
    // it.
    int32_t q = down->maskKind > 1 ? 72 : 63, d = 0;
    if (topEdge) q -= 2, d = 1;
    int32_t distance = -1;
    const bool near = CheckMaskRowsDistance(*down, *up, offset, s, q, o.Pattern_Interrupt_ShiftY + d, &distance, &li,
                                            &ui);
    // The distance is handed out even when the alignment failed, since the caller uses it to judge
    // the other edge; one outside the tolerance is withheld.
    if (rowDistance) *rowDistance = near ? distance : -1;
    // An alignment failure keeps its diagnosis 111 and its rectangle; the distance verdict only
    // counts for aligned rows.
    if (!failed[0]) {
      if (near) {
        Pass(e);
      } else {
        Fail(e, 117, PairRect(down->sorted[li], *down, up->sorted[ui], *up));
        failed[0] = true;
      }
    }
  }

  // Hue of the rows.
  e = el[1];
  if (!haveUp && usable) e->ElementDiagnose = 114;
  int32_t hueDistance = 0;
  // Without an upper row no upper mask is loaded and no list is handed on:
  // the lower row's hue is then measured against the neutral hue 50 and
  // that distance is kept, where an empty list would leave no distance.
  const bool hueOk = CompareMaskHues(white, &downMask, haveUp ? &upMask : nullptr, down, haveUp ? up : nullptr, t,
                                     &hueDistance);
  e->Reserved2 = hueDistance;
  if (haveUp && !mismatch) {
    if (hueOk) {
      Pass(e);
    } else {
      // The box of both widened rows: each side is taken from the row that
      // reaches furthest once its own half mask is added, not from the row
      // whose bounds reach furthest, so that the row with the wider masks is
      // never cut off; the hue-range failures below grow the box by the same
      // widened bounds.
      const TRect a = Widened(*up), b = Widened(*down);
      Fail(e, 112, TRect{std::min(a.left, b.left), a.top, std::max(a.right, b.right), b.bottom});
      failed[1] = true;
    }
  }
  // Hues lie on a ring from 0 to 99, so the limits are folded back: a default of 95 with 10 to
  // each side gives lo 85 and hi 5.
  int32_t hi = o.Pattern_Hue_Def + o.Pattern_Hue_DeltaToRight, lo = o.Pattern_Hue_Def - o.Pattern_Hue_DeltaToLeft;
  if (hi > 99) hi -= 100;
  if (lo < 0) lo += 100;
  auto outside = [&](int32_t h, int32_t high, int32_t low) {
    // When the range runs over the end of the ring, the forbidden hues are the ones between the
    // limits: with lo 85 and hi 5, hue 50 is outside and 90 inside. The limits themselves are
    // allowed.
    const bool wrap = high < low;
    return wrap ? (high < h && h < low) : (h < low || h > high);
  };
  // This test needs only the lower row, so it also runs without an upper row or when the rows do
  // not enclose the edge. A failure replaces an earlier 112 and its box.
  if (outside(down->hue, hi, lo)) {
    Fail(e, 116, Widened(*down));
    failed[1] = true;
  } else if (e->ElementResult == ch_Check_WasNotDone) {
    Pass(e);
  }
  if (haveUp) {
    const int32_t hiUp = o.Pattern_Hue_Def + o.Pattern_Hue_DeltaToRight + 2;
    if (outside(up->hue, hiUp, lo)) {
      const TRect w = Widened(*up);
      if (!failed[1]) {
        Fail(e, 116, w);
        failed[1] = true;
      } else {
        // The element has already failed, so the box grows to cover the upper row as well instead
        // of losing the earlier area.
        e->ElementDiagnose = 116;
        e->ElementRect = TRect{std::min(e->ElementRect.left, w.left), std::min(e->ElementRect.top, w.top),
                               std::max(e->ElementRect.right, w.right), std::max(e->ElementRect.bottom, w.bottom)};
      }
    } else if (e->ElementResult == ch_Check_WasNotDone) {
      Pass(e);
    }
  }
  if (mismatch && e->ElementDiagnose == 0) e->ElementDiagnose = 114;

  // Interruption of the pattern.
  e = el[2];
  if (!haveUp) {
    if (usable) e->ElementDiagnose = 114;
  } else if (mismatch) {
    e->ElementDiagnose = 114;
  } else {
    // On an unusable edge a gap must be twice as long to count, for example 30 pixels instead of
    // 15.
    const int32_t L = usable ? P : 2 * P;
    // Hues below 50 are raised by 100 so that neighbours across the end of the ring can be
    // averaged: 95 and 5 become 95 and 105, with the mean 100, folded to 0.
    const int32_t hd = down->hue < 50 ? down->hue + 100 : down->hue, hu = up->hue < 50 ? up->hue + 100 : up->hue;
    // Half the gap between the rows is added so that both hues stay within the tolerance around
    // their mean; for 95 and 5 that is 5 more.
    t += RoundEven(std::abs(hu - hd) / 2.0);
    int32_t hue = RoundEven(std::abs(hu + hd) / 2.0);
    if (hue > 99) hue -= 100;
    // The band reaches 11.85 pixels to each side of the edge, cut at the outer bounds of the rows:
    // edgeRow 60 gives at most 48 to 72. If nothing is left of it, the element stays "not done".
    const int32_t y1 = std::max(RoundEven(edgeRow - kReference * 0.75 / 1000), up->bounds.top);
    const int32_t y2 = std::min(RoundEven(edgeRow + kReference * 0.75 / 1000), down->bounds.bottom);
    if (y1 < y2) {
      // The band starts three quarters of a mask before the outermost centre, clipped to the
      // image: a centre at 100 and a width of 40 give 70.
      const int32_t x1 = std::max(0, std::min(up->bounds.left - 3 * up->maskWidth / 4,
                                              down->bounds.left - 3 * down->maskWidth / 4));
      const int32_t x2 = std::min(white.size.width, std::max(up->bounds.right + 3 * up->maskWidth / 4,
                                                             down->bounds.right + 3 * down->maskWidth / 4));
      // A band shorter than L could not contain a gap of that length, so a pass would say nothing.
      if (x2 - x1 < L) {
        e->ElementDiagnose = 114;
      } else {
        int32_t v = 0, start = 0, length = 0;
        // The first search gets a band stretched, where needed, to reach the lowest centre of the
        // upper row and the highest of the lower row.
        const TRect band{x1, std::min(y1, up->bounds.bottom), x2, std::max(y2, down->bounds.top)};
        bool whole =
            FindPatternBreaks(white.data, white.step, white.size, band, down, up, L, &v, &start, &length);
        // The search by hue only runs when the first one reported no break and left v at -1;
        // otherwise the first result stands.
        if (whole && v == -1)
          whole = FindPatternInterruptByHue(white.data, white.step, white.size, TRect{x1, y1, x2, y2}, hue, t + 1, L,
                                            &v, &start, &length);
        e->Reserved2 = v;
        if (whole) {
          Pass(e);
        } else {
          Fail(e, 110, TRect{start, y1, start + length, y2});
          failed[2] = true;
        }
      }
    }
  }

  // Visibility under infrared light.
  e = el[3];
  // Only the lower row is examined, whose mask is certainly loaded after the early return above.
  // The masks must not show in infrared, so "hidden" is the pass. Without an infrared strip the
  // element stays "not done".
  if (infrared && infrared->data) {
    int32_t score = 0;
    const bool hidden = CheckMasksIRVisibility(*infrared, &downMask, down, topEdge, &score);
    e->Reserved2 = score;
    if (hidden) {
      Pass(e);
    } else {
      Fail(e, 113, Widened(*down));
      failed[3] = true;
    }
  }

  // Line thickness.
  if (usable && full && full->data) CheckPhotoEdgeLines(*full, resolution, down, up, topEdge, edgeRow, el[4]);

  // Failure rectangles back into the white image.
  for (int i = 0; i < 4; ++i) {
    // Only rectangles written by Fail are converted; the others already hold image coordinates and
    // would be shifted twice.
    if (!failed[i] || el[i]->ElementResult != ch_Check_Error) continue;
    TRect& f = el[i]->ElementRect;
    if (topEdge) {
      f = TRect{RoundEven(f.left / r) + stripRect.x, RoundEven(f.top / r) + stripRect.y,
                RoundEven(f.right / r) + stripRect.x, RoundEven(f.bottom / r) + stripRect.y};
    } else {
      // The left strip lies turned: its rows are image columns, and its x runs against the image's
      // y, so the right side becomes the top. With a strip width of 1000 and r = 2, x from 800 to
      // 900 becomes y from 50 to 100, before the strip's origin is added.
      const int32_t Ws = white.size.width;
      f = TRect{RoundEven(f.top / r) + stripRect.x, RoundEven((Ws - f.right) / r) + stripRect.y,
                RoundEven(f.bottom / r) + stripRect.x, RoundEven((Ws - f.left) / r) + stripRect.y};
    }
  }
  return 0;
}

namespace {

void FreeElements(TAuthenticityCheckResult& r) {
  if (r.List)
    for (int32_t i = 0; i < r.Count; ++i) {
      auto* e = static_cast<TAuthenticityElement*>(r.List[i]);
      if (!e) continue;
      quorzel::ClearSecurityFeatureCheck(e);
      quorzel::FreeRecordMemory(e);
    }
  quorzel::FreeRecordMemory(r.List);
  r.List = nullptr;
  r.Count = 0;
}

TAuthenticityElement* CopyElement(const TAuthenticityElement& from, const TRect* rect) {
  TAuthenticityElement* e = NewElement(from.ElementType);
  *e = from;
  // The assignment copied the pointer, and FreeElements later clears the source element; without
  // this reset both elements would refer to the same area list.
  e->AreaList = nullptr;
  if (rect) e->ElementRect = *rect;
  return e;
}

// An edge row whose upper masks were not found at all: element 10 fails
// with 118 when the lower row stands where the upper one should be seen.
void MissingUpperRow(const TMaskList& down, const TMaskList& up, bool usable, int32_t d, int32_t sKnown,
                     int32_t edgeRow, int32_t resolution, bool topEdge, TAuthenticityCheckResult& r) {
  if (!(down.count > 0 && up.count == 0 && up.weakCount == 0 && usable)) return;
  int32_t q = down.maskKind > 1 ? 72 : 63, s = PhotoCheckOptions().Pattern_Interrupt_ShiftY;
  // A distance measured on either edge is more exact than the table value, so it replaces it
  // together with its own tolerance.
  if (d != -1) q = d, s = sKnown;
  for (int32_t i = 0; i < r.Count; ++i) {
    auto* e = static_cast<TAuthenticityElement*>(r.List[i]);
    if (!e || e->ElementType != 10) continue;
    int32_t b = 0, at = 0;
    // The upper row must fit into the strip above the lower one, and the lower row must not lie
    // too far past the edge. With q 72, s 5 and a mask height of 40, the baseline must exceed 112
    // and be less than 47 past the edge: 120 with edgeRow 80 fails the element.
    if (e->ElementDiagnose != 111 && e->ElementDiagnose != 117 && MaskListBaseline(down, &b, &at) &&
        b > down.maskHeight + q && b - edgeRow < q - s - down.maskHeight / 2) {
      e->ElementResult = ch_Check_Error;
      e->ElementDiagnose = 118;
      // The rectangle is cut to the part before the edge, where the upper row belongs. The edge
      // row is scaled to image pixels, and for the turned left strip it limits the width instead
      // of the height.
      if (topEdge)
        e->ElementRect.bottom = e->ElementRect.top + edgeRow * resolution / kReference;
      else
        e->ElementRect.right = e->ElementRect.left + edgeRow * resolution / kReference;
    }
    break;
  }
}

}  // namespace

// Runs both edges, merges their elements behind the size element and derives the overall verdict.
// *out points to the shared result, which is cleared at the start of each run, and it is set
// before the input is examined, so it also holds elements when an error code is returned.
int32_t RunPassportPhotoChecksB(TResultContainerList* list, void** out) {
  LogLine("  Begin _AUTH_ProcessCommand( AUTH_PassportRUS_Photo )...");
  TAuthenticityCheckResult top{8192, ch_Check_WasNotDone, 0, nullptr}, left{8192, ch_Check_WasNotDone, 0, nullptr};
  TAuthenticityCheckResult& r = PhotoCheckResult();
  quorzel::ClearAuthenticityCheckResult(&r);
  r.Type = 8192;
  if (out) *out = &r;
  int32_t code = 0, d = -1;
  const TPhotoAreaInfo* info = nullptr;
  EdgeStrips strips;
  auto body = [&]() -> int32_t {
    if (!list || !list->List || list->Count == 0) return kAuthUnusableInput;
    bool ultraviolet = false;
    for (uint32_t i = 0; i < list->Count; ++i) {
      const TResultContainer& c = list->List[i];
      // Only the presence of this image is required here; its buffer is not read in this function.
      if (c.result_type == kResultTypeRawImage && c.light == 128 && c.buffer) ultraviolet = true;
      if (c.result_type == kResultTypePhotoArea && c.buffer) info = reinterpret_cast<TPhotoAreaInfo*>(c.buffer);
    }
    if (!ultraviolet) return kAuthUnusableInput;
    // Without a photo position the command ends with code 0, and the default elements are filled
    // in below.
    if (!info) return 0;
    if (const int32_t rc = ExtractPhotoEdgeStrips(list, kReference, strips)) return rc;
    // Both corners at the ends of an edge need a State above 0, so 2 and 3 count as well as 1.
    const bool topUsable = info->Corners[0].State > 0 && info->Corners[1].State > 0;
    const bool leftUsable = info->Corners[0].State > 0 && info->Corners[3].State > 0;
    auto lists = [] { return std::make_unique<TMaskList>(); };
    auto topDown = lists(), topUp = lists(), leftDown = lists(), leftUp = lists();
    auto edge = [&](bool isTop, TMaskList& dn, TMaskList& upl, TAuthenticityCheckResult& res) {
      const StripImage& gray = isTop ? strips.topGray : strips.leftGray;
      const StripImage& whiteStrip = isTop ? strips.topWhite : strips.leftWhite;
      const StripImage& irStrip = isTop ? strips.topInfrared : strips.leftInfrared;
      const StripImage& fullStrip = isTop ? strips.topFull : strips.leftFull;
      // The result then keeps Count 0, which also keeps the other edge's elements out of the merge
      // below.
      if (FindPhotoEdgeMasks(gray.view(), &dn, &upl) != 0) return;
      const ImageView ir = irStrip.view(), full = fullStrip.view();
      int32_t dist = -1;
      const int32_t rc = CheckPhotoEdgeMasks(whiteStrip.view(), irStrip.empty() ? nullptr : &ir,
                                             fullStrip.empty() ? nullptr : &full, &dn, &upl,
                                             isTop ? topUsable : leftUsable, isTop, kReference, strips.resolution,
                                             isTop ? strips.topRect : strips.leftRect,
                                             isTop ? strips.topEdgeRow : strips.leftEdgeRow, &dist, &res);
      if (rc != 0) {
        res.Result = ch_Check_WasNotDone;
      } else if (dist != -1) {
        if (isTop)
          d = dist;
        else
          d = d == -1 ? dist : (d + dist) / 2;
      }
    };
    if (strips.topReady) edge(true, *topDown, *topUp, top);
    if (strips.leftReady) edge(false, *leftDown, *leftUp, left);
    // Both edges must be finished before this, because a distance measured on one of them serves
    // to judge the other.
    MissingUpperRow(*topDown, *topUp, topUsable, d, 3, strips.topEdgeRow, strips.resolution, true, top);
    MissingUpperRow(*leftDown, *leftUp, leftUsable, d, 1, strips.leftEdgeRow, strips.resolution, false, left);

    // One place for the size element and two for each of the five edge checks. Count covers only
    // the places in use; the spare elements behind it are released after the body.
    r.List = static_cast<void**>(quorzel::AllocRecordMemory(11 * sizeof(void*)));
    for (int i = 0; i < 11; ++i) r.List[i] = NewElement(0);
    r.Count = 1;
    auto* size = static_cast<TAuthenticityElement*>(r.List[0]);
    const int32_t sizeCode = ImProc_AnalizePhotoSize(list, 35, 45, PhotoCheckOptions().PhotoSize_Variance, size);
    size->Visibility = 0;
    // Takes ownership of e and frees the spare element in its place; the caller must make sure
    // that Count is below 11.
    auto append = [&](TAuthenticityElement* e) {
      auto* slot = static_cast<TAuthenticityElement*>(r.List[r.Count]);
      quorzel::FreeRecordMemory(slot);
      r.List[r.Count++] = e;
    };
    const TRect photo = info->PhotoRect;
    // Elements are merged in pairs of the same type, so if one edge has none, only the size
    // element remains.
    for (int32_t i = 0; i < std::min(top.Count, left.Count) && r.Count < 11; ++i) {
      const auto& t = *static_cast<const TAuthenticityElement*>(top.List[i]);
      const auto& l = *static_cast<const TAuthenticityElement*>(left.List[i]);
      const int32_t a = t.ElementResult, b = l.ElementResult;
      if (a == ch_Check_OK && b == ch_Check_OK) {
        append(CopyElement(t, &photo));
      } else if (a == ch_Check_Error || b == ch_Check_Error) {
        // After a failure each edge that did not pass is kept with its own rectangle, so a "not
        // done" partner is reported beside the failed one.
        if (a != ch_Check_OK) append(CopyElement(t, nullptr));
        if (b != ch_Check_OK && r.Count < 11) append(CopyElement(l, nullptr));
      } else if (a == ch_Check_WasNotDone && b == ch_Check_WasNotDone) {
        // A pair that was not done appears only if at least one edge has a diagnosis, and then as
        // the top edge's element.
        if (t.ElementDiagnose != 0 || l.ElementDiagnose != 0) append(CopyElement(t, &photo));
      } else {
        // One edge passed and the other was not done: the pass stands for the whole photo.
        append(CopyElement(a == ch_Check_OK ? t : l, &photo));
      }
    }
    return sizeCode;
  };
  try {
    code = body();
  } catch (...) {
    // The exception stops here so that the release of spare places, the default elements and the
    // overall verdict below still take place.
    code = kAuthUnexpected;
  }
  try {
    // The unused places are released; a result without elements gets the
    // six "not done" ones.
    if (r.List)
      for (int i = r.Count; i < 11; ++i) {
        auto* e = static_cast<TAuthenticityElement*>(r.List[i]);
        if (e) quorzel::FreeRecordMemory(e);
        r.List[i] = nullptr;
      }
    if (r.Count == 0) {
      quorzel::FreeRecordMemory(r.List);
      static constexpr int32_t kDefaults[6] = {13, 10, 11, 9, 12, 18};
      r.List = static_cast<void**>(quorzel::AllocRecordMemory(6 * sizeof(void*)));
      for (int i = 0; i < 6; ++i) {
        auto* e = NewElement(kDefaults[i]);
        e->Visibility = 0;
        e->ElementRect = info ? info->PhotoRect : TRect{0, 0, 0, 0};
        r.List[i] = e;
      }
      r.Count = 6;
    }
    bool failed = false, open = false;
    for (int32_t i = 0; i < r.Count; ++i) {
      const auto* e = static_cast<const TAuthenticityElement*>(r.List[i]);
      failed = failed || e->ElementResult == ch_Check_Error;
      open = open || e->ElementResult == ch_Check_WasNotDone;
    }
    // A failure outranks an open check, and an open check outranks a pass: one "not done" among
    // passes leaves the whole result "not done".
    r.Result = failed ? ch_Check_Error : open ? ch_Check_WasNotDone : ch_Check_OK;
    // The merged result holds copies, so the elements of both edges can be released here.
    FreeElements(top);
    FreeElements(left);
  } catch (...) {
    code = kAuthUnexpected;
  }
  LogLine("  End _AUTH_ProcessCommand( AUTH_PassportRUS_Photo ), Result = " + std::to_string(code));
  return code;
}

}  // namespace halvorex
