// Card number layouts: filtering, clustering, scoring and refitting.
#include "dochelpers/bankcard/card_number_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

std::multimap<int32_t, std::vector<CardLayoutElement>> BuildCardNumberLayouts() {
  std::multimap<int32_t, std::vector<CardLayoutElement>> layouts;
  layouts.emplace(453, std::vector<CardLayoutElement>{{0, 1.0f}, {4, 1.0f}, {3, 0.0f}});
  layouts.emplace(4444, std::vector<CardLayoutElement>{{0, 1.0f}, {0, 1.0f}, {0, 1.0f}, {0, 0.0f}});
  layouts.emplace(4444, std::vector<CardLayoutElement>{{0, 1.0f}, {2, 1.0f}, {0, 0.0f}});
  layouts.emplace(4444, std::vector<CardLayoutElement>{{2, 1.0f}, {0, 1.0f}, {0, 0.0f}});
  layouts.emplace(4444, std::vector<CardLayoutElement>{{0, 1.0f}, {0, 1.0f}, {2, 0.0f}});
  return layouts;
}

int32_t FilterTextBlocksByAspect(const std::vector<TextBlock>& blocks, CardNumberResult& result,
                                 std::vector<TextBlock>* kept) {
  const auto maxHeight = static_cast<int32_t>(result.imageHeight * 0.075 * 3);
  std::vector<TextBlock> filtered;
  for (const TextBlock& b : blocks) {
    if (b.h <= 0 || b.h >= maxHeight) continue;
    const float r = static_cast<float>(b.w) / static_cast<float>(b.h);
    const bool fits = std::any_of(kCardBlockAspects.begin(), kCardBlockAspects.end(), [r](float ref) {
      const float d = (r - ref) / ref;
      return d > -0.3f && d < 0.4f;
    });
    if (fits) filtered.push_back(b);
  }
  if (kept != nullptr) *kept = filtered;
  std::vector<TextCluster> clusters = ClusterTextBlocks(filtered, 0.3f, 0.3f);
  std::stable_sort(clusters.begin(), clusters.end(),
                   [](const TextCluster& a, const TextCluster& b) { return a.rect.width > b.rect.width; });
  MatchCardNumberLayout(clusters, result);
  if (result.w > 0 && result.h > 0) {
    const float w = static_cast<float>(result.w);
    if (result.ccType == 453) {
      result.resolution = static_cast<int32_t>(w * 1000.0f / 46.5f);
    } else if (result.ccType == 4444) {
      result.resolution = static_cast<int32_t>(w * 1000.0f / 66.0f);
    } else {
      result.resolution = 0;
    }
  }
  return 0;
}

std::vector<TextCluster> ClusterTextBlocks(const std::vector<TextBlock>& blocks, float centreTolerance,
                                           float heightTolerance) {
  const size_t n = blocks.size();
  auto neighbours = [&](size_t i, size_t j) {
    if (i == j) return true;
    const TextBlock& a = blocks[i];
    const TextBlock& b = blocks[j];
    const int32_t meanHeight = (a.h + b.h) / 2;
    const int32_t larger = std::max(a.h, b.h);
    if (meanHeight <= 0 || larger <= 0) return false;
    const float centre = static_cast<float>(std::abs((a.y + a.h / 2) - (b.y + b.h / 2))) /
                         static_cast<float>(meanHeight);
    const float height = static_cast<float>(std::abs(a.h - b.h)) / static_cast<float>(larger);
    return centre <= centreTolerance && height < heightTolerance;
  };
  std::vector<int32_t> degree(n, 1);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      if (i != j && neighbours(i, j)) ++degree[i];
    }
  }
  std::vector<TextCluster> clusters;
  for (;;) {
    const auto seedIt = std::max_element(degree.begin(), degree.end());
    if (seedIt == degree.end() || *seedIt == 0) break;
    const auto seed = static_cast<size_t>(seedIt - degree.begin());
    TextCluster cluster;
    for (size_t j = 0; j < n; ++j) {
      if (degree[j] == 0 || !neighbours(seed, j)) continue;
      degree[j] = 0;
      const TextBlock& b = blocks[j];
      const cv::Rect r(b.x, b.y, b.w, b.h);
      cluster.rect = cluster.rect.empty() ? r : (cluster.rect | r);
      cluster.blocks.push_back(b);
    }
    clusters.push_back(std::move(cluster));
  }
  return clusters;
}

namespace {

struct Candidate {
  int32_t key;
  float score;
  std::vector<TextBlock> blocks;
};

}  // namespace

void MatchCardNumberLayout(std::vector<TextCluster>& clusters, CardNumberResult& result) {
  result.x = result.y = result.w = result.h = 0;
  result.ccType = 0;
  const auto layouts = BuildCardNumberLayouts();
  std::vector<Candidate> candidates;
  for (TextCluster& cluster : clusters) {
    if (cluster.blocks.empty()) continue;
    std::stable_sort(cluster.blocks.begin(), cluster.blocks.end(),
                     [](const TextBlock& a, const TextBlock& b) { return a.x < b.x; });
    for (const auto& [key, elements] : layouts) {
      const auto k = static_cast<int32_t>(elements.size());
      if (static_cast<int32_t>(cluster.blocks.size()) < k) continue;
      for (const auto& combination : EnumerateCombinations(static_cast<int32_t>(cluster.blocks.size()), k)) {
        std::vector<TextBlock> chosen;
        for (int32_t index : combination) chosen.push_back(cluster.blocks[static_cast<size_t>(index)]);
        float score = 0.0f;
        int32_t outliers = 0;
        if (!ScoreCardNumberLayout(result, kCardBlockAspects, chosen, elements, score, outliers) ||
            outliers > 2) {
          continue;
        }
        if (outliers > 0) {
          // Only four separate groups carry enough evidence for a refit.
          if (k != 4) continue;
          if (!RefitCardNumberGroups(kCardBlockAspects, elements, chosen, 0.8f)) continue;
          if (!ScoreCardNumberLayout(result, kCardBlockAspects, chosen, elements, score, outliers) ||
              outliers > 2) {
            continue;
          }
        }
        candidates.push_back(Candidate{key, score, std::move(chosen)});
      }
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score < b.score; });
  if (candidates.empty() || !(candidates.front().score < 0.4f)) return;
  const Candidate& best = candidates.front();
  result.ccType = best.key;
  cv::Rect box;
  result.blocks.clear();
  for (const TextBlock& b : best.blocks) {
    const cv::Rect r(b.x, b.y, b.w, b.h);
    box = box.empty() ? r : (box | r);
    result.blocks.push_back(r);
  }
  result.x = box.x;
  result.y = box.y;
  result.w = box.width;
  result.h = box.height;
}

bool ScoreCardNumberLayout(const CardNumberResult& result, const std::array<float, 5>& aspects,
                           const std::vector<TextBlock>& chosen,
                           const std::vector<CardLayoutElement>& elements, float& score,
                           int32_t& outliers) {
  outliers = 0;
  const size_t k = std::min(chosen.size(), elements.size());
  if (k == 0) return false;
  float heights = 0.0f, centres = 0.0f, scores = 0.0f;
  for (size_t i = 0; i < k; ++i) {
    heights += static_cast<float>(chosen[i].h);
    centres += static_cast<float>(chosen[i].y) + static_cast<float>(chosen[i].h) * 0.5f;
    scores += chosen[i].score;
  }
  const float n = static_cast<float>(k);
  const float meanHeight = heights / n;
  const float meanCentre = centres / n;
  const float meanScore = scores / n;
  if (meanHeight <= 0.0f) return false;

  std::vector<float> errors;
  const float half = static_cast<float>(result.imageHeight) * 0.5f;
  errors.push_back(half > 0.0f ? std::fabs(half - meanCentre) * 2.0f / half : 0.0f);
  for (size_t i = 0; i < k; ++i) {
    const auto kind = static_cast<size_t>(elements[i].kind);
    const float c = static_cast<float>(chosen[i].w) / meanHeight - aspects[kind];
    if (c < -0.8f || c > 0.8f) ++outliers;
    errors.push_back(std::fabs(c));
    if (i > 0) {
      const float d = static_cast<float>(chosen[i].x - chosen[i - 1].x - chosen[i - 1].w) / meanHeight -
                      elements[i - 1].gap;
      if (d < -0.8f) return false;
      if (d > 1.2f) ++outliers;
      errors.push_back(std::fabs(d));
    }
  }
  const float meanError = std::accumulate(errors.begin(), errors.end(), 0.0f) /
                          static_cast<float>(errors.size());
  score = (1.0f - meanScore + meanError) * 0.5f;
  return true;
}

bool RefitCardNumberGroups(const std::array<float, 5>& aspects,
                           const std::vector<CardLayoutElement>& elements,
                           std::vector<TextBlock>& chosen, float tolerance) {
  if (chosen.size() != 4 || elements.size() != 4) return false;
  auto aspect = [&](size_t i) { return aspects[static_cast<size_t>(elements[i].kind)]; };
  // Estimates of the unit (one block height) from single blocks and from the
  // distances between every pair of blocks.
  std::vector<float> estimates;
  for (size_t i = 0; i < 4; ++i) {
    estimates.push_back(static_cast<float>(chosen[i].w) / aspect(i));
    for (size_t k = i + 1; k < 4; ++k) {
      float s = 0.0f;
      for (size_t g = i; g < k; ++g) s += elements[g].gap;
      for (size_t b = i + 1; b < k; ++b) s += aspect(b);
      const float p = static_cast<float>(chosen[k].x - (chosen[i].x + chosen[i].w));
      if (k >= i + 2) estimates.push_back(p / s);
      estimates.push_back((p + static_cast<float>(chosen[i].w)) / (s + aspect(i)));
      estimates.push_back((p + static_cast<float>(chosen[i].w + chosen[k].w)) / (s + aspect(i) + aspect(k)));
    }
  }
  const float unit = RobustMean(estimates, static_cast<int32_t>(static_cast<float>(estimates.size()) * 0.3f));

  std::array<float, 4> left{}, width{};
  std::vector<float> edgeErrors;
  float t = 0.0f;
  for (size_t j = 0; j < 4; ++j) {
    left[j] = t * unit;
    edgeErrors.push_back(static_cast<float>(chosen[j].x) - t * unit);
    t += aspect(j);
    width[j] = t * unit - left[j];
    edgeErrors.push_back(static_cast<float>(chosen[j].x + chosen[j].w) - t * unit);
    t += elements[j].gap;
  }
  const float start = RobustMean(edgeErrors, static_cast<int32_t>(8 * 0.7));
  const auto off = std::count_if(edgeErrors.begin(), edgeErrors.end(), [&](float e) {
    return std::fabs(e - start) > unit * tolerance;
  });
  if (off >= 2) return false;
  for (size_t j = 0; j < 4; ++j) {
    chosen[j].x = static_cast<int32_t>(left[j]) + static_cast<int32_t>(start);
    chosen[j].w = static_cast<int32_t>(width[j]);
  }
  return true;
}

float RobustMean(std::vector<float> values, int32_t k) {
  if (values.empty()) return 0.0f;
  const float mean = std::accumulate(values.begin(), values.end(), 0.0f) / static_cast<float>(values.size());
  std::stable_sort(values.begin(), values.end(),
                   [mean](float a, float b) { return std::fabs(a - mean) < std::fabs(b - mean); });
  const size_t take = (k <= 0 || static_cast<size_t>(k) >= values.size()) ? values.size() : static_cast<size_t>(k);
  return std::accumulate(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(take), 0.0f) /
         static_cast<float>(take);
}

std::vector<std::vector<int32_t>> EnumerateCombinations(int32_t n, int32_t k) {
  std::vector<std::vector<int32_t>> all;
  if (k < 0 || k > n) return all;
  std::vector<int32_t> current(static_cast<size_t>(k));
  std::iota(current.begin(), current.end(), 0);
  for (;;) {
    all.push_back(current);
    int32_t i = k - 1;
    while (i >= 0 && current[static_cast<size_t>(i)] == n - k + i) --i;
    if (i < 0) break;
    ++current[static_cast<size_t>(i)];
    for (int32_t j = i + 1; j < k; ++j) current[static_cast<size_t>(j)] = current[static_cast<size_t>(j - 1)] + 1;
  }
  return all;
}
