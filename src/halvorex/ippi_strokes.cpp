/*
 * Traces bright strokes in 8-bit gray images, and finds a dark, roughly vertical line, which is
 * used to place one side of a region. Stroke tracing cuts each row into bright runs, extends them
 * with a lower threshold, links them from row to row into chains and turns every chain into a
 * point list with a box. The edge search narrows the columns by their mean brightness, then lets
 * the rows vote for the columns of their dark segments. FindRegionEdge prepares a region for that
 * search and maps the column found back to source coordinates.
 */
#include "halvorex/ippi_strokes.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "common/images/dib.h"
#include "halvorex/ipp_call.h"
#include "halvorex/ippi_aply.h"
#include "halvorex/preproc_roi.h"
#include "quorzel/record_memory.h"

namespace halvorex {

namespace {

// start is the first bright column and end the darker column after it: the row 10 200 200 10
// scanned at 100 gives {1, 3}.
struct Run {
  int32_t start, end;
};
struct Entry {
  int32_t row, start, end;
};
using Runs = std::vector<Run>;

// Runs of pixels at or above `t` after a darker pixel, ended by the next
// darker pixel; at most `limit` per row.
Runs ScanRow(const uint8_t* row, int width, int t, size_t limit) {
  Runs runs;
  bool seen_dark = false, in_run = false;
  int start = 0;
  for (int x = 0; x < width; ++x) {
    if (row[x] < t) {
      if (in_run && runs.size() < limit) runs.push_back({start, x});
      in_run = false;
      seen_dark = true;
    } else if (!in_run && seen_dark) {
      in_run = true;
      start = x;
    }
  }
  // A run that reaches the right border is still open here and is dropped.
  return runs;
}

// Ends count as inclusive, so runs that merely touch, such as {2, 5} and {5, 9}, overlap.
bool Overlap(const Run& a, const Run& b) { return a.end >= b.start && b.end >= a.start; }

// One sweep over the rows; true when it ended with a chain opened in the
// last row.
bool Sweep(std::vector<Runs>& rows, std::vector<std::vector<Entry>>& chains) {
  // The rightmost run of a row opens a chain, which then takes at most one run per row. Used runs
  // are removed from rows, so what remains can feed another sweep.
  const int height = static_cast<int>(rows.size());
  bool open = false;
  bool opened_in_last = false;
  int r = 0;
  while (r < height) {
    Runs& runs = rows[r];
    if (!open) {
      if (!runs.empty()) {
        chains.push_back({{r, runs.back().start, runs.back().end}});
        runs.pop_back();
        open = r < height - 1;
        opened_in_last = r == height - 1;
      }
      ++r;
      continue;
    }
    const Entry last = chains.back().back();
    bool continued = false;
    for (int i = static_cast<int>(runs.size()) - 1; i >= 0; --i) {
      const Run& p = runs[i];
      // A run may lie up to two columns beside the previous one and still continue the chain; the
      // rightmost match wins.
      if (p.start <= last.end + 2 && p.end >= last.start - 2) {
        // Widening is limited to three columns per side and row, so a wide blot cannot swallow the
        // stroke: after {10, 14}, a run {2, 30} is stored as {7, 17}.
        chains.back().push_back({r, std::max(p.start, last.start - 3), std::min(p.end, last.end + 3)});
        runs.erase(runs.begin() + i);
        continued = true;
        break;
      }
    }
    if (continued) {
      if (r == height - 1) open = false;
      ++r;
    } else {
      open = false;  // the same row is examined again
    }
  }
  return opened_in_last;
}

}  // namespace

// List and Points share one index per stroke and are written only when a stroke is found, so after
// a return of 0 callers must go by Count. A step below the width gives the same error code as a
// null pointer.
int32_t ippTraceStrokes_8u_C1R(const uint8_t* src, int32_t step, const IppiSize* size, int32_t highThreshold,
                               int32_t delta, TAreaArray* result) {
  if (!src || !size || !result || step < size->width) return ippStsNullPtrErr;
  const int width = size->width, height = size->height;
  result->Count = 0;
  if (width < 1 || height < 1) return 0;
  const int T1 = std::min(highThreshold, 255);
  // With highThreshold 200 and delta 40, runs are found at 200 and spread through pixels down to
  // 160.
  const int T2 = std::max(highThreshold - delta, 0);
  // Below three columns the limit is 0 and no run is kept, since dark, bright, dark takes three
  // pixels.
  const size_t limit = static_cast<size_t>(width / 3);
  auto row = [&](int r) { return src + static_cast<ptrdiff_t>(r) * step; };

  std::vector<Runs> rows(height);
  bool any = false;
  for (int r = 0; r < height; ++r) {
    rows[r] = ScanRow(row(r), width, T1, limit);
    any = any || !rows[r].empty();
  }
  if (!any) return 0;
  // Hysteresis at the lower threshold.
  for (int r = 0; r < height; ++r)
    for (Run& run : rows[r]) {
      const uint8_t* p = row(r);
      while (run.start - 1 >= 1 && p[run.start - 1] >= T2) --run.start;
      while (run.end + 1 <= width - 2 && p[run.end + 1] >= T2) ++run.end;
    }
  // Fill-in of empty rows next to rows with runs.
  for (int r = 1; r < height; ++r) {
    // Rows are filled top down and in place, so a filled row can support the one below it; above a
    // stroke, only the row touching it can gain runs this way.
    if (!rows[r].empty()) continue;
    const bool above = !rows[r - 1].empty();
    const bool below = r + 1 < height && !rows[r + 1].empty();
    if (!above && !below) continue;
    // The lower threshold also picks up faint spots, so only runs that overlap one in a
    // neighbouring row survive.
    Runs found = ScanRow(row(r), width, T2, limit), kept;
    for (const Run& f : found) {
      bool ok = false;
      for (const Run& a : rows[r - 1]) ok = ok || Overlap(f, a);
      if (!ok && r + 1 < height)
        for (const Run& b : rows[r + 1]) ok = ok || Overlap(f, b);
      if (ok) kept.push_back(f);
    }
    rows[r] = kept;
  }
  // Merge overlapping runs within a row.
  for (Runs& runs : rows)
    for (int i = static_cast<int>(runs.size()) - 1; i >= 1; --i)
      if (runs[i].start <= runs[i - 1].end) {
        // Going right to left carries the merged end onward: {4, 9}, {8, 12}, {11, 15} become {4,
        // 15}. This relies on the runs being ordered by column.
        runs[i - 1].end = runs[i].end;
        runs.erase(runs.begin() + i);
      }
  // Chains; a chain opened in the last row gives way to a second sweep.
  std::vector<std::vector<Entry>> chains;
  if (Sweep(rows, chains)) {
    // The run of this one-row chain has already left rows, so the second sweep works only on runs
    // the first did not use.
    chains.pop_back();
    Sweep(rows, chains);
  }
  // Joining.
  for (int k = static_cast<int>(chains.size()) - 1; k >= 1; --k) {
    auto& a = chains[k - 1];
    auto& b = chains[k];
    if (a.empty() || b.empty() || a.size() + b.size() < 3) continue;
    const Entry& first = b.front();
    const Entry& last = a.back();
    if (first.row <= last.row + 2 && first.start <= last.end + 3 && first.end >= last.start - 3) {
      // Because k counts down, b already holds the pieces joined to it, so a broken stroke can
      // gather in one chain. The emptied slot stays in place and is skipped below.
      a.insert(a.end(), b.begin(), b.end());
      b.clear();
    }
  }
  size_t strokes = 0;
  for (const auto& c : chains) strokes += !c.empty();
  if (strokes == 0) return 0;
  result->List = static_cast<TRect*>(quorzel::AllocRecordMemory(sizeof(TRect) * strokes));
  result->Points = static_cast<TPointArray*>(quorzel::AllocRecordMemory(sizeof(TPointArray) * strokes));
  int32_t n = 0;
  for (const auto& c : chains) {
    if (c.empty()) continue;
    TPointArray& pts = result->Points[n];
    // The extra point repeats the last centre one row lower, so even a one-row stroke has two
    // points. Rows 4 to 6 give four points and a box from 4 to 7.
    pts.PointsList = static_cast<POINT*>(quorzel::AllocRecordMemory(sizeof(POINT) * (c.size() + 1)));
    pts.PointCount = static_cast<int32_t>(c.size() + 1);
    // Starts inverted so that the first point sets all four sides. The box bounds the centre
    // points, not the run widths.
    TRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (size_t i = 0; i <= c.size(); ++i) {
      POINT p = i < c.size() ? POINT{(c[i].start + c[i].end) / 2, c[i].row}
                             : POINT{pts.PointsList[i - 1].x, pts.PointsList[i - 1].y + 1};
      pts.PointsList[i] = p;
      box.left = std::min(box.left, p.x), box.top = std::min(box.top, p.y);
      box.right = std::max(box.right, p.x), box.bottom = std::max(box.bottom, p.y);
    }
    result->List[n] = box;
    ++n;
  }
  result->Count = n;
  return 0;
}

namespace {

// column is where the brightness stops falling, strength the rounded fall plus the rise after it.
// A column of -1 marks an empty slot.
struct Candidate {
  int32_t column = -1;
  int32_t strength = 0;
};

inline int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// One candidate pass over the derivative; the number accepted.
int CandidatePass(const std::vector<double>& d, int w, double t, std::vector<Candidate>& cand) {
  // Looks for a fall of at least t followed by a rise above t, that is, a dark valley. Column
  // means 200 200 120 100 180 200 200 with t = 20 give a fall of 100 ending at column 3 and a rise
  // of 100, so strength 200.
  cand.assign(16, Candidate{});
  int k = 0;
  std::deque<double> fall;
  double fall_sum = 0, rise_sum = 0;
  int rise_count = 0;
  bool falling = d[0] < 0;
  int previous = -1000;
  auto start_fall = [&](double v) {
    fall.assign(1, v);
    fall_sum = v;
  };
  fall.clear();
  for (int c = 1; c <= w - 2; ++c) {
    if (falling) {
      if (d[c] < 0) {
        fall.push_back(d[c]);
        fall_sum += d[c];
        // Only the latest 15 differences count, which limits how much a long, slow slope can add
        // up.
        if (fall.size() > 15) {
          fall_sum -= fall.front();
          fall.pop_front();
        }
      } else {
        rise_sum = d[c];
        rise_count = 1;
        falling = false;
        if (fall_sum > -t) {
          fall.clear(), fall_sum = 0;
        } else if (k < 16) {
          // A valley closer than 16 columns to the last accepted one leaves its slot empty, and
          // the column test after the rise then refuses it.
          if (c - previous < 16)
            fall.clear(), fall_sum = 0;
          else
            cand[k] = Candidate{c, RoundEven(-fall_sum)};
        }
      }
    } else {
      if (d[c] > 0) {
        if (rise_count < 16) rise_sum += d[c], ++rise_count;
      } else {
        bool stop = false;
        if (k < 16 && rise_sum > t && cand[k].column >= 0) {
          cand[k].strength += RoundEven(rise_sum);
          previous = cand[k].column;
          ++k;
          rise_sum = 0, rise_count = 0;
          // A strong enough valley ends the pass, so valleys further right are not compared with
          // it.
          stop = k == 16 || cand[k - 1].strength > w / 2;
        } else if (k < 16) {
          cand[k] = Candidate{};
        }
        falling = true;
        start_fall(d[c]);
        if (stop) break;
      }
    }
  }
  return k;
}

}  // namespace

bool ippFindEdgeColumn_8u_C1R(const uint8_t* src, int32_t step, const IppiSize* size, int32_t minContrast,
                              int32_t* column) {
  if (column) *column = 0;
  if (!src || !size || !column || step < size->width) return false;
  const int w = size->width, h = size->height;
  // The five-row smoothing below needs at least five rows.
  if (w < 3 || h < 5) return false;
  std::vector<double> p(w), d(w, 0.0);
  for (int c = 0; c < w; ++c)
    if (IppCall(HX_IPP(ippiMean_8u_C1R), src + c, step, IppiSize{1, h}, &p[c]) != 0) return false;
  for (int c = 0; c + 1 < w; ++c) d[c] = p[c + 1] - p[c];
  double t = std::max(minContrast, 20);
  std::vector<Candidate> cand;
  int accepted = CandidatePass(d, w, t, cand);
  if (accepted == 0 && minContrast < 20) {
    // The lowered t stays in force for the contrast tests that follow.
    t = minContrast;
    accepted = CandidatePass(d, w, t, cand);
  }
  int band_lo = 0, band_hi = w - 1;
  if (accepted == 0) {
    Ipp64f mn = 0, mx = 0;
    int imn = 0, imx = 0;
    if (IppCall(HX_IPP(ippsMinMaxIndx_64f), d.data(), w, &mn, &imn, &mx, &imx) != 0) return false;
    // Without a clear valley the whole width remains the search band, provided the derivative
    // spreads by at least t.
    if (mx - mn < t) return false;
  } else {
    int best = 0;
    for (int i = 1; i < accepted; ++i)
      if (cand[i].strength > cand[best].strength) best = i;
    // Prefers the leftmost candidate close to the strongest: of strengths 90 and 100 the first
    // wins, as 90 exceeds 80.
    if (best != 0)
      for (int i = 0; i < accepted; ++i)
        if (cand[i].strength > 0.8 * cand[best].strength) {
          best = i;
          break;
        }
    const int e = cand[best].column;
    band_lo = std::max(0, e - 8), band_hi = std::min(w - 1, e + 8);
    if (band_hi - band_lo + 1 <= 5) return false;
  }
  const int bw = band_hi - band_lo + 1;
  // Row thresholds.
  std::vector<double> thr(h, 0.0);
  double good_sum = 0;
  int good = 0;
  for (int r = 0; r < h; ++r) {
    Ipp8u mn = 0, mx = 0;
    if (IppCall(HX_IPP(ippiMinMax_8u_C1R), src + static_cast<ptrdiff_t>(r) * step + band_lo, step, IppiSize{bw, 1},
                &mn, &mx) != 0)
      return false;
    if (mx - mn >= t) {
      // Lies nearer the bright end: 40 and 220 give 160.
      thr[r] = (2.0 * mx + mn) / 3.0;
      good_sum += thr[r], ++good;
    } else {
      // A flat row borrows the mean of the good rows above it. Zero marks rows before the first
      // good one, which get the overall mean afterwards.
      thr[r] = good ? good_sum / good : 0.0;
    }
  }
  if (good)
    for (double& v : thr)
      if (v == 0) v = good_sum / good;
  std::vector<double> smooth(h);
  for (int r = 2; r <= h - 3; ++r) smooth[r] = (thr[r - 2] + thr[r - 1] + thr[r] + thr[r + 1] + thr[r + 2]) / 5.0;
  smooth[0] = smooth[1] = smooth[2];
  smooth[h - 2] = smooth[h - 1] = smooth[h - 3];
  // Dark segments and votes.
  struct Segment {
    int left = -1, right = -1;
  };
  std::vector<Segment> seg(h);
  std::vector<Ipp32s> votes(w, 0);
  for (int r = 0; r < h; ++r) {
    const uint8_t* row = src + static_cast<ptrdiff_t>(r) * step;
    int dark = -1;
    for (int c = band_lo; c <= band_hi; ++c)
      if (row[c] < smooth[r] && (dark < 0 || row[c] < row[dark])) dark = c;
    if (dark < 0) continue;
    int l = dark, rr = dark;
    // Grows from the darkest pixel towards the darker neighbour, up to five columns, or six when a
    // tie widens four columns on both sides.
    while (rr - l < 4) {
      const bool left_ok = l - 1 >= band_lo && row[l - 1] < smooth[r];
      const bool right_ok = rr + 1 <= band_hi && row[rr + 1] < smooth[r];
      if (left_ok && right_ok) {
        if (row[l - 1] < row[rr + 1])
          --l;
        else if (row[rr + 1] < row[l - 1])
          ++rr;
        else
          --l, ++rr;
      } else if (left_ok) {
        --l;
      } else if (right_ok) {
        ++rr;
      } else {
        break;
      }
    }
    seg[r] = Segment{l, rr};
    for (int c = l; c <= rr; ++c) ++votes[c];
  }
  Ipp32s M = 0;
  int m = 0;
  if (IppCall(HX_IPP(ippsMaxIndx_32s), votes.data(), w, &M, &m) != 0) return false;
  // Neighbours join the peak only with more votes than both two thirds of its count and half the
  // rows: M = 80 and h = 90 give v = 53.
  const int v = std::max(2 * M / 3, h / 2);
  int l = m, r = m;
  while (r - l < 4) {
    const bool left_ok = l - 1 >= 0 && votes[l - 1] > v;
    const bool right_ok = r + 1 < w && votes[r + 1] > v;
    if (left_ok && right_ok) {
      if (votes[l - 1] > votes[r + 1])
        --l;
      else if (votes[r + 1] > votes[l - 1])
        ++r;
      else
        --l, ++r;
    } else if (left_ok) {
      --l;
    } else if (right_ok) {
      ++r;
    } else {
      break;
    }
  }
  const int result = (l + r) / 2;
  // A well supported peak must also agree with the middle half of the rows. For h = 100, rows 25
  // to 74 are checked, and more than 20 segments to the right or 25 to the left reject it.
  if (M >= 0.6 * h) {
    int right_of = 0, left_of = 0;
    for (int row = h / 4; row < 3 * h / 4; ++row) {
      if (seg[row].left < 0) continue;
      if (seg[row].left >= r) ++right_of;
      if (seg[row].right < l) ++left_of;
    }
    if (right_of > h / 5 || left_of > h / 4) return false;
  }
  *column = result;
  return true;
}

// Sides 0 to 3 are the right, left, bottom and top of rect. When a check or an image step fails,
// *position is not written; when only the search fails, it receives the region's own border.
bool FindRegionEdge(const uint8_t* src, int32_t step, const IppiSize* imageSize, int32_t bits, const IppiRect* rect,
                    int32_t side, int32_t* position) {
  if (!src || !position || !imageSize || !rect) return false;
  const IppiRect& r = *rect;
  if (r.x < 0 || r.y < 0 || r.width < 1 || r.height < 1 || side < 0 || side > 3) return false;
  if (static_cast<int64_t>(step) < static_cast<int64_t>(r.x + r.width) * bits / 8) return false;
  // Top and bottom edges are searched as columns too, so the bitmap swaps width and height for
  // them.
  const bool turned = side >= 2;
  TDib bitmap;
  if (bitmap.Create(turned ? r.height : r.width, turned ? r.width : r.height, 8) != S_OK || !bitmap.bits) return false;
  PreprocRoiOptions o{};
  o.ColorMode = 1;
  o.NoInvert = 1;
  if (side == 0) o.Mirror = 11;
  if (side == 2) o.Angle = 90.0f;
  if (side == 3) o.Angle = 270.0f;
  int32_t bstep = 0;
  uint8_t* buffer = GetBitmapBuffer(bitmap, bstep);
  const IppiSize size{bitmap.Width(), bitmap.Height()};
  if (PreprocImageRoiStruct(src, step, *imageSize, rect, bits, buffer, bstep, &o) != 0) return false;
  // The gradient makes edges bright and the inversion below makes them dark, as the column search
  // looks for dark lines.
  if (ippMorphGradient3x3_8u_C1IR(buffer, bstep, size) != 0) return false;
  if (IppCall(HX_IPP(ippiNot_8u_C1IR), buffer, bstep, size) != 0) return false;
  int32_t column = 0;
  const bool found = ippFindEdgeColumn_8u_C1R(buffer, bstep, &size, 8, &column);
  // Column 0 of the bitmap is the wanted border. With x = 100, width = 60 and column 5, c is 7, so
  // side 1 yields 107 and side 0 yields 153.
  const int32_t c = found && column > 0 ? column + 2 : 0;
  switch (side) {
    case 0:
      *position = r.x + r.width - c;
      break;
    case 1:
      *position = r.x + c;
      break;
    case 2:
      *position = r.y + r.height - c;
      break;
    default:
      *position = r.y + c;
  }
  return found;
}

}  // namespace halvorex
