// The networks behind the instantML checks of the processing manager: the
// electronic-device classifier and the document-liveness network. The
// manager only holds slots for them; the main library, which carries the
// image-quality and authenticity code as well, fills the slots as it loads.
#pragma once

namespace common::modularity {

// Hands both networks to the processing manager. Each is one process-wide
// object made on the first check that needs it, which also loads its data
// once; nothing is read here.
void RegisterInstantMLNetworks();

}  // namespace common::modularity
