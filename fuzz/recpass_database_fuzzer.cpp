// The recognition database reader on hostile bytes: the input is read as a
// database file (records, sections and every filter's data), then every
// loaded type is written back by its filters and read again, and the
// relations and the MRZ-free queries run over what was kept.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "doctype/recognition/RecPassExternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  recpass::RecPass pass;
  pass.loadDatabase(data, size);
  std::vector<int32_t> ids = pass.mainFilter.storage().mainDocuments;
  const auto& children = pass.mainFilter.storage().childDocuments;
  ids.insert(ids.end(), children.begin(), children.end());
  recpass::RecPass again;
  for (int32_t id : ids) {
    for (recpass::IDocumentFilter* f : pass.filters) {
      std::vector<uint8_t> blob;
      f->save(id, blob);
      if (recpass::IDocumentFilter* g = again.filterOfKind(f->getType())) g->load(id, blob);
    }
    if (auto* doc = pass.rectFilter.storage().find(id)) {
      std::vector<std::pair<recpass::RectTemplate, recpass::MatchResult>> out;
      doc->filterRects(doc->plainRectIndices(), out);
      doc->documentRect(11811);
    }
  }
  again.rectFilter.updateConflictRelation();
  pass.textClassFilter.storage().filterByCountryCodes(ids, {"!!!"}, true);
  pass.textClassFilter.storage().filterByDocumentCode(ids, "");
  pass.maskFilter.masks().filter(ids, "P<UTOERIKSSON<<ANNA");
  return 0;
}
