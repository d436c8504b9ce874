#include "modularity/InstantMLNetworks.h"

#include <cstdint>
#include <mutex>

#include "authenticity/checks/docliveness/DocLivenessNN.h"
#include "face/quality/QualityNetworks.h"
#include "procmgr/manager/InstantML.h"

namespace common::modularity {
namespace {

using common::container::RclHolder;

// One network, made with its first use and loaded then; its runs are
// serialised, as a holder keeps per-run state. The holder is built with this
// object, so the network table it joins outlives it at exit.
template <typename Holder>
class SharedNetwork {
 public:
  bool load() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!holder_.ready && !holder_.loadedOnce) {
      nuvex::initDnnHolderSync(holder_);
      holder_.loadedOnce = true;
    }
    return holder_.ready;
  }
  // The verdict of `run` (0 or 1) when the network ran; 2 otherwise.
  template <typename Run>
  int32_t judge(Run&& run) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!holder_.ready) return 2;
    int32_t verdict = 2;
    if (run(holder_, verdict) != 0) return 2;
    return verdict == 0 || verdict == 1 ? verdict : 2;
  }

 private:
  std::mutex mutex_;
  Holder holder_;
};

using ElectronicDevice = nuvex::imagequality_electronic_device::ElectronicDeviceClassifier;

SharedNetwork<ElectronicDevice>& electronicDevice() {
  static SharedNetwork<ElectronicDevice> network;
  return network;
}
SharedNetwork<nuvex::DocLivenessNN>& docLiveness() {
  static SharedNetwork<nuvex::DocLivenessNN> network;
  return network;
}

}  // namespace

void RegisterInstantMLNetworks() {
  // 1: a printed page, 0: a page shown on a device.
  procmgr::nncheck::setElectronicDeviceClassifier(
      {[] { return electronicDevice().load(); },
       [](RclHolder& holder) {
         return electronicDevice().judge([&holder](ElectronicDevice& net, int32_t& verdict) {
           return net.process(&holder.list(), verdict);
         });
       }});
  // 1: the document itself, 0: a reproduction.
  procmgr::nncheck::setDocLivenessNetwork(
      {[] { return docLiveness().load(); },
       [](RclHolder& holder) {
         return docLiveness().judge(
             [&holder](nuvex::DocLivenessNN& net, int32_t& verdict) { return net.process(holder, verdict); });
       }});
}

}  // namespace common::modularity
