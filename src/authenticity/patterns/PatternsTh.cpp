#include "authenticity/patterns/PatternsTh.h"

#include "authenticity/patterns/CPatterns.h"

namespace patterns {

PatternsTh::PatternsTh()
    : IProcessFunction({205, 12209, 12205, 914, 915, 916, 917, 918, 919, 920, 942, 943, 944, 921, 922,
                        923, 924, 925, 926, 927, 928, 929, 930, 931, 932, 933, 934, 935, 900, 901,
                        902, 903, 904, 905, 906, 907, 908, 909, 910, 945, 911, 912, 913, 936, 937}) {
  using moduleprocessgl::CommandData;
  // The pattern store's commands exchange one pattern data record, read and
  // filled in place.
  for (int32_t command : {915, 916, 917, 918, 919, 920, 921, 922, 923, 924, 925, 926, 927, 928, 929, 930, 931, 932,
                          933, 934, 935, 942, 943, 944})
    DeclareData(command, CommandData::Record, CommandData::List);
  // The teach mode rides in the output pointer itself; the teaching request
  // text and the mask image come back through it.
  DeclareData(902, CommandData::List, CommandData::Number);
  DeclareData(909, CommandData::List, CommandData::Text);
  DeclareData(910, CommandData::List, CommandData::RawImage);
  // The image commands read the page's raw images (type 1) and the results
  // beside them (document description and type, bind result, face
  // detection, graphic and text fields, device type, authenticity checks),
  // the text as JSON parameters, and answer with a list of their own; the
  // resets, 904, 913 and 936 read neither pointer. Refused besides the data
  // commands and 902, 909 and 910: 901, which writes the light image it
  // tests, or the preview it draws, into the caller's raw image, and 906,
  // which blurs the portrait in the caller's UV page.
  DeclareCallable({12205, 12209, 914, 900, 903, 904, 905, 907, 908, 911, 912, 913, 936, 937, 945});
  // The photo comparison's result (913) answers 0 also when no comparison
  // was made: the result in the output is the work done.
  DeclareSuccessWithOutput({913}, {0});
}

PatternsTh::~PatternsTh() = default;

int PatternsTh::process(int command, const TResultContainerList* input, const char* json,
                        TResultContainerList** output, char** outputText) {
  (void)outputText;
  if (!engine_) engine_ = std::make_shared<CPatterns>();
  return engine_->process(command, input, json, output);
}

}  // namespace patterns
