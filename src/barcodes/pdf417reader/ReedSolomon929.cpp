#include "barcodes/pdf417reader/ReedSolomon929.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace pdf417reader::gf929 {

using std::size_t;

namespace {

constexpr int kPrime = 929;

struct Field {
  std::array<int, kPrime> exp{};
  std::array<int, kPrime> log{};
  Field() {
    int x = 1;
    for (int i = 0; i < kPrime; ++i) {
      exp[i] = x;
      x = x * 3 % kPrime;
    }
    for (int i = 0; i < kPrime - 1; ++i) log[exp[i]] = i;
  }
};

const Field& field() {
  static const Field f;
  return f;
}

int add(int a, int b) { return (a + b) % kPrime; }
int sub(int a, int b) { return (a - b + kPrime) % kPrime; }
int mul(int a, int b) { return int(int64_t(a) * b % kPrime); }
int inv(int a) { return field().exp[(kPrime - 1 - field().log[a]) % (kPrime - 1)]; }
int power3(int e) { return field().exp[((e % (kPrime - 1)) + (kPrime - 1)) % (kPrime - 1)]; }

// Polynomial with the lowest power first.
int evaluate(const std::vector<int>& p, int x) {
  int r = 0;
  for (size_t i = p.size(); i-- > 0;) r = add(mul(r, x), p[i]);
  return r;
}

// Syndromes S_1..S_E of the received word (codeword 0 has the highest power).
std::vector<int> syndromes(const std::vector<int>& codewords, int checkWords, bool& clean) {
  std::vector<int> s(size_t(checkWords) + 1, 0);
  clean = true;
  // Codewords within the field (as read codewords are): one reduction a
  // step, the sums staying below 929 * 929 + 929.
  if (std::all_of(codewords.begin(), codewords.end(), [](int c) { return c >= 0 && c < kPrime; })) {
    int j = 1;
    // Eight syndromes at a time: each is its own chain of steps, every
    // step waiting on the one before it, so eight chains side by side keep
    // the processor busy; each the same steps as alone.
    for (; j + 7 <= checkWords; j += 8) {
      int x[8], r[8] = {};
      for (int k = 0; k < 8; ++k) x[k] = power3(j + k);
      for (int c : codewords) {
        for (int k = 0; k < 8; ++k) r[k] = (r[k] * x[k] + c) % kPrime;
      }
      for (int k = 0; k < 8; ++k) {
        s[size_t(j + k)] = r[k];
        if (r[k] != 0) clean = false;
      }
    }
    for (; j <= checkWords; ++j) {
      const int x = power3(j);
      int r = 0;
      for (int c : codewords) r = (r * x + c) % kPrime;
      s[size_t(j)] = r;
      if (r != 0) clean = false;
    }
    return s;
  }
  for (int j = 1; j <= checkWords; ++j) {
    const int x = power3(j);
    int r = 0;
    for (int c : codewords) r = add(mul(r, x), c % kPrime);
    s[j] = r;
    if (r != 0) clean = false;
  }
  return s;
}

}  // namespace

int checkWordCount(int level) { return level < 0 || level > 8 ? 0 : 1 << (level + 1); }

std::vector<int> generator(int checkWords) {
  std::vector<int> g{1};  // lowest power first
  for (int i = 1; i <= checkWords; ++i) {
    const int root = power3(i);
    std::vector<int> next(g.size() + 1, 0);
    for (size_t k = 0; k < g.size(); ++k) {
      next[k + 1] = add(next[k + 1], g[k]);
      next[k] = sub(next[k], mul(g[k], root));
    }
    g.swap(next);
  }
  g.pop_back();
  return g;
}

std::vector<int> encode(const std::vector<int>& data, int checkWords) {
  if (checkWords <= 0) return {};
  const std::vector<int> a = generator(checkWords);
  std::vector<int> c(size_t(checkWords), 0);
  for (int d : data) {
    const int t1 = add(d % kPrime, c[size_t(checkWords) - 1]);
    for (int j = checkWords - 1; j > 0; --j) c[size_t(j)] = sub(c[size_t(j) - 1], mul(t1, a[size_t(j)]));
    c[0] = sub(0, mul(t1, a[0]));
  }
  std::vector<int> out;
  out.reserve(c.size());
  for (size_t j = c.size(); j-- > 0;) out.push_back(sub(0, c[j]));
  return out;
}

bool correct(std::vector<int>& codewords, int checkWords, int* corrected) {
  return correct(codewords, checkWords, {}, corrected);
}

bool correct(std::vector<int>& codewords, int checkWords, const std::vector<int>& erasures, int* corrected) {
  if (corrected) *corrected = 0;
  const int n = int(codewords.size());
  if (checkWords <= 0 || n <= checkWords || n >= kPrime) return false;
  for (int c : codewords) {
    if (c < 0 || c >= kPrime) return false;
  }
  bool clean = false;
  const std::vector<int> s = syndromes(codewords, checkWords, clean);
  if (clean) return true;

  // Erasure locator gamma(x) = prod (1 - X_j x) over the erased places
  // (codeword i has power n - 1 - i); each erasure costs one check word,
  // each unknown error two.
  std::vector<int> gamma{1};
  std::vector<bool> erased(size_t(n), false);
  for (int i : erasures) {
    if (i < 0 || i >= n || erased[size_t(i)]) continue;
    erased[size_t(i)] = true;
    const int x = power3(n - 1 - i);
    gamma.push_back(0);
    for (size_t k = gamma.size() - 1; k > 0; --k) gamma[k] = sub(gamma[k], mul(x, gamma[k - 1]));
  }
  const int erasedCount = int(gamma.size()) - 1;
  if (erasedCount > checkWords) return false;

  // Berlekamp-Massey from the erasure locator: lambda(x) = gamma(x) times
  // the locator of the unknown errors.
  std::vector<int> lambda = gamma, previous = gamma;
  int length = erasedCount, shift = 1, lastDiscrepancy = 1;
  for (int step = erasedCount; step < checkWords; ++step) {
    int d = s[size_t(step) + 1];
    for (int i = 1; i <= length && i < int(lambda.size()); ++i) d = add(d, mul(lambda[size_t(i)], s[size_t(step + 1 - i)]));
    if (d == 0) {
      ++shift;
      continue;
    }
    const int factor = mul(d, inv(lastDiscrepancy));
    std::vector<int> updated = lambda;
    if (updated.size() < previous.size() + size_t(shift)) updated.resize(previous.size() + size_t(shift), 0);
    for (size_t i = 0; i < previous.size(); ++i) updated[i + size_t(shift)] = sub(updated[i + size_t(shift)], mul(factor, previous[i]));
    if (2 * length <= step + erasedCount) {
      previous = lambda;
      length = step + 1 + erasedCount - length;
      lastDiscrepancy = d;
      shift = 1;
    } else {
      ++shift;
    }
    lambda.swap(updated);
  }
  while (lambda.size() > 1 && lambda.back() == 0) lambda.pop_back();
  const int degree = int(lambda.size()) - 1;
  if (degree != length || degree == 0 || 2 * (degree - erasedCount) + erasedCount > checkWords) return false;

  // Chien search over the positions of the word.
  std::vector<int> positions;
  int p = 0;
  // Eight positions at a time, each its own chain of the steps evaluate()
  // takes (as the syndromes), in the order of the positions.
  for (; p + 8 <= n; p += 8) {
    int x[8], r[8] = {};
    for (int k = 0; k < 8; ++k) x[k] = power3(-(p + k));
    for (size_t i = lambda.size(); i-- > 0;) {
      for (int k = 0; k < 8; ++k) r[k] = add(mul(r[k], x[k]), lambda[i]);
    }
    for (int k = 0; k < 8; ++k) {
      if (r[k] == 0) positions.push_back(p + k);
    }
  }
  for (; p < n; ++p) {
    if (evaluate(lambda, power3(-p)) == 0) positions.push_back(p);
  }
  if (int(positions.size()) != degree) return false;

  // Forney: e_k = -omega(X_k^-1) / lambda'(X_k^-1), omega = S(x) lambda(x) mod x^E.
  std::vector<int> omega(size_t(checkWords), 0);
  for (int i = 0; i < checkWords; ++i) {
    for (size_t k = 0; k < lambda.size() && int(k) <= i; ++k) omega[size_t(i)] = add(omega[size_t(i)], mul(s[size_t(i) + 1 - k], lambda[k]));
  }
  std::vector<int> derivative;
  for (size_t k = 1; k < lambda.size(); ++k) derivative.push_back(mul(int(k % kPrime), lambda[k]));

  std::vector<int> repaired = codewords;
  for (int p : positions) {
    const int xInverse = power3(-p);
    const int denominator = evaluate(derivative, xInverse);
    if (denominator == 0) return false;
    const int magnitude = sub(0, mul(evaluate(omega, xInverse), inv(denominator)));
    const size_t index = size_t(n - 1 - p);
    repaired[index] = sub(repaired[index], magnitude);
  }
  syndromes(repaired, checkWords, clean);
  if (!clean) return false;
  codewords.swap(repaired);
  if (corrected) *corrected = degree;
  return true;
}

}  // namespace pdf417reader::gf929
