// Reed-Solomon error correction over GF(929), the prime field of PDF417
// codewords (generator 3). A symbol of error-correction level L carries
// E = 2^(L + 1) check words: e unknown errors and s erasures (codewords
// known to be unread, at known places) are corrected while 2e + s <= E.
#pragma once

#include <cstdint>
#include <vector>

namespace pdf417reader::gf929 {

// Check words of a level: 2^(level + 1); 0 for a level outside 0-8.
int checkWordCount(int level);
// Coefficients a0 .. a(E-1) of the generator prod (x - 3^i), i = 1..E, the
// leading 1 left out, as the standard's table lists them.
std::vector<int> generator(int checkWords);
// The check words to append to `data` (values 0-928).
std::vector<int> encode(const std::vector<int>& data, int checkWords);
// Corrects `codewords` (data followed by `checkWords` check words, values
// 0-928) in place. True when the codewords are consistent afterwards; false
// (codewords unchanged) when the errors cannot be corrected.
bool correct(std::vector<int>& codewords, int checkWords, int* corrected = nullptr);
// The same with the indices of erased codewords (their values are ignored).
bool correct(std::vector<int>& codewords, int checkWords, const std::vector<int>& erasures,
             int* corrected = nullptr);

}  // namespace pdf417reader::gf929
