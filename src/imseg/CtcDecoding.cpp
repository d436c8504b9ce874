/*
 * Decodes a score matrix, one row per frame and one column per class, into one symbol per frame.
 * decodeLine() moves the scores of forbidden classes to allowed counterparts, applies softmax and
 * runs a beam search free of the field's mask; a second search under that mask follows only if the
 * first result does not satisfy it. CTCBeamSearch keeps paths as nodes linked to their parents, so
 * paths share prefixes, and step() extends and prunes them in frame order. Blanks and repeats stay
 * in the output, and alternatives are attached to the symbols at the end.
 */
#include "imseg/CtcDecoding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>

#include "imseg/FieldMasks.h"
#include "modularity/CharacterTables.h"

namespace imseg {
namespace {

namespace tables = common::modularity;

bool isBlank(const CTCHypoth& s) { return s.symbol == kNullSymbol; }

// A class outside the charset, such as a blank column after it, reads as blank. The reference
// points into `codes` or to the static list, so `codes` must outlive it.
const std::vector<int64_t>& codesOf(const ClassCodes& codes, int64_t classIndex) {
  static const std::vector<int64_t> kBlank{kNullSymbol};
  return classIndex >= 0 && static_cast<size_t>(classIndex) < codes.size() ? codes[static_cast<size_t>(classIndex)]
                                                                           : kBlank;
}

CTCHypoth decodedSymbol(int64_t code, int64_t classIndex, int64_t frame, float probability) {
  CTCHypoth s;
  s.character = static_cast<char16_t>(code & 0xFFFF);
  s.symbol = code;
  s.label = static_cast<uint64_t>(classIndex);
  s.column = static_cast<uint64_t>(frame);
  s.probability = probability;
  return s;
}

// The merged text of `parent`'s path extended by `symbol` (MergeRepeats with
// blanks dropped, one 16-bit unit per symbol).
std::u16string extendText(const CTCBeamNode* parent, const CTCHypoth& symbol) {
  std::u16string text = parent ? parent->text : std::u16string();
  if (isBlank(symbol)) return text;
  const CTCHypoth* previous = parent ? parent->hypoth.get() : nullptr;
  const auto unit = static_cast<char16_t>(symbol.symbol & 0xFFFF);
  // The label decides, not the symbol, so look-alike codes of one class form one run. The previous
  // hypothesis may be a blank: A, blank, A gives "AA", while A, A gives "A".
  if (!previous || previous->label != symbol.label) {
    text += unit;
  } else if (symbol.probability > previous->probability && !text.empty()) {
    text.back() = unit;
  }
  return text;
}

// The merged text of a node made outside the search (no depth kept), from
// its whole path.
std::u16string wholePathText(const std::shared_ptr<CTCBeamNode>& node) {
  std::vector<const CTCBeamNode*> chain;
  for (const CTCBeamNode* n = node.get(); n; n = n->parent.get()) chain.push_back(n);
  CTCBeamNode step;
  const CTCBeamNode* parent = nullptr;
  std::shared_ptr<CTCBeamNode> previous;
  std::u16string text;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    step.text = text;
    // `step` plays the parent: it carries the text so far and the hypothesis of the frame before,
    // which is all extendText() reads.
    step.hypoth = parent ? parent->hypoth : nullptr;
    text = extendText(parent ? &step : nullptr, *(*it)->hypoth);
    parent = *it;
  }
  return text;
}

cv::Mat asFloat(const cv::Mat& m) {
  // The result shares the caller's data when the type already fits, so a caller that writes to it
  // must clone first, as decodeLine() does.
  if (m.type() == CV_32FC1) return m;
  cv::Mat f;
  m.convertTo(f, CV_32F);
  return f;
}

}  // namespace

std::vector<std::vector<int64_t>> buildClassCodes(const std::vector<int32_t>& alphabet,
                                                  const std::set<int64_t>& allowed) {
  const auto& groups = tables::LookAlikeGroups();
  std::vector<std::vector<int64_t>> codes(alphabet.size());
  for (size_t i = 0; i < alphabet.size(); ++i) {
    const int64_t own = alphabet[i];
    std::vector<int64_t>& list = codes[i];
    // The own code comes first, then allowed look-alikes, so a class whose own letter is forbidden
    // can still yield an allowed twin.
    if (allowed.count(own)) list.push_back(own);
    if (own >= 0 && own <= 0xFFFF) {
      for (const auto& group : groups) {
        if (std::find(group.begin(), group.end(), static_cast<char16_t>(own)) == group.end()) continue;
        for (char16_t member : group) {
          if (member != own && allowed.count(member)) list.push_back(member);
        }
      }
    }
    // A lone -1 marks a class that can yield nothing; restrictScores() wipes its column and the
    // search skips it.
    if (list.empty()) list.push_back(-1);
  }
  return codes;
}

std::vector<size_t> counterpartClasses(const ClassCodes& classCodes, int64_t codePoint) {
  std::vector<size_t> out;
  if (codePoint < 0) return out;
  const auto counterparts = confusableCounterparts(static_cast<uint64_t>(codePoint));
  if (!counterparts) return out;
  for (uint64_t k : *counterparts) {
    for (size_t i = 0; i < classCodes.size(); ++i) {
      for (int64_t code : classCodes[i]) {
        // Negative codes are filtered before the cast, which would turn them into huge values. A
        // class may be listed twice, which changes nothing for the maximum taken in
        // restrictScores().
        if (code >= 0 && static_cast<uint64_t>(code) == k) out.push_back(i);
      }
    }
  }
  return out;
}

void restrictScores(const std::vector<std::vector<int64_t>>& classCodes, cv::Mat& scores,
                    const std::vector<int32_t>& alphabet) {
  if (scores.empty()) return;
  if (scores.type() != CV_32FC1) scores.convertTo(scores, CV_32F);
  double minimum = 0.0;
  // Taken over the whole matrix before any column changes, so all forbidden columns sink to the
  // same value.
  cv::minMaxLoc(scores, &minimum);
  // The last column is the blank. Columns past the charset (a network wider
  // than its charset file) have no code point to judge them by and stay.
  const size_t known = std::min(classCodes.size(), alphabet.size());
  const int last = scores.cols - 1;
  for (int i = 0; i < last && static_cast<size_t>(i) < known; ++i) {
    const auto& codes = classCodes[static_cast<size_t>(i)];
    if (codes.size() != 1 || codes.front() != -1) continue;
    // Targets hold a usable code, so a score never moves to another forbidden class. The maximum
    // has to be taken before column i is wiped: with 7 here and 3 at the counterpart, the
    // counterpart becomes 7.
    for (size_t t : counterpartClasses(classCodes, alphabet[static_cast<size_t>(i)])) {
      if (static_cast<int>(t) >= scores.cols) continue;
      cv::Mat target = scores.col(static_cast<int>(t));
      cv::max(target, scores.col(i), target);
    }
    scores.col(i).setTo(minimum);
  }
}

cv::Mat softmaxRows(const cv::Mat& scores) {
  cv::Mat in = asFloat(scores);
  cv::Mat out(in.rows, in.cols, CV_32FC1);
  for (int r = 0; r < in.rows; ++r) {
    const float* src = in.ptr<float>(r);
    float* dst = out.ptr<float>(r);
    // With the row's maximum subtracted, exp() cannot overflow and the sum is at least 1. Scores
    // 1000 and 999 become 0 and -1, then 1 and 0.368, and finally about 0.73 and 0.27.
    const float top = in.cols ? *std::max_element(src, src + in.cols) : 0.0f;
    for (int c = 0; c < in.cols; ++c) dst[c] = src[c] - top;
  }
  cv::exp(out, out);
  for (int r = 0; r < out.rows; ++r) {
    float* row = out.ptr<float>(r);
    float sum = 0.0f;
    for (int c = 0; c < out.cols; ++c) sum += row[c];
    for (int c = 0; c < out.cols; ++c) row[c] /= sum;
  }
  return out;
}

float pathScoreOf(float probability) {
  // The log of the smallest positive float, about -103.3. A zero probability thus costs much but
  // leaves a finite score, so paths through it can still be ranked.
  static const float kFloor = std::log(std::numeric_limits<float>::denorm_min());
  return probability > 0.0f ? std::log(probability) : kFloor;
}

CTCSequence pathToSymbols(const std::shared_ptr<CTCBeamNode>& node) {
  size_t depth = 0;
  // Links are counted instead of reading node->depth, which nodes made outside the search do not
  // set. A null node gives an empty path.
  for (const CTCBeamNode* n = node.get(); n; n = n->parent.get()) ++depth;
  CTCSequence path(depth);
  for (const CTCBeamNode* n = node.get(); n; n = n->parent.get()) path[--depth] = *n->hypoth;
  return path;
}

// `width` reads the member, because mask_ has been moved from by then; `mask` must be declared
// before `width` and must not be null.
CTCBeamSearch::CTCBeamSearch(std::shared_ptr<IFieldMask> mask_, int64_t frameCount_)
    : mask(std::move(mask_)), width(std::max<int64_t>(mask->level(), 1)), frameCount(frameCount_) {}

void CTCBeamSearch::extend(const std::shared_ptr<CTCBeamNode>& node, const float* row, int64_t classCount,
                           const ClassCodes& codes, int64_t frame, std::vector<std::shared_ptr<CTCBeamNode>>& out) {
  if (mask->isConstrained()) {
    // The path written into a buffer kept between calls: its symbols are
    // assigned, not allocated, frame after frame.
    // Only the part below the last common ancestor with the path held is
    // rewritten; the nodes held keep their addresses from being reused.
    size_t depth = node ? node->depth : 0;
    m_path.resize(depth);
    m_pathNodes.resize(depth);
    // node->depth must equal the real chain length, or the index leaves the buffer. Equal nodes
    // have equal ancestors, so the walk can stop at the first match: a sibling of the node held
    // last rewrites one entry.
    for (std::shared_ptr<CTCBeamNode> n = node; n && m_pathNodes[depth - 1] != n; n = n->parent, --depth) {
      m_path[depth - 1] = *n->hypoth;
      m_pathNodes[depth - 1] = n;
    }
    // One mask serves the whole beam, so it gets this node's path before being asked about its
    // symbols.
    mask->setSequence(m_path);
  }
  const CTCHypoth* last = node ? node->hypoth.get() : nullptr;
  struct Candidate {
    float p;
    int64_t classIndex;
    int64_t code;
  };
  std::vector<Candidate> heap;  // at most `width` entries
  heap.reserve(static_cast<size_t>(width));
  size_t least = 0;
  for (int64_t i = 0; i < classCount; ++i) {
    const float p = row[i];
    // Once the list is full, a class must beat its least entry, which spares the mask needless
    // questions. With a width of 2, probabilities 0.2, 0.5, 0.3 leave 0.3 and 0.5.
    if (static_cast<int64_t>(heap.size()) == width && !(p > heap[least].p)) continue;
    for (int64_t e : codesOf(codes, i)) {
      if (e == -1) continue;
      // All codes of a class share p, so when one no longer beats the least entry, the rest cannot
      // either.
      if (static_cast<int64_t>(heap.size()) == width && !(p > heap[least].p)) break;
      // The symbol of the frame before may go on without asking the mask, since a run of one class
      // merges into a single symbol.
      const bool allowed = (last && e == last->symbol) || mask->isSymbolAllowed(e);
      if (!allowed) continue;
      if (static_cast<int64_t>(heap.size()) < width) {
        heap.push_back({p, i, e});
      } else {
        heap[least] = {p, i, e};
      }
      // The least entry; the latest added among equals goes first.
      least = 0;
      for (size_t k = 1; k < heap.size(); ++k) {
        if (heap[k].p < heap[least].p || (heap[k].p == heap[least].p && heap[k].classIndex > heap[least].classIndex))
          least = k;
      }
    }
  }
  std::stable_sort(heap.begin(), heap.end(), [](const Candidate& a, const Candidate& b) {
    return a.p < b.p || (a.p == b.p && a.classIndex < b.classIndex);
  });
  for (const Candidate& c : heap) {
    auto child = std::make_shared<CTCBeamNode>();
    child->hypoth = std::make_shared<CTCHypoth>(decodedSymbol(c.code, c.classIndex, frame, c.p));
    child->parent = node;
    // Adding logs ranks paths like multiplying probabilities, without the underflow a long line
    // would cause.
    child->score = pathScoreOf(c.p) + (node ? node->score : 0.0f);
    child->depth = (node ? node->depth : 0) + 1;
    child->text = extendText(node.get(), *child->hypoth);
    out.push_back(std::move(child));
  }
}

void CTCBeamSearch::step(const float* row, int64_t classCount, const ClassCodes& codes, int64_t frame) {
  std::vector<std::shared_ptr<CTCBeamNode>> next;
  // Without a beam, as at the first frame, paths start from no parent.
  if (beam.empty()) {
    extend(nullptr, row, classCount, codes, frame, next);
  } else {
    for (const auto& node : beam) extend(node, row, classCount, codes, frame, next);
  }
  prune(next);
  beam = std::move(next);
}

void CTCBeamSearch::prune(std::vector<std::shared_ptr<CTCBeamNode>>& nodes) {
  if (nodes.empty()) return;
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const auto& a, const auto& b) { return a->score > b->score; });
  if (nodes.size() > 1) {
    std::unordered_set<std::u16string> seen;
    std::vector<std::shared_ptr<CTCBeamNode>> unique;
    for (auto& node : nodes) {
      // Nodes are sorted best first, so of several paths with one text the best stays; their
      // scores are not summed. Doing this before the cut to `width` keeps duplicates from using up
      // places.
      if (seen.insert(node->depth ? node->text : wholePathText(node)).second) unique.push_back(std::move(node));
    }
    nodes = std::move(unique);
  }
  // Scores are sums of logs and so at most 0, which means the factor must be at least 1. A best
  // score of -2 with a factor of 1.5 puts the floor at -3; with 0.5 it would be -1 and even the
  // best path would go.
  const float floor = nodes.front()->score * pruneFactor;
  nodes.erase(std::remove_if(nodes.begin(), nodes.end(), [floor](const auto& n) { return n->score < floor; }),
              nodes.end());
  if (static_cast<int64_t>(nodes.size()) > width) nodes.resize(static_cast<size_t>(width));
}

CTCSequence decodeUnconstrained(const cv::Mat& logits, const cv::Mat& probabilities, const ClassCodes& codes) {
  CTCBeamSearch search(std::make_shared<FieldMaskArbitrarySymbols>(), logits.rows);
  for (int t = 0; t < probabilities.rows; ++t) search.step(probabilities.ptr<float>(t), probabilities.cols, codes, t);
  search.prune(search.beam);
  return search.beam.empty() ? CTCSequence() : pathToSymbols(search.beam.front());
}

CTCSequence decodeConstrained(const std::shared_ptr<IFieldMask>& mask, const cv::Mat& logits,
                              const cv::Mat& probabilities, const ClassCodes& codes) {
  CTCBeamSearch search(mask, logits.rows);
  for (int t = 0; t < probabilities.rows; ++t) search.step(probabilities.ptr<float>(t), probabilities.cols, codes, t);
  std::vector<std::shared_ptr<CTCBeamNode>> complete;
  for (const auto& node : search.beam) {
    // Completeness is tested after the last frame, on whole paths with their blanks and repeats.
    // If no path passes, the full beam stays, so the result may be incomplete and the caller has
    // to test it.
    if (mask->isComplete(pathToSymbols(node))) complete.push_back(node);
  }
  if (!complete.empty()) search.beam = std::move(complete);
  if (search.beam.empty()) return {};
  search.prune(search.beam);
  return pathToSymbols(search.beam.front());
}

void addSecondHypotheses(float divisor, const float* row, int64_t classCount, const ClassCodes& codes,
                         CTCHypoth& symbol) {
  const float q = symbol.probability;
  for (int64_t j = 0; j < classCount; ++j) {
    if (static_cast<uint64_t>(j) == symbol.label) continue;
    const float v = row[j];
    // With q = 0.6 and a divisor of 10, alternatives lie above 0.06 and up to 0.6. A class more
    // probable than the chosen one, possible when the mask forced a weaker symbol, is left out.
    if (!(v > q / divisor) || v > q) continue;
    for (int64_t e : codesOf(codes, j)) {
      if (e == -1) continue;
      symbol.secondaryHypoth.push_back(decodedSymbol(e, j, static_cast<int64_t>(symbol.column), v));
    }
  }
  // The list sort is stable, so look-alikes added earlier with the symbol's own probability stay
  // ahead of other classes that equal it.
  symbol.secondaryHypoth.sort([](const CTCHypoth& a, const CTCHypoth& b) { return a.probability > b.probability; });
}

void addLookAlikeAlternatives(const std::set<int64_t>& allowed, CTCHypoth& symbol) {
  if (symbol.symbol < 0 || symbol.symbol > 0xFFFF) return;
  const auto group = tables::FindLookAlikeGroup(static_cast<char16_t>(symbol.symbol));
  if (!group) return;
  // Copied before the loop, so that an alternative does not carry the ones added before it in its
  // own list.
  const CTCHypoth original = symbol;
  for (char16_t member : tables::LookAlikeGroups()[*group]) {
    if (member == original.symbol || !allowed.count(member)) continue;
    CTCHypoth copy = original;
    copy.symbol = member;
    copy.character = member;
    symbol.secondaryHypoth.push_back(std::move(copy));
  }
}

void decodeLine(const DecodingParameters& parameters, CTCSequence& out, const std::set<int64_t>& allowed,
                const std::shared_ptr<IFieldMask>& mask, const cv::Mat& logits) {
  out.clear();
  if (logits.empty()) return;
  const ClassCodes codes = buildClassCodes(parameters.alphabet, allowed);
  // restrictScores() writes in place; without the clone the caller's logits would change.
  cv::Mat scores = asFloat(logits).clone();
  restrictScores(codes, scores, parameters.alphabet);
  cv::Mat probabilities = softmaxRows(scores);
  // After the first pass the counterparts are already at least as probable, so this one just
  // lowers the forbidden columns to the smallest probability of the line.
  restrictScores(codes, probabilities, parameters.alphabet);

  const CTCSequence greedy = decodeUnconstrained(scores, probabilities, codes);
  CTCSequence result = greedy;
  if (mask && !mask->isComplete(greedy)) {
    CTCSequence constrained = decodeConstrained(mask, scores, probabilities, codes);
    if (!constrained.empty()) result = std::move(constrained);
    // If the masked search fails as well, the unmasked text is returned, so the output need not
    // satisfy the mask.
    if (!mask->isComplete(result)) result = greedy;
  }
  for (CTCHypoth& symbol : result) {
    addLookAlikeAlternatives(allowed, symbol);
    // A symbol's column is its frame number and therefore its row here.
    addSecondHypotheses(parameters.secondHypProbDivisor, probabilities.ptr<float>(static_cast<int>(symbol.column)),
                        probabilities.cols, codes, symbol);
  }
  // Clamping comes last because the alternatives are chosen against the unclamped probability.
  for (CTCHypoth& symbol : result) symbol.clampProbability();
  out = std::move(result);
}

}  // namespace imseg
