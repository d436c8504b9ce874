// One line per parser: code, class, whether its own check takes part in
// recognition.
#include "codeconvertor/ParserRegistry.h"

#include "codeconvertor/countries/AUT.h"
#include "codeconvertor/countries/BRB_BRN_BWA_CAF.h"
#include "codeconvertor/countries/BoardingPass.h"
#include "codeconvertor/countries/CAN.h"
#include "codeconvertor/countries/CHE_CHL_CIV.h"
#include "codeconvertor/countries/MRZ.h"
#include "codeconvertor/countries/PER.h"
#include "codeconvertor/countries/PHL.h"
#include "codeconvertor/countries/PHL_Json.h"
#include "codeconvertor/countries/SYR.h"
// Countries: PLF payload to Sint Maarten
#include "codeconvertor/countries/AFG_AGO_ALB.h"
#include "codeconvertor/countries/ARG_ATG.h"
#include "codeconvertor/countries/CRI_CUB_DMA.h"
#include "codeconvertor/countries/DOM.h"
#include "codeconvertor/countries/ECU_SWZ_SXM.h"
#include "codeconvertor/countries/ECW_EGY_ESH_ESP.h"
#include "codeconvertor/countries/ETH_FIN.h"
#include "codeconvertor/countries/GEO_ABK.h"
#include "codeconvertor/countries/PLF_PLW_PRI_RKS.h"
#include "codeconvertor/countries/PRY.h"
#include "codeconvertor/countries/RUS.h"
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
// Countries: Pakistan to Colombia
#include "codeconvertor/countries/PAK.h"
#include "codeconvertor/countries/PAN.h"
#include "codeconvertor/countries/IDN_IND.h"
#include "codeconvertor/countries/IND_Registration.h"
#include "codeconvertor/countries/IranToLebanon.h"
#include "codeconvertor/countries/BahamasToBermuda.h"
#include "codeconvertor/countries/BOL_BRA.h"
#include "codeconvertor/countries/TaiwanToUzbekistan.h"
#include "codeconvertor/countries/USA.h"
#include "codeconvertor/countries/VCF_VCT_COG.h"
#include "codeconvertor/countries/COL_ID.h"
#include "codeconvertor/countries/COL_Cards.h"
// Standard payloads
#include "codeconvertor/standards/AamvaLicence.h"
#include "codeconvertor/standards/HealthCertificate.h"
#include "codeconvertor/standards/IcaoIdb.h"
#include "codeconvertor/standards/VisibleSeal.h"

namespace codeconvertor {

const std::vector<ParserRow>& ParserRows() {
  static const std::vector<ParserRow> kRows = {
      {CMRZ::kCode, &MakeParser<CMRZ>, true},
      {CBRB_DL::kCode, &MakeParser<CBRB_DL>, false},
      {CBRN_ID::kCode, &MakeParser<CBRN_ID>, true},
      {CBWA::kCode, &MakeParser<CBWA>, true},
      {CCAF::kCode, &MakeParser<CCAF>, false},
      {CCAF_ID::kCode, &MakeParser<CCAF_ID>, false},
      {CCAF_DL::kCode, &MakeParser<CCAF_DL>, false},
      {CCAN_HC::kCode, &MakeParser<CCAN_HC>, true},
      {CCAN_BC::kCode, &MakeParser<CCAN_BC>, true},
      {CCAN_ID::kCode, &MakeParser<CCAN_ID>, true},
      {CCAN_QHIC::kCode, &MakeParser<CCAN_QHIC>, true},
      {CCAN_COB::kCode, &MakeParser<CCAN_COB>, false},
      {CCHE_DL::kCode, &MakeParser<CCHE_DL>, false},
      {CCHL::kCode, &MakeParser<CCHL>, false},
      {CCHL_ID::kCode, &MakeParser<CCHL_ID>, true},
      {CCIV::kCode, &MakeParser<CCIV>, false},
      {CCIV_RC::kCode, &MakeParser<CCIV_RC>, true},
      {CCIV_TID::kCode, &MakeParser<CCIV_TID>, false},
      {CCIV_RC1::kCode, &MakeParser<CCIV_RC1>, false},
      {CPER::kCode, &MakeParser<CPER>, false},
      {CPER::kSecondCode, &MakeParser<CPER>, false},
      {CPER_ID::kCode, &MakeParser<CPER_ID>, false},
      {CPER_VISA2::kCode, &MakeParser<CPER_VISA2>, true},
      {CPER_DID::kCode, &MakeParser<CPER_DID>, false},
      {CPER_RC::kCode, &MakeParser<CPER_RC>, true},
      {CPER_DRC::kCode, &MakeParser<CPER_DRC>, true},
      {CPHL::kCode, &MakeParser<CPHL>, false},
      {CPHL_ID::kCode, &MakeParser<CPHL_ID>, false},
      {CPHL_SSC::kCode, &MakeParser<CPHL_SSC>, false},
      {CPHL_FL::kCode, &MakeParser<CPHL_FL>, false},
      {CPHL_VC::kCode, &MakeParser<CPHL_VC>, true},
      {CPHL_PC::kCode, &MakeParser<CPHL_PC>, true},
      {CPHL_PC8::kCode, &MakeParser<CPHL_PC8>, false},
      {CPHL_DID::kCode, &MakeParser<CPHL_DID>, true},
      {CPHL_ID_2020::kCode, &MakeParser<CPHL_ID_2020>, true},
      {CPHL_DID2::kCode, &MakeParser<CPHL_DID2>, true},
      {BoardingPass::kCode, &MakeParser<BoardingPass>, true},
      {CAUT::kCode, &MakeParser<CAUT>, true},
      {CSYR::kCode, &MakeParser<CSYR>, true},
      {CSYR_ID::kCode, &MakeParser<CSYR_ID>, true},
      // Countries: PLF payload to Sint Maarten
      {CRUS_DL::kCode, &MakeParser<CRUS_DL>, false},
      {CRUS_JCU::kCode, &MakeParser<CRUS_JCU>, true},
      {CRUS_WP::kCode, &MakeParser<CRUS_WP>, true},
      {CRUS_COB::kCode, &MakeParser<CRUS_COB>, true},
      {CRUS_FID::kCode, &MakeParser<CRUS_FID>, false},
      {CPLF::kCode, &MakeParser<CPLF>, true},
      {CPLW_ID::kCode, &MakeParser<CPLW_ID>, true},
      {CPRI::kCode, &MakeParser<CPRI>, true},
      {CRKS_DL::kCode, &MakeParser<CRKS_DL>, true},
      {CPRY::kCode, &MakeParser<CPRY>, false},
      {CPRY_ID::kCode, &MakeParser<CPRY_ID>, true},
      {CPRY_DL::kCode, &MakeParser<CPRY_DL>, true},
      {CPRY_ID_2023::kCode, &MakeParser<CPRY_ID_2023>, false},
      {CECW::kCode, &MakeParser<CECW>, false},
      {CEGY::kCode, &MakeParser<CEGY>, false},
      {CEGY_P3::kCode, &MakeParser<CEGY_P3>, true},
      {CESH::kCode, &MakeParser<CESH>, false},
      {CESH_ID::kCode, &MakeParser<CESH_ID>, false},
      {CESP_SB::kCode, &MakeParser<CESP_SB>, false},
      {CETH_RC::kCode, &MakeParser<CETH_RC>, false},
      {CETH_AADL::kCode, &MakeParser<CETH_AADL>, true},
      {CETH_OID::kCode, &MakeParser<CETH_OID>, true},
      {CFIN::kCode, &MakeParser<CFIN>, true},
      {CGEO::kCode, &MakeParser<CGEO>, true},
      {CGEO_RS::kCode, &MakeParser<CGEO_RS>, false},
      {CGEO_SID::kCode, &MakeParser<CGEO_SID>, false},
      {CABKHAZIA::kCode, &MakeParser<CABKHAZIA>, true},
      {CABK_DL::kCode, &MakeParser<CABK_DL>, true},
      {CABK_RC::kCode, &MakeParser<CABK_RC>, true},
      {CAFG_P2T::kCode, &MakeParser<CAFG_P2T>, false},
      {CAGO::kCode, &MakeParser<CAGO>, false},
      {CAGO_ID::kCode, &MakeParser<CAGO_ID>, false},
      {CAGO_DL::kCode, &MakeParser<CAGO_DL>, false},
      {CALB_DL::kCode, &MakeParser<CALB_DL>, false},
      {CALB_DL_2017::kCode, &MakeParser<CALB_DL_2017>, false},
      {CALB_DL_2005::kCode, &MakeParser<CALB_DL_2005>, false},
      {CARG::kCode, &MakeParser<CARG>, false},
      {CARG_ID3::kCode, &MakeParser<CARG_ID3>, true},
      {CARG_DL2017::kCode, &MakeParser<CARG_DL2017>, false},
      {CARG_DL5::kCode, &MakeParser<CARG_DL5>, false},
      {CARG_CDL::kCode, &MakeParser<CARG_CDL>, true},
      {CARG_RC::kCode, &MakeParser<CARG_RC>, false},
      {CARG_DL4::kCode, &MakeParser<CARG_DL4>, false},
      {CATG::kCode, &MakeParser<CATG>, false},
      {CCRI_CHILD_ID::kCode, &MakeParser<CCRI_CHILD_ID>, false},
      {CCRI_ID_2019::kCode, &MakeParser<CCRI_ID_2019>, true},
      {CCUB::kCode, &MakeParser<CCUB>, false},
      {CCUB_ID_PDF::kCode, &MakeParser<CCUB_ID_PDF>, true},
      {CCUB_ID_QR::kCode, &MakeParser<CCUB_ID_QR>, true},
      {CDMA::kCode, &MakeParser<CDMA>, true},
      {CDOM::kCode, &MakeParser<CDOM>, true},
      {CDOM2::kCode, &MakeParser<CDOM2>, true},
      {CDOM_ID::kCode, &MakeParser<CDOM_ID>, false},
      {CDOM_DLP::kCode, &MakeParser<CDOM_DLP>, true},
      {CDOM_DL::kCode, &MakeParser<CDOM_DL>, false},
      {CECU::kCode, &MakeParser<CECU>, true},
      {CECU_DL::kCode, &MakeParser<CECU_DL>, true},
      {CECU_DL_PDF417::kCode, &MakeParser<CECU_DL_PDF417>, true},
      {CSWZ_ID::kCode, &MakeParser<CSWZ_ID>, false},
      {CSXM_ID::kCode, &MakeParser<CSXM_ID>, false},
      {CSXM_DL::kCode, &MakeParser<CSXM_DL>, false},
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
      // Countries: Pakistan to Colombia
      {CPAK::kCode, &MakeParser<CPAK>, true},
      {CPAK_GBAFID::kCode, &MakeParser<CPAK_GBAFID>, true},
      {CPAK_ID::kCode, &MakeParser<CPAK_ID>, false},
      {CPAK_ID_2012::kCode, &MakeParser<CPAK_ID_2012>, false},
      {CPAK_SRC::kCode, &MakeParser<CPAK_SRC>, false},
      {CPAK_IDL::kCode, &MakeParser<CPAK_IDL>, false},
      {CPAK_BDL3::kCode, &MakeParser<CPAK_BDL3>, true},
      {CPAK_BDL2::kCode, &MakeParser<CPAK_BDL2>, false},
      {CPAK_BDL4::kCode, &MakeParser<CPAK_BDL4>, true},
      {CPAK_PDL::kCode, &MakeParser<CPAK_PDL>, false},
      {CPAN::kCode, &MakeParser<CPAN>, true},
      {CPAN_P4::kCode, &MakeParser<CPAN_P4>, true},
      {CPAN_DL::kCode, &MakeParser<CPAN_DL>, false},
      {CPAN_SB::kCode, &MakeParser<CPAN_SB>, true},
      {CPAN_ID6::kCode, &MakeParser<CPAN_ID6>, true},
      {CPAN_ID2022::kCode, &MakeParser<CPAN_ID2022>, true},
      {CIDN_IDL::kCode, &MakeParser<CIDN_IDL>, false},
      {CIND_ID::kCode, &MakeParser<CIND_ID>, true},
      {CIND_PDL::kCode, &MakeParser<CIND_PDL>, false},
      {CIND_HDL::kCode, &MakeParser<CIND_HDL>, true},
      {CIND_ITDC::kCode, &MakeParser<CIND_ITDC>, true},
      {CIND_DL7::kCode, &MakeParser<CIND_DL7>, true},
      {CIND_TNRC::kCode, &MakeParser<CIND_TNRC>, true},
      {CIND_RC::kCode, &MakeParser<CIND_RC>, true},
      {CIND_HPDL::kCode, &MakeParser<CIND_HPDL>, true},
      {CIND_PVC_ID::kCode, &MakeParser<CIND_PVC_ID>, true},
      {CIND_JRC::kCode, &MakeParser<CIND_JRC>, true},
      {CIND_ID5::kCode, &MakeParser<CIND_ID5>, true},
      {CIRN_TRC::kCode, &MakeParser<CIRN_TRC>, false},
      {CIRQ::kCode, &MakeParser<CIRQ>, true},
      {CISR::kCode, &MakeParser<CISR>, false},
      {CJAM::kCode, &MakeParser<CJAM>, false},
      {CJAM_AF::kCode, &MakeParser<CJAM_AF>, false},
      {CJAM_FL::kCode, &MakeParser<CJAM_FL>, true},
      {CJAM_VC::kCode, &MakeParser<CJAM_VC>, false},
      {CJOR::kCode, &MakeParser<CJOR>, true},
      {CJOR_RID::kCode, &MakeParser<CJOR_RID>, false},
      {CLBN_Visa::kCode, &MakeParser<CLBN_Visa>, true},
      {CBHS_SB::kCode, &MakeParser<CBHS_SB>, true},
      {CBIH::kCode, &MakeParser<CBIH>, false},
      {CBLR_MFA::kCode, &MakeParser<CBLR_MFA>, true},
      {CBLR_ID::kCode, &MakeParser<CBLR_ID>, false},
      {CBLZ::kCode, &MakeParser<CBLZ>, false},
      {CBLZ_DL::kCode, &MakeParser<CBLZ_DL>, true},
      {CBMU_DL::kCode, &MakeParser<CBMU_DL>, true},
      {CBOL_P4::kCode, &MakeParser<CBOL_P4>, false},
      {CBOL_P5::kCode, &MakeParser<CBOL_P5>, false},
      {CBOL_DL2::kCode, &MakeParser<CBOL_DL2>, false},
      {CBRA_CONS::kCode, &MakeParser<CBRA_CONS>, true},
      {CBRA_BC::kCode, &MakeParser<CBRA_BC>, true},
      {CTWN_eVisa::kCode, &MakeParser<CTWN_eVisa>, true},
      {CTWN_eVisa5::kCode, &MakeParser<CTWN_eVisa5>, false},
      {CTZA_VC::kCode, &MakeParser<CTZA_VC>, false},
      {CUAE::kCode, &MakeParser<CUAE>, false},
      {CUAE_ID4::kCode, &MakeParser<CUAE_ID4>, false},
      {CUGA_ID2::kCode, &MakeParser<CUGA_ID2>, true},
      {CUGA_DL::kCode, &MakeParser<CUGA_DL>, true},
      {CUZB_ID::kCode, &MakeParser<CUZB_ID>, true},
      {CUSA::kCode, &MakeParser<CUSA>, false},
      {CUSA_ARM::kCode, &MakeParser<CUSA_ARM>, false},
      {CUSA_ARM2::kCode, &MakeParser<CUSA_ARM2>, true},
      {CUSA_HAW::kCode, &MakeParser<CUSA_HAW>, true},
      {CVCF::kCode, &MakeParser<CVCF>, true},
      {CVCT_ID::kCode, &MakeParser<CVCT_ID>, true},
      {CCOG::kCode, &MakeParser<CCOG>, true},
      {CColombia::kCode, &MakeParser<CColombia>, true},
      {CColombia_1::kCode, &MakeParser<CColombia_1>, true},
      {CColombia2::kCode, &MakeParser<CColombia2>, true},
      {CColombia3::kCode, &MakeParser<CColombia3>, true},
      {CCOL_DL::kCode, &MakeParser<CCOL_DL>, false},
      {CCOL_DL2::kCode, &MakeParser<CCOL_DL2>, false},
      {CCOL_ID3::kCode, &MakeParser<CCOL_ID3>, false},
      {CCOL_TRP::kCode, &MakeParser<CCOL_TRP>, false},
      {CCOL_RC::kCode, &MakeParser<CCOL_RC>, false},
      {CCOL_PC::kCode, &MakeParser<CCOL_PC>, true},
      {CCOL_AFID::kCode, &MakeParser<CCOL_AFID>, false},
      {CCOL_AID::kCode, &MakeParser<CCOL_AID>, false},
      // Standard payloads, after the country parsers: a country parser that
      // recognises its own issuer's payload keeps it.
      {CAAMVA_ADL::kCode, &MakeParser<CAAMVA_ADL>, true},
      {CEU_DCC::kCode, &MakeParser<CEU_DCC>, true},
      {CICAO_VDS::kCode, &MakeParser<CICAO_VDS>, true},
      {CICAO_IDB::kCode, &MakeParser<CICAO_IDB>, true},
  };
  return kRows;
}

}  // namespace codeconvertor
