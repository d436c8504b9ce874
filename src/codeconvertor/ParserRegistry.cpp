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
      {BoardingPass::kCode, &MakeParser<BoardingPass>, true},
      {CAUT::kCode, &MakeParser<CAUT>, true},
      {CSYR::kCode, &MakeParser<CSYR>, true},
      {CSYR_ID::kCode, &MakeParser<CSYR_ID>, true},
  };
  return kRows;
}

}  // namespace codeconvertor
