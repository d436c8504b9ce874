// Fixed tuning values of the line decoding and correction, by language: the
// language-model parameters of the modularity tables.
#pragma once

#include <cstdint>
#include <string>

namespace imseg {

// The value of `name` for `lcid`, else its value for any language (-1), else
// 0.
float getTuningParameter(const std::string& name, int32_t lcid);

}  // namespace imseg
