// The current document's description.
#include "dochelpers/fields/cdoc_info.h"

#include <cstring>

#include "results/record_memory.h"

CDocInfo::CDocInfo() : TDocInfo() {
  std::memset(static_cast<TDocInfo*>(this), 0, sizeof(TDocInfo));
}

CDocInfo::~CDocInfo() { Clear(); }

void CDocInfo::Clear() {
  std::memset(m_pDocName, 0, sizeof m_pDocName);
  std::memset(m_DocTxtID, 0, sizeof m_DocTxtID);
  m_nFields = 0;
  if (m_pFields == nullptr) return;
  const size_t allocated = results::ArrayCount(m_pFields);
  for (size_t i = 0; i < allocated; ++i) {
    delete m_pFields[i].m_ParamsFieldPhoto;
    m_pFields[i].m_ParamsFieldPhoto = nullptr;
  }
  results::DeleteArray(m_pFields);
  m_pFields = nullptr;
}

TDocFieldDesc* CDocInfo::GetField(int32_t index) {
  if (index < 0 || index >= m_nFields || m_pFields == nullptr) return nullptr;
  return &m_pFields[index];
}

void CDocInfo::ApplyBindOffsets(const BindLayerOffsetList* offsets) {
  if (offsets == nullptr || offsets->layers == nullptr || m_pFields == nullptr) return;
  for (int32_t i = 0; i < m_nFields; ++i) {
    TDocFieldDesc& field = m_pFields[i];
    const int32_t layer = static_cast<int32_t>(field.m_ProcParams.Layer);
    if (layer < 0 || layer >= offsets->count) continue;
    const BindLayerOffset& offset = offsets->layers[layer];
    field.m_Region.left += offset.shiftX;
    field.m_Region.right += offset.shiftX;
    field.m_Region.top += offset.shiftY;
    field.m_Region.bottom += offset.shiftY;
  }
}
