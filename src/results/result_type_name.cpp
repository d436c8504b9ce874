// Result type names for messages, from the public vocabulary.
#include "results/result_type_name.h"

#include "modularity/PublicNames.h"

std::string ResultTypeName(uint32_t resultType) {
  return common::modularity::GetResultTypeName(resultType);
}
