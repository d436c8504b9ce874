#include "authenticity/patterns/MaskLumData.h"

namespace patterns {

void MaskLumData::clear() {
  m_maskLum.release();
  m_maskLumStat.release();
  m_statCount = 0;
  m_haveBlueObj = 0;
}

std::shared_ptr<MaskLumData> GetMaskLumData() {
  static const std::shared_ptr<MaskLumData> data = std::make_shared<MaskLumData>();
  return data;
}

}  // namespace patterns
