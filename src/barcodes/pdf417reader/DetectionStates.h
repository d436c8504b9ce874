// The detection state machine: what is known about an image (nothing,
// cached regions, components, approximate or exact guard patterns,
// detections) is a state; each of the eight detection steps is a transition
// that replaces the state when it learns more.
#pragma once

#include <memory>
#include <vector>

#include "barcodes/pdf417reader/Components.h"
#include "barcodes/pdf417reader/Records.h"
#include "barcodes/pdf417reader/SymbolDetectors.h"

namespace pdf417reader {

// The result of a search in the form the cache trades in: IDetectorCache stores and returns both
// regions together, so one cannot be updated without supplying the other.
struct SymbolRegionPair {
  SymbolRegion start;
  SymbolRegion stop;
};

// Carries regions from one image to the next. A search reads it through useCache and writes it
// through storeToCache, and callers see only this interface, so a cache that forgets can stand in
// for one that remembers.
class IDetectorCache {
 public:
  virtual const SymbolRegionPair& get() = 0;
  virtual void put(const SymbolRegionPair& pair) = 0;
  virtual void confirm() = 0;
  virtual ~IDetectorCache() = default;
};

// Remembers nothing: every image starts afresh.
class DummyDetectorCache : public IDetectorCache {
 public:
  // Nothing in this class writes `pair`, so the caller gets default-constructed regions each time,
  // even straight after put(). The reference points into the cache and lives as long as it does.
  const SymbolRegionPair& get() override { return pair; }
  void put(const SymbolRegionPair&) override {}
  void confirm() override {}

 private:
  SymbolRegionPair pair;
};

// Declared ahead because the types refer to each other: IVisitor names the states in its
// overloads, while the states' inline accept() bodies need IVisitor complete to call visit().
class StateFinal;
class StateIgnorance;
class StateKnowSymbolsFromCache;
class StateKnowApproxSymbols;
class StateNoExactSymbols;
class StateKnowOneExactSymbol;
class StateKnowCC;
class StateKnowTwoExactSymbols;
class StateKnowDetections;

// Double dispatch over the states: accept() calls visit(*this), and the static type of *this picks
// the overload. A new state that forwards itself this way needs its own overload here, and then an
// override in Verboser as well, or NullVerboser becomes abstract and can no longer be created.
class IVisitor {
 public:
  virtual void visit(const StateFinal& s) = 0;
  virtual void visit(const StateIgnorance& s) = 0;
  virtual void visit(const StateKnowApproxSymbols& s) = 0;
  virtual void visit(const StateNoExactSymbols& s) = 0;
  virtual void visit(const StateKnowSymbolsFromCache& s) = 0;
  virtual void visit(const StateKnowOneExactSymbol& s) = 0;
  virtual void visit(const StateKnowCC& s) = 0;
  virtual void visit(const StateKnowTwoExactSymbols& s) = 0;
  virtual void visit(const StateKnowDetections& s) = 0;
  virtual ~IVisitor() = default;
};

// Forwards the states' contents to display operations.
class Verboser : public IVisitor {
 public:
  // Only three kinds of state lead to display calls: this one, StateNoExactSymbols and
  // StateKnowCC. The other six overrides are empty so that a display class has just the show
  // functions to supply.
  void visit(const StateFinal& s) override;
  void visit(const StateIgnorance&) override {}
  void visit(const StateKnowApproxSymbols&) override {}
  void visit(const StateNoExactSymbols& s) override;
  void visit(const StateKnowSymbolsFromCache&) override {}
  void visit(const StateKnowOneExactSymbol&) override {}
  void visit(const StateKnowCC& s) override;
  void visit(const StateKnowTwoExactSymbols&) override {}
  void visit(const StateKnowDetections&) override {}

  virtual void showImage(const cv::Mat& image) = 0;
  virtual void showRegion(const SymbolRegion& region) = 0;
  virtual void showDetection(const DetectionQuad& quad) = 0;
  virtual void showText(const char* text) = 0;
  virtual void showResult(const SymbolRegion& start, const SymbolRegion& stop,
                          const std::vector<DetectionQuad>& detections) = 0;
  virtual void showComponents(const std::vector<ConnectedComponentSWT>& components) = 0;
  virtual void showTriedComponents(int tried, const std::vector<ConnectedComponentSWT>& components) = 0;
};

// Shows nothing.
class NullVerboser : public Verboser {
 public:
  void showImage(const cv::Mat&) override {}
  void showRegion(const SymbolRegion&) override {}
  void showDetection(const DetectionQuad&) override {}
  void showText(const char*) override {}
  void showResult(const SymbolRegion&, const SymbolRegion&, const std::vector<DetectionQuad>&) override {}
  void showComponents(const std::vector<ConnectedComponentSWT>&) override {}
  void showTriedComponents(int, const std::vector<ConnectedComponentSWT>&) override {}
};

// The process-wide verbose sink.
IVisitor& verboseSink();

// The steps of a search, shared by Knowledge, which callers hold, and by State, which gives each
// step its meaning for what is known so far. A caller can therefore run the steps in a fixed order
// without asking which state is current; a step that does not apply does nothing.
class KnowledgeTransitionMethods {
 public:
  virtual void useCache(const SymbolRegionPair& pair) = 0;
  // The gradients are writable here and const in detectRough, so this step comes first. A state
  // that does not override it leaves both matrices as the caller passed them.
  virtual void findComponents(const SMat& componentImage, cv::Mat& gradX, cv::Mat& gradY, const SMat& source) = 0;
  virtual void detectOnHints(const SMat& detectorImage, const SMat& texture, ISymbolDetectorOnHints& detector) = 0;
  virtual void detectWithModel(const SMat& detectorImage, const SMat& texture, ISymbolDetectorOnHints& detector) = 0;
  virtual void detectRough(const SMat& componentImage, const SMat& texture, const cv::Mat& gradX,
                           const cv::Mat& gradY) = 0;
  virtual void storeToCache(IDetectorCache& cache) = 0;
  virtual void finish(const SMat& fullImage) = 0;
  virtual void getResult(std::vector<DetectionQuad>& detections, SymbolRegion& start, SymbolRegion& stop) = 0;
  // Has to be virtual: Knowledge deletes its state through a State pointer, and the vectors and
  // pending detections live in the derived classes.
  virtual ~KnowledgeTransitionMethods() = default;
};

class State;

class Knowledge : public KnowledgeTransitionMethods {
 public:
  Knowledge();
  // Defined out of line because State is only declared at this point, and destroying the
  // unique_ptr below needs the complete type.
  ~Knowledge() override;
  void useCache(const SymbolRegionPair& pair) override;
  void findComponents(const SMat& componentImage, cv::Mat& gradX, cv::Mat& gradY, const SMat& source) override;
  void detectOnHints(const SMat& detectorImage, const SMat& texture, ISymbolDetectorOnHints& detector) override;
  void detectWithModel(const SMat& detectorImage, const SMat& texture, ISymbolDetectorOnHints& detector) override;
  void detectRough(const SMat& componentImage, const SMat& texture, const cv::Mat& gradX,
                   const cv::Mat& gradY) override;
  void storeToCache(IDetectorCache& cache) override;
  void finish(const SMat& fullImage) override;
  void getResult(std::vector<DetectionQuad>& detections, SymbolRegion& start, SymbolRegion& stop) override;
  // As getResult, but the detections that wait to be made are handed out
  // unmade in `rest` (getResult makes them).
  void takeResult(std::vector<DetectionQuad>& detections, SymbolRegion& start, SymbolRegion& stop,
                  PendingDetections& rest);

  // Makes `next` the current state and destroys the one it replaces.
  void replace(std::unique_ptr<State> next);
  // The reference dies with the state it names: do not keep it across a step, since any step may
  // call replace().
  const State& state() const { return *current; }

 private:
  std::unique_ptr<State> current;
};

// Base of all states, with an empty body for nearly every step, so a derived class overrides just
// the steps that can teach it something. In StateKnowTwoExactSymbols, for example, detectWithModel
// is the empty one: with both patterns exact the model is not run, and detectRough is the next
// step that acts.
class State : public KnowledgeTransitionMethods {
 public:
  explicit State(Knowledge* k) : knowledge(k) {}
  void useCache(const SymbolRegionPair&) override {}
  void findComponents(const SMat&, cv::Mat&, cv::Mat&, const SMat&) override {}
  void detectOnHints(const SMat&, const SMat&, ISymbolDetectorOnHints&) override {}
  void detectWithModel(const SMat&, const SMat&, ISymbolDetectorOnHints&) override {}
  void detectRough(const SMat&, const SMat&, const cv::Mat&, const cv::Mat&) override {}
  // Only the two states that hold detections override this, so a search that found none leaves the
  // cache untouched.
  void storeToCache(IDetectorCache&) override {}
  void finish(const SMat& fullImage) override;
  // Leaves the arguments unchanged rather than clearing them. A vector reused from an earlier
  // image would still hold that image's detections, so pass in fresh ones.
  void getResult(std::vector<DetectionQuad>&, SymbolRegion&, SymbolRegion&) override {}
  // The result with the detections still waiting handed out unmade.
  virtual void takeResult(std::vector<DetectionQuad>& out, SymbolRegion& start, SymbolRegion& stop,
                          PendingDetections& rest);
  virtual void accept(IVisitor& visitor) const = 0;

  // A back link to the owner, not ownership. A step that calls knowledge->replace() destroys its
  // own object: everything still needed must be moved or copied into the next state beforehand,
  // and no member may be touched after the call.
  Knowledge* knowledge;
};

// An empty tag for the states that can still run the model over their components. The virtual
// destructor makes it polymorphic, so dynamic_cast can test a State for it.
class CanDetectApproxSymbol {
 public:
  virtual ~CanDetectApproxSymbol() = default;
};

using ComponentList = std::vector<ConnectedComponentSWT>;

// The only state that acts on useCache. Once it has been replaced, a cached pair has no effect.
class StateIgnorance : public State {
 public:
  using State::State;
  void useCache(const SymbolRegionPair& pair) override;
  void findComponents(const SMat& componentImage, cv::Mat& gradX, cv::Mat& gradY, const SMat& source) override;
  void accept(IVisitor&) const override {}
};

// Overrides findComponents alone, so the detection steps do nothing until that step has moved the
// search on.
class StateKnowSymbolsFromCache : public State {
 public:
  StateKnowSymbolsFromCache(Knowledge* k, const SymbolRegion& a, const SymbolRegion& b)
      : State(k), first(a), second(b) {}
  void findComponents(const SMat& componentImage, cv::Mat& gradX, cv::Mat& gradY, const SMat& source) override;
  void accept(IVisitor&) const override {}

  SymbolRegion first, second;
};

class StateKnowCC : public State {
 public:
  // The list is taken by value and moved, so a step can hand its components to the next state
  // without copying them.
  StateKnowCC(Knowledge* k, ComponentList list) : State(k), components(std::move(list)) {}
  void detectOnHints(const SMat& detectorImage, const SMat& texture, ISymbolDetectorOnHints& detector) override;
  void accept(IVisitor& v) const override { v.visit(*this); }

  double areaScale = 1.5;
  double alignmentLimit = 0.9;
  ComponentList components;
};

class StateNoExactSymbols : public State, public CanDetectApproxSymbol {
 public:
  StateNoExactSymbols(Knowledge* k, ComponentList list) : State(k), components(std::move(list)) {}
  void detectWithModel(const SMat& detectorImage, const SMat& texture, ISymbolDetectorOnHints& detector) override;
  void accept(IVisitor& v) const override { v.visit(*this); }

  ComponentList components;
};

class StateKnowApproxSymbols : public State {
 public:
  StateKnowApproxSymbols(Knowledge* k, std::vector<SymbolRegion> list) : State(k), approxSymbols(std::move(list)) {}
  void detectRough(const SMat& componentImage, const SMat& texture, const cv::Mat& gradX,
                   const cv::Mat& gradY) override;
  void accept(IVisitor& v) const override { v.visit(*this); }

  std::vector<SymbolRegion> approxSymbols;
};

// The one state with two ways forward: the model step can look for the missing pattern among the
// components, and if this state is still current afterwards, detectRough can work from the single
// exact region.
class StateKnowOneExactSymbol : public State, public CanDetectApproxSymbol {
 public:
  StateKnowOneExactSymbol(Knowledge* k, const SymbolRegion& s, ComponentList list)
      : State(k), symbol(s), components(std::move(list)) {}
  void detectWithModel(const SMat& detectorImage, const SMat& texture, ISymbolDetectorOnHints& detector) override;
  void detectRough(const SMat& componentImage, const SMat& texture, const cv::Mat& gradX,
                   const cv::Mat& gradY) override;
  void accept(IVisitor&) const override {}

  SymbolRegion symbol;
  ComponentList components;
};

class StateKnowTwoExactSymbols : public State {
 public:
  // Copies both regions. The new state is built before replace() destroys the old one, so the
  // arguments may refer to the old state's members.
  StateKnowTwoExactSymbols(Knowledge* k, const SymbolRegion& a, const SymbolRegion& b)
      : State(k), first(a), second(b) {}
  void detectRough(const SMat& componentImage, const SMat& texture, const cv::Mat& gradX,
                   const cv::Mat& gradY) override;
  void accept(IVisitor&) const override {}

  // Nothing here sorts the two into start and stop; a region's `kind` tells which it is.
  SymbolRegion first, second;
};

// The detections a finished search holds: those made at once, the start and
// stop regions, and those made only when wanted, after them.
struct HeldDetections {
  HeldDetections(std::vector<DetectionQuad> d, const SymbolRegion& start, const SymbolRegion& stop,
                 PendingDetections rest)
      : detections(std::move(d)), startRegion(start), stopRegion(stop), pending(std::move(rest)) {}
  // Every detection, the pending ones made now.
  void giveAll(std::vector<DetectionQuad>& out, SymbolRegion& start, SymbolRegion& stop);
  // The detections made so far; the pending ones are handed over unmade.
  void giveMade(std::vector<DetectionQuad>& out, SymbolRegion& start, SymbolRegion& stop, PendingDetections& rest);

  // Pending detections belong after these, so a caller of giveMade that makes them itself must
  // append them to get the order giveAll gives.
  std::vector<DetectionQuad> detections;
  SymbolRegion startRegion, stopRegion;
  PendingDetections pending;
};

class StateKnowDetections : public State, public HeldDetections {
 public:
  // `rest`: detections made only when wanted, after `d`.
  StateKnowDetections(Knowledge* k, std::vector<DetectionQuad> d, const SymbolRegion& start, const SymbolRegion& stop,
                      PendingDetections rest = {})
      : State(k), HeldDetections(std::move(d), start, stop, std::move(rest)) {}
  void storeToCache(IDetectorCache& cache) override;
  void finish(const SMat& fullImage) override;
  void getResult(std::vector<DetectionQuad>& out, SymbolRegion& start, SymbolRegion& stop) override {
    giveAll(out, start, stop);
  }
  void takeResult(std::vector<DetectionQuad>& out, SymbolRegion& start, SymbolRegion& stop,
                  PendingDetections& rest) override {
    giveMade(out, start, stop, rest);
  }
  // Empty, so a result is displayed from StateFinal only and not a second time from here.
  void accept(IVisitor&) const override {}
};

class StateFinal : public State, public HeldDetections {
 public:
  StateFinal(Knowledge* k, std::vector<DetectionQuad> d, const SymbolRegion& start, const SymbolRegion& stop,
             PendingDetections rest = {})
      : State(k), HeldDetections(std::move(d), start, stop, std::move(rest)) {}
  // Overridden here as well as in StateKnowDetections, so the cache step is not lost when it runs
  // after finish().
  void storeToCache(IDetectorCache& cache) override;
  // Already finished: a repeated call changes nothing.
  void finish(const SMat&) override {}
  void getResult(std::vector<DetectionQuad>& out, SymbolRegion& start, SymbolRegion& stop) override {
    giveAll(out, start, stop);
  }
  void takeResult(std::vector<DetectionQuad>& out, SymbolRegion& start, SymbolRegion& stop,
                  PendingDetections& rest) override {
    giveMade(out, start, stop, rest);
  }
  void accept(IVisitor& v) const override { v.visit(*this); }
};

// The model loop over components: exact and approximate regions found.
void runModelLoop(const ComponentList& components, int32_t knownKinds, const SMat& detectorImage,
                  ISymbolDetectorOnHints& detector, std::vector<SymbolRegion>& exact,
                  std::vector<SymbolRegion>& approximate);

}  // namespace pdf417reader
