// What the MRZ libraries do when the process loads and unloads them.
#pragma once

namespace quorzel {

enum class ModuleKind {
  Reader,        // the MRZ reader: image primitives ippi, ippcc, ippcv, ipps
  Preprocessor,  // the preprocessing module: ippcc, ippcv, ippi, ipps
};

// Records the module's file name, reads the timed-log switch, loads the
// image-primitive libraries in the module's order (each result kept in its
// flag) and, in the reader, reads the plain-log switch last. Never throws.
void InitializeModule(ModuleKind kind);
// The reader releases its connection; both unload the image-primitive
// libraries in the reverse order. Touches no object of static storage with a
// destructor (it runs at unload, also after the exit handlers have destroyed
// them). Never throws.
void FinalizeModule(ModuleKind kind);

}  // namespace quorzel
