// The names of the MRZ detector's result codes.
#include "procmgr/mrz_result_names.h"

namespace processmanagerdefault {

const char* mrzResultCodeName(int32_t code) {
  static const char* const kNames[] = {"MRZ_DETECTED",
                                       "ENABLE_ALLOCATE_MEMORY",
                                       "INPUT_CONTAINER_NULL_POINTER",
                                       "OUTPUT_CONTAINER_NULL_POINTER",
                                       "NO_GOOD_INPUT_IMAGE_FOUND",
                                       "NO_DETECTION",
                                       "NO_CLASSIFER_LOADED_RECOGN_IMPOSSIBLE",
                                       "BAD_MRZ_SEGMENTATION",
                                       "MRZ_RECOGNIZED_CONFIDENTLY",
                                       "MRZ_RECOGNIZED_UNCONFIDENTLY",
                                       "BAD_COMMAND",
                                       "NO_INPUT_DOCUMENT_BOUNDS_FOUND",
                                       "CONSECUTIVE_RESULTS_ARE_NOT_EQUAL",
                                       "NO_DETECTION_MRZ_VERY_SMALL",
                                       "NO_DETECTION_MRZ_IS_VERY_CLOSE_TO_LEFT",
                                       "NO_DETECTION_MRZ_IS_VERY_CLOSE_TO_RIGHT",
                                       "NO_DETECTION_MRZ_IS_VERY_CLOSE_TO_TOP",
                                       "NO_DETECTION_MRZ_IS_VERY_CLOSE_TO_BOTTOM",
                                       "NO_DETECTION_MRZ_IS_OUT_OF_FOCUS",
                                       "NO_RECOGNITION_MRZ_IS_OUT_OF_FOCUS",
                                       "NO_RECOGNITION_STRONG_PERSPECTIVE",
                                       "NO_RECOGNITION_MRZ_IS_VERY_SMALL"};
  if (code < 0 || code >= int32_t(sizeof kNames / sizeof kNames[0])) return "unknown result";
  return kNames[code];
}

}  // namespace processmanagerdefault
