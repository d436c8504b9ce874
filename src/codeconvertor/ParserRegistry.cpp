// One line per parser: code, class, whether its own check takes part in
// recognition.
#include "codeconvertor/ParserRegistry.h"

#include "codeconvertor/countries/MRZ.h"
// Countries: Tanzania to Oman
#include "codeconvertor/countries/TanzaniaToTurkiye.h"
#include "codeconvertor/countries/MaliMyanmarMauritania.h"
#include "codeconvertor/countries/Mozambique.h"
#include "codeconvertor/countries/MalawiMalaysia.h"
#include "codeconvertor/countries/NamibiaToBelgium.h"
#include "codeconvertor/countries/BeninToRwanda.h"
#include "codeconvertor/countries/SaudiToSid.h"
#include "codeconvertor/countries/ElSalvadorToSriLanka.h"
#include "codeconvertor/countries/LesothoToKorea.h"
#include "codeconvertor/countries/NigerNicaragua.h"
#include "codeconvertor/countries/NigeriaToOman.h"

namespace codeconvertor {

const std::vector<ParserRow>& ParserRows() {
  static const std::vector<ParserRow> kRows = {
      {CMRZ::kCode, &MakeParser<CMRZ>, true},
      // Countries: Tanzania to Oman
      {CTAN::kCode, &MakeParser<CTAN>, false},
      {CTGO::kCode, &MakeParser<CTGO>, true},
      {CTGO_VC::kCode, &MakeParser<CTGO_VC>, false},
      {CTHA_WP::kCode, &MakeParser<CTHA_WP>, false},
      {CTKM_P::kCode, &MakeParser<CTKM_P>, true},
      {CTUR::kCode, &MakeParser<CTUR>, false},
      {CTUR_WP::kCode, &MakeParser<CTUR_WP>, false},
      {CTUR_RP::kCode, &MakeParser<CTUR_RP>, false},
      {CMLI_ID::kCode, &MakeParser<CMLI_ID>, true},
      {CMMR_DL1::kCode, &MakeParser<CMMR_DL1>, false},
      {CMMR_DL2_QR::kCode, &MakeParser<CMMR_DL2_QR>, true},
      {CMMR_WP::kCode, &MakeParser<CMMR_WP>, false},
      {CMMR_TBCP::kCode, &MakeParser<CMMR_TBCP>, true},
      {CMRT::kCode, &MakeParser<CMRT>, true},
      {CMOZ::kCode, &MakeParser<CMOZ>, true},
      {CMOZ_DL::kCode, &MakeParser<CMOZ_DL>, false},
      {CMOZ_VC::kCode, &MakeParser<CMOZ_VC>, true},
      {CMOZ_DL1::kCode, &MakeParser<CMOZ_DL1>, true},
      {CMWI_RP::kCode, &MakeParser<CMWI_RP>, false},
      {CMWI_ID::kCode, &MakeParser<CMWI_ID>, true},
      {CMWI_DL_2::kCode, &MakeParser<CMWI_DL_2>, true},
      {CMWI_DL_3::kCode, &MakeParser<CMWI_DL_3>, false},
      {CMWI_DL7::kCode, &MakeParser<CMWI_DL7>, true},
      {CMYS_IMC::kCode, &MakeParser<CMYS_IMC>, true},
      {CNAM_DL::kCode, &MakeParser<CNAM_DL>, false},
      {CNAM_ID::kCode, &MakeParser<CNAM_ID>, false},
      {CNAM_VK::kCode, &MakeParser<CNAM_VK>, true},
      {CAZE::kCode, &MakeParser<CAZE>, false},
      // Every payload this check accepts also passes the Togolese check
      // above: chosen by its code only.
      {CAZE_P1::kCode, &MakeParser<CAZE_P1>, false},
      {CAZE_DL::kCode, &MakeParser<CAZE_DL>, false},
      {CAZE_IDSP::kCode, &MakeParser<CAZE_IDSP>, false},
      {CBDI_DL::kCode, &MakeParser<CBDI_DL>, true},
      {CBEL::kCode, &MakeParser<CBEL>, false},
      {CBEL_EP_2022::kCode, &MakeParser<CBEL_EP_2022>, true},
      {CBEN_VC::kCode, &MakeParser<CBEN_VC>, true},
      {CBEN_VISA::kCode, &MakeParser<CBEN_VISA>, true},
      {CBFA_ID::kCode, &MakeParser<CBFA_ID>, true},
      {CBFA_CID::kCode, &MakeParser<CBFA_CID>, false},
      {CBGD_DL::kCode, &MakeParser<CBGD_DL>, true},
      {CBGD_ID2::kCode, &MakeParser<CBGD_ID2>, true},
      {CBGD_ID1::kCode, &MakeParser<CBGD_ID1>, true},
      {CBGD_EP2019::kCode, &MakeParser<CBGD_EP2019>, false},
      {CBGR_CPC::kCode, &MakeParser<CBGR_CPC>, true},
      {CBHR::kCode, &MakeParser<CBHR>, false},
      {CRWA::kCode, &MakeParser<CRWA>, false},
      {CRWA_ID::kCode, &MakeParser<CRWA_ID>, false},
      {CSAU_P::kCode, &MakeParser<CSAU_P>, true},
      {CSAU_Visa::kCode, &MakeParser<CSAU_Visa>, true},
      {CSAU_DRC::kCode, &MakeParser<CSAU_DRC>, true},
      {CSDN_DL::kCode, &MakeParser<CSDN_DL>, false},
      {CSEN::kCode, &MakeParser<CSEN>, false},
      {CSID::kCode, &MakeParser<CSID>, true},
      {CSLV::kCode, &MakeParser<CSLV>, true},
      {CSLV_ID1::kCode, &MakeParser<CSLV_ID1>, true},
      {CSLV_ID2::kCode, &MakeParser<CSLV_ID2>, true},
      {CSSD_ID::kCode, &MakeParser<CSSD_ID>, false},
      {CSWE_DL::kCode, &MakeParser<CSWE_DL>, false},
      {CLBY_Visa::kCode, &MakeParser<CLBY_Visa>, false},
      {CLBY_Visa2024::kCode, &MakeParser<CLBY_Visa2024>, true},
      {CLCA_ID1::kCode, &MakeParser<CLCA_ID1>, true},
      {CLKA_ID::kCode, &MakeParser<CLKA_ID>, false},
      {CLSO_ID::kCode, &MakeParser<CLSO_ID>, true},
      {CKEN_DID::kCode, &MakeParser<CKEN_DID>, true},
      {CKGZ_FRC::kCode, &MakeParser<CKGZ_FRC>, false},
      {CKNA_DL::kCode, &MakeParser<CKNA_DL>, false},
      {CKNA_ID::kCode, &MakeParser<CKNA_ID>, true},
      {CKOR_AlienReg2::kCode, &MakeParser<CKOR_AlienReg2>, false},
      {CKOR_RC::kCode, &MakeParser<CKOR_RC>, false},
      {CNER_DL::kCode, &MakeParser<CNER_DL>, false},
      {CNIC::kCode, &MakeParser<CNIC>, true},
      {CNIC2::kCode, &MakeParser<CNIC2>, true},
      {CNIC_P3::kCode, &MakeParser<CNIC_P3>, false},
      {CNIC_CONS::kCode, &MakeParser<CNIC_CONS>, true},
      {CNIC_ID4::kCode, &MakeParser<CNIC_ID4>, true},
      {CNIC_ID_2018::kCode, &MakeParser<CNIC_ID_2018>, false},
      {CNIC_RP::kCode, &MakeParser<CNIC_RP>, true},
      {CNIG_DL::kCode, &MakeParser<CNIG_DL>, false},
      {CNGA_ID::kCode, &MakeParser<CNGA_ID>, false},
      {CNGA_VC2::kCode, &MakeParser<CNGA_VC2>, false},
      {CNGA_DID::kCode, &MakeParser<CNGA_DID>, true},
      {CNLD_DL::kCode, &MakeParser<CNLD_DL>, true},
      {COMN::kCode, &MakeParser<COMN>, true},
      {COMN_P1::kCode, &MakeParser<COMN_P1>, false},
      {COMN_P2::kCode, &MakeParser<COMN_P2>, true},
  };
  return kRows;
}

}  // namespace codeconvertor
