/*
 * Runs the visual OCR stages of a page or video frame by passing container lists to member
 * modules, then files their answers in the main object's results store and delivers them to the
 * host application. Init comes first and narrows two capability masks to what could be started;
 * the document type is then settled in the `chosen` record, which later stages read. Process
 * stages keep raw pointers into module output, and the matching Transfer methods use those
 * pointers or the stored records, so a Transfer belongs after its Process. Page results are filed
 * under the main object's current page, while frame variants return their results in lists owned
 * by this object.
 */
#include "mainproc/wrappers/VisualOCR.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>
#include <utility>

#include <json/json.h>

#include "api/LibraryOptions.h"
#include "api/Lumtar40.h"
#include "api/ProcessingOptions.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "devices/ReaderDevice.h"
#include "mainproc/wrappers/ProcessingSwitches.h"
#include "mainproc/wrappers/ProcessingUtilities.h"
#include "mainproc/wrappers/WrapperCommon.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/document_descriptions.h"
#include "procmgr/container_queries.h"
#include "procmgr/helpers/page_inputs.h"
#include "results/record_memory.h"
#include "results/records/barcode_records.h"
#include "results/records/candidate_records.h"
#include "results/records/device_type_records.h"
#include "results/records/graphic_records.h"
#include "results/records/main_document_records.h"
#include "results/records/visual_field_records.h"

using namespace lumtar::wrap;

namespace {

// The kCap bits are tested in capabilityMask and the kAuth bits in authenticityMask. Init inverts
// the host's exclusion words to get both masks, so a set bit means the feature is not excluded.
constexpr uint32_t kCapText = 0x10;
constexpr uint32_t kCapBarcodes = 0x20;
constexpr uint32_t kCapLexical = 0x200;
constexpr uint32_t kCapAuthenticity = 0x400;
constexpr uint32_t kCapDocumentType = 0x2000;
constexpr uint32_t kAuthBarcodes = 0x10000;
constexpr uint32_t kAuthLexicalMode = 0x400000;
// Values of the host's answer to a delivered candidates list. FindDocumentType starts from cancel
// and switches to continue just before it offers a usable list, so a host that leaves the answer
// alone accepts the first candidate.
constexpr int32_t kPostContinue = 0;
constexpr int32_t kPostCancel = 1;
constexpr int32_t kCantFindBarcodes = 66;
constexpr uint32_t kSafeModeDevice = 0x10000007;
constexpr int32_t kGraphicFieldSkipped = 209;

common::modularity::ModuleOrchestrator& Orchestrator() { return common::modularity::ModuleOrchestrator::Instance(); }

bool ParseJson(const std::string& text, Json::Value& root) {
  if (text.empty()) return false;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
}

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

// Copies of the list's records with every page index set to `page`.
void AddWithPage(common::container::RclHolder& holder, const TResultContainerList* list, uint32_t page) {
  for (uint32_t i = 0; list && list->List && i < list->Count; ++i) {
    // The page is changed on a local copy of the container, so the caller's list keeps its own
    // page indexes.
    TResultContainer c = list->List[i];
    c.page_idx = page;
    holder.add(c);
  }
}

// Moves copies of the output containers into the holder, after removing the
// holder's containers of the same result types.
void MoveInto(common::container::RclHolder& holder, common::container::RclHolder& from) {
  // The types are gathered and removed before anything is added. Removing and adding in one loop
  // would make the second of two new containers of the same type delete the first.
  std::vector<uint32_t> types;
  const TResultContainerList& list = from.list();
  for (uint32_t i = 0; list.List && i < list.Count; ++i) types.push_back(list.List[i].result_type);
  for (uint32_t type : types) holder.removeByType(type);
  holder.addCopiesFromList(&from.list());
}

// Ends the current set of results and starts page numbering again from 0. Callers use it when the
// current page is -1 or when the host's answer cannot be used.
void FlushAndResetIndexes() {
  Lumtar40* object = Main();
  if (!object) return;
  object->FlushResultsList(true);
  object->UpdateCurrentResultIndexes(0, false);
}

// The first field holding the MRZ strings decides by its Reserved2 value; later fields are not
// looked at. A page without a stored MRZ, or without such a field, gives false.
bool PageMrzIsVisa() {
  const TResultContainer* mrz = StoredOnPage(rt::Mrz);
  const auto* info = mrz ? reinterpret_cast<const TDocVisualExtendedInfo*>(mrz->buffer) : nullptr;
  for (uint32_t i = 0; info && info->pArrayFields && i < info->nFields; ++i)
    if (info->pArrayFields[i].wFieldType == kFieldMrzStrings)
      return info->pArrayFields[i].Reserved2 == 29 || info->pArrayFields[i].Reserved2 == 30;
  return false;
}

// Removes the list's containers of the type: an owning list holds deep
// copies, which go with their buffers.
void RemoveFromList(TResultContainerPointersList* list, uint32_t type) {
  if (!list) return;
  lumtar::FilterResultContainers(
      list, [type](TResultContainer* c) { return c->result_type == type; },
      list->Borrowed ? lumtar::ContainerAction([](TResultContainer*) -> TResultContainer* { return nullptr; })
                     : lumtar::ContainerAction(),
      {}, {});
}

void AddCopyToList(TResultContainerPointersList* list, const TResultContainer& c, uint32_t page) {
  TResultContainer* clone = CloneResultContainer(&c, page);
  if (!clone) return;
  list->Add(clone);
  // For an owning list the clone object is deleted once it has been added, so such a list must not
  // keep this pointer. For a borrowed list the object is left alive.
  if (!list->Borrowed) delete clone;
}

// Frees the containers of a list that owns deep copies, then the list.
void FreeOwned(TResultContainerPointersList& list) {
  for (uint32_t i = 0; list.List && i < list.Count; ++i) FreeResultContainer(list.List[i]);
  // The containers were freed in the loop above, so the list is marked as borrowed while Clear
  // runs, to keep it from releasing them a second time. The mark is then taken back, because the
  // next frame fills the list with owned copies again.
  list.Borrowed = 1;
  list.Clear();
  list.Borrowed = 0;
}

void Flatten(const TResultContainerPointersList& from, std::vector<TResultContainer>& records,
             TResultContainerList& list) {
  // The flat list points into `records`, and the copied containers share their buffers with
  // `from`. Both must outlive the list and stay unchanged while it is in use. Null entries are
  // skipped, so the new count can be lower than the old one.
  records.clear();
  for (uint32_t i = 0; from.List && i < from.Count; ++i)
    if (from.List[i]) records.push_back(*from.List[i]);
  list = TResultContainerList{static_cast<uint32_t>(records.size()), records.data()};
}

}  // namespace

int32_t TWorkCandidate::Id() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  int32_t id = 0;
  // The document ID lies at byte 8 of the 60-byte record, behind the name pointer that
  // FinalizeChosenDocument reads from byte 0. It is copied bytewise because a byte array promises
  // no alignment for an integer.
  std::memcpy(&id, bytes.data() + 8, sizeof id);
  return id;
}

void TWorkCandidate::SetId(int32_t id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::memcpy(bytes.data() + 8, &id, sizeof id);
}

void TWorkCandidate::Clear() {
  // Clear holds this mutex while it calls SetId, which locks it again, so the mutex has to be
  // recursive.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  bytes.fill(0);
  // An empty record carries ID -1 rather than 0. BuildDocFilter and GetDocInfoByKey take both
  // values as no document chosen.
  SetId(-1);
}

void TWorkCandidate::Assign(const void* record60) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Copies a full 60 bytes, so the source must be at least that long. The name pointer inside is
  // copied as a pointer, and its text must stay alive as long as this record is used.
  std::memcpy(bytes.data(), record60, bytes.size());
}

std::array<uint8_t, 60> TWorkCandidate::Copy() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return bytes;
}

TVisualOCR::TVisualOCR() {
  auto member = [](lumtar::TSDKProcessingClass& m, std::vector<uint32_t> init, std::vector<uint32_t> free) {
    // The link flag is set before SetName runs in the loop below, since SetName works out
    // availability from it. In the other order the members would be looked up as files on disk.
    m.SetStaticallyLinked(true);
    m.SetInitCommands(std::move(init));
    m.SetFreeCommands(std::move(free));
  };
  SetStaticallyLinked(true);
  SetFreeCommands({2702});
  member(recPass, {2501}, {2509});
  member(bind, {1300}, {});
  member(imSegger, {300, 13200}, {});
  member(lex, {650}, {});
  member(authenticity, {13500}, {});
  member(barcodes, {2280, 1100}, {});
  members = {&recPass, &bind, &imSegger, &lex, &authenticity, &barcodes};
  // The names pair with `members` by position, so a new member has to be added at the same place
  // in both lists.
  const char* names[] = {"RecPass", "Bind", "ImSeg", "Lex", "Authenticity", "Barcodes"};
  for (size_t i = 0; i < members.size(); ++i) members[i]->SetName(names[i]);
  chosen.Clear();
}

TVisualOCR::~TVisualOCR() {
  // This class's Free has to run here: by the time the base destructor runs, a virtual call no
  // longer reaches it and the members would not be freed in its order.
  if (active_) Free(true);
  FreeOwned(frameBarcodes_);
  FreeOwned(frameLexical_);
}

// ---- Initialisation and document type ----

bool TVisualOCR::Init() {
  if (active_) return true;
  if (lumtar::CurrentReaderIsVariant333()) return false;
  common::log::function_scope fs_("TVisualOCR::Init");
  fs_.log("------ VISUAL_OCR: ---->");
  if (!TSDKProcessingClass::Init()) return false;
  // Named with its class because this class declares its own Process overload, which would hide
  // the base one. The command goes out after the base activation, and its result is not checked.
  TSDKProcessingClass::Process(2701, nullptr, nullptr, nullptr, nullptr);
  // The options list what is excluded, so the inverse is what may run: an exclusion word of 0x20
  // leaves every bit set except barcodes.
  capabilityMask = ~lumtar40::Options().excludedCapabilities.load();
  authenticityMask = ~lumtar40::Options().excludedAuthCapabilities.load();
  if (capabilityMask & kCapDocumentType) {
    if (recPass.Init()) {
      bind.Init();
    } else {
      // Without document recognition the mask 0x55FEF clears, among others, the text bit 0x10 and
      // the document-type bit 0x2000, and keeps barcodes 0x20, lexical 0x200 and authenticity
      // 0x400. This has to happen before the checks below, so that text segmentation is not
      // started.
      capabilityMask &= 0x55FEF;
      // Keeps the two lowest bits, which also drops the lexical mode bit 0x400000. The barcode bit
      // 0x10000 can come back below when the barcode member starts.
      authenticityMask &= 3;
    }
  }
  if ((capabilityMask & kCapText) && !imSegger.Init()) capabilityMask &= ~kCapText;
  if (capabilityMask & kCapBarcodes) {
    if (barcodes.Init())
      authenticityMask |= kAuthBarcodes;
    else
      capabilityMask &= ~kCapBarcodes;
  }
  if (capabilityMask & kCapLexical) {
    const bool ok = lex.Init();
    // RunLexical reads this mode to choose its command, so it must follow the final
    // authenticityMask and is set after the changes above.
    lex.authenticityMode = (authenticityMask & kAuthLexicalMode) != 0;
    if (!ok) capabilityMask &= ~kCapLexical;
  }
  if (capabilityMask & kCapAuthenticity) authenticity.Init();
  fs_.log("------ VISUAL_OCR: ----> local_caps = {:#08X}", capabilityMask);
  fs_.log("------ VISUAL_OCR: ----> local_auth = {:#08X}", authenticityMask);
  return active_;
}

void TVisualOCR::Free(bool unload) {
  if (!active_) return;
  // Raw pointers into module output are dropped before the modules that produced it are freed.
  ClearPageResults();
  barcodes.Free(unload);
  candidates = nullptr;
  ClearAnalysisResults();
  documentTypeChosen = false;
  for (lumtar::TSDKProcessingClass* m : members) m->Free(unload);
  // The base comes last, so its free command goes out after the members have been freed. With
  // `unload` false the base does nothing, yet the pointers and the chosen flag above have been
  // reset all the same.
  TSDKProcessingClass::Free(unload);
}

// Starts a new document without touching the modules: the members stay active and the capability
// masks keep what Init settled.
void TVisualOCR::ResetResults() {
  chosen.Clear();
  documentTypeChosen = false;
  handwrittenAnswer = false;
  needMoreLights = false;
  recPass.ResetResults();
}

void TVisualOCR::ClearAnalysisResults() {
  // These are views of buffers held elsewhere, so they are set to null and not freed.
  lastAuthenticity = nullptr;
  lastComplexAuthenticity = nullptr;
  lastLexical = nullptr;
  lastFrameLexical = nullptr;
  lastExpert = nullptr;
}

// Recognition is tried first against the child documents still expected, when such a list is
// stored, and otherwise without that restriction. The candidates are stored and offered to the
// host, whose answer selects the record passed to FinalizeChosenDocument. The result is true when
// the selected ID matched a candidate; an ID outside the list is finalised too but leaves the
// result false.
bool TVisualOCR::FindDocumentType(const TResultContainerList* images, bool mayDefer) {
  common::log::function_scope fs_("TVisualOCR::FindDocumentType");
  Lumtar40* object = Main();
  if (!active_ || !images || images->Count == 0 || lumtar::CurrentReaderIsVariant333() || !object) return false;
  chosen.Clear();
  documentTypeChosen = false;
  needMoreLights = false;
  int32_t postAction = kPostCancel;
  int32_t answerId = 0;
  const bool customMode = lumtar40::Options().customDocTypeMode.load();
  // Tells FinalizeChosenDocument to link the page to a stored child list. It stays true only when
  // recognition against that list gave a usable candidate; custom mode, a completed list and the
  // unrestricted recognition below turn it off.
  bool finalizeArg = !customMode;
  fs_.log("Determinig document type...");
  common::container::RclHolder work;
  work.addReferencesFromList(images);
  const std::string params = lumtar40::StoredProcessParams();
  const TCandidatesList* list = nullptr;

  if (!customMode) {
    if (TResultContainer* children = object->FindResultByTypeAndIndex(rt::MainDocumentInfo, 0);
        children && children->buffer) {
      const auto* info = reinterpret_cast<const TMainDocumentInfo*>(children->buffer);
      fs_.log("Have children list. Count: {}", info->ChildCount);
      uint32_t found = 0;
      const TChildDocument* firstMissing = nullptr;
      for (uint32_t i = 0; info->ChildDocumentsList && i < info->ChildCount; ++i) {
        // Processed holds the page a child was found on, or the all-ones value while the child is
        // still missing. With children on pages 0 and 1 and a third at all ones, `found` is 2 and
        // the third becomes firstMissing.
        if (info->ChildDocumentsList[i].Processed != static_cast<uint32_t>(-1))
          ++found;
        else if (!firstMissing)
          firstMissing = &info->ChildDocumentsList[i];
      }
      const TResultContainer* format0 = object->FindResultByTypeAndPage(rt::DocFormat, 0);
      // A complete list is removed so that this page starts a new document. An empty list counts
      // as complete, since 0 equals 0. The list also goes when page 0 has a stored format value of
      // 0 and at least one child was found.
      if (found == info->ChildCount || (format0 && ValueInPlace(format0) == 0 && found > 0)) {
        object->RemoveResultsOfTypeAndPage(rt::MainDocumentInfo, 0);
        finalizeArg = false;
      } else if (object->multiPageMode && object->explicitChildDocument && firstMissing) {
        // With explicit children the next missing one is taken as the answer without recognition.
        // The method returns false here and documentTypeChosen stays false, although the candidate
        // has been finalised.
        chosen.Clear();
        chosen.SetId(static_cast<int32_t>(firstMissing->ID));
        FinalizeChosenDocument(true);
        return false;
      } else if (object->multiPageMode) {
        const int64_t start = NowMs();
        TMainDocumentInfo copy = *info;
        // The children are copied, so the record handed to recognition has an array of its own,
        // apart from the one in the results store. `entries` has to live until the comparison
        // below is done.
        std::vector<TChildDocument> entries(info->ChildDocumentsList, info->ChildDocumentsList + info->ChildCount);
        copy.ChildDocumentsList = entries.data();
        work.add(MakeRecord(rt::MainDocumentInfo, &copy, 16, 0));
        std::vector<TResultContainer> records(work.list().List, work.list().List + work.list().Count);
        TResultContainerList input{static_cast<uint32_t>(records.size()), records.data()};
        const int32_t code = recPass.Recognize(&input, recPass.Results(), params, &handwrittenAnswer);
        MoveInto(work, recPass.Results());
        const std::vector<TResultContainer*> found8 = work.findByType(rt::Candidates);
        list = found8.empty() ? nullptr : reinterpret_cast<const TCandidatesList*>(found8.front()->buffer);
        // Other result codes drop the list, which sends the page on to the unrestricted
        // recognition below.
        if (list && list->RecResult != 0 && list->RecResult != 14) list = nullptr;
        fs_.log("Determinig document type for child documents list...{}. Found {} candidates", NowMs() - start,
                code == 0 ? "Done" : "Failed", list ? list->Count : 0);
        if (list && list->Count > 0 && list->Candidates) {
          const int32_t first = list->Candidates[0].ID;
          // A first candidate that is the parent document or a child already given a page is not a
          // new child. With child 10 on page 0 and child 11 missing, candidate 10 drops the list
          // and leads to a fresh recognition, while candidate 11 keeps it.
          bool known = first == static_cast<int32_t>(info->ID);
          for (const TChildDocument& child : entries)
            if (static_cast<int32_t>(child.ID) == first && child.Processed != static_cast<uint32_t>(-1)) known = true;
          if (known) list = nullptr;
        } else {
          list = nullptr;
        }
      }
    }
  }

  if (!list && !documentTypeChosen) {
    finalizeArg = false;
    recPass.Recognize(images, recPass.Results(), params, &handwrittenAnswer);
    // Candidates left in `work` by the attempt on the child list are replaced here, so the search
    // below finds the new ones.
    MoveInto(work, recPass.Results());
    const std::vector<TResultContainer*> found8 = work.findByType(rt::Candidates);
    list = found8.empty() ? nullptr : reinterpret_cast<const TCandidatesList*>(found8.front()->buffer);
    fs_.log("Determinig document type for child documents list... {}", list ? "Yes" : "Nope");
  }

  // Without a list an empty record is stored, which replaces candidates kept for this page from an
  // earlier attempt.
  ReplaceOnPage(MakeRecord(rt::Candidates, list, list ? 16u : 0u, object->CurrentPage()));
  TResultContainer* storedList = StoredOnPage(rt::Candidates);
  if (list) {
    candidates = storedList ? storedList->buffer : nullptr;
    // From here on `list` means the stored copy, so the selection below and the `candidates`
    // member refer to the record that stays with the page.
    list = static_cast<const TCandidatesList*>(candidates);
  }

  if (customMode) {
    fs_.log("Asking user app for a document type");
    // In custom mode the host gets an empty record and has to supply the ID itself. The recognised
    // list still serves below to find a full candidate for that ID.
    TResultContainer empty = MakeRecord(rt::Candidates, nullptr, 0, object->CurrentPage());
    Deliver(&empty, &postAction, &answerId);
    fs_.log("Asking user app for a document type - done");
  } else if (list && (list->RecResult == 0 || list->RecResult == 14 || list->RecResult == 15)) {
    postAction = kPostContinue;
    fs_.log("Document type result transfer - start");
    Deliver(storedList, &postAction, &answerId);
    fs_.log("Document type result transfer - end");
  } else if (list && list->RecResult == 29) {
    const TReaderDevice* reader = lumtar::CurrentReaderOrNull();
    // The decision is put off when handwriting was reported, the caller allows it and the reader's
    // light mask has bit 0x80. Nothing is delivered in that case, and needMoreLights tells the
    // caller why the result is false. A call with mayDefer false goes on to the delivery.
    if (handwrittenAnswer && mayDefer && reader && (reader->lightMask & 0x80)) {
      needMoreLights = true;
      return false;
    }
    postAction = kPostContinue;
    fs_.log("Document type result transfer - start");
    Deliver(storedList, &postAction, &answerId);
    fs_.log("Document type result transfer - end");
  } else {
    // The host is not asked on this path, so postAction keeps its initial cancel value and the
    // method ends in the cancel branch below.
    fs_.log(common::log::level::Warning, "Can't recognize document *******");
    if (list) fs_.log(common::log::level::Warning, "Candidates->RecResult = {}", list->RecResult);
    if (object->CurrentPage() == -1) {
      FlushAndResetIndexes();
      return false;
    }
  }

  fs_.log("User Application's response: {}, {}", postAction, answerId);
  if (postAction == kPostCancel) {
    fs_.log("Cancelling further operations...");
    if (object->CurrentPage() == -1) FlushAndResetIndexes();
    return false;
  }
  int32_t id = answerId;
  // Outside custom mode a continue answer takes the first candidate and ignores answerId. Any
  // other answer that is not a cancel uses answerId: with candidates 10 and 20, continue gives 10,
  // while another action with answerId 20 gives 20.
  if (!customMode && postAction == kPostContinue && list && list->Count > 0 && list->Candidates)
    id = list->Candidates[0].ID;
  const TOneCandidate* match = nullptr;
  for (uint32_t i = 0; list && list->Candidates && i < list->Count; ++i)
    if (list->Candidates[i].ID == id) {
      match = &list->Candidates[i];
      break;
    }
  if (match) {
    // A match copies the whole candidate, name pointer included. The branch for an unlisted ID has
    // just the number, so the rest of its record stays zero.
    chosen.Assign(match);
    documentTypeChosen = true;
    FinalizeChosenDocument(finalizeArg);
  } else if (id != 0) {
    chosen.Clear();
    chosen.SetId(id);
    FinalizeChosenDocument(finalizeArg);
  } else {
    fs_.log("Invalid user feedback");
    // ID 0 names no document. The collected results are flushed unless the page carries a visa
    // MRZ, in which case they are kept.
    if (!PageMrzIsVisa()) FlushAndResetIndexes();
  }
  const std::vector<TResultContainer*> desc = work.findByType(rt::DocumentJsonDesc);
  // The description is stored whatever the outcome of the selection above, as long as recognition
  // supplied one.
  if (!desc.empty()) object->AddResult(desc.front(), true);
  return documentTypeChosen;
}

// Stores and delivers the chosen record, then settles which page the document belongs to. With
// linkChildren and a stored child list, the page is tied to the matching child; otherwise a new
// document may begin, with its own child list in multi-page mode. The current page can change on
// the way, so later page-based work must read it again.
bool TVisualOCR::FinalizeChosenDocument(bool linkChildren) {
  common::log::function_scope fs_("TVisualOCR::FinalizeChosenDocument");
  Lumtar40* object = Main();
  if (!object) return true;
  const char* name = nullptr;
  // The record starts with a pointer to the name text; it is null for a candidate made from an ID
  // alone, which is why the log falls back to an empty text.
  std::memcpy(&name, chosen.bytes.data(), sizeof name);
  fs_.log("WorkCandidate.ID = {:#08X}, name = {}", static_cast<uint32_t>(chosen.Id()), name ? name : "");
  ReplaceOnPage(MakeRecord(rt::ChosenCandidate, chosen.bytes.data(), 60, object->CurrentPage()));
  // The stored copy is delivered rather than the member's bytes, so the host sees the same record
  // that stays in the results.
  Deliver(StoredOnPage(rt::ChosenCandidate));

  TResultContainer* children = object->FindResultByTypeAndIndex(rt::MainDocumentInfo, 0);
  if (children && children->buffer && linkChildren) {
    auto* info = reinterpret_cast<TMainDocumentInfo*>(children->buffer);
    for (uint32_t i = 0; info->ChildDocumentsList && i < info->ChildCount; ++i) {
      TChildDocument& child = info->ChildDocumentsList[i];
      if (static_cast<int32_t>(child.ID) != chosen.Id()) continue;
      // The child was seen before, so the new capture replaces the old one. With Processed at 2,
      // the results and images of page 2 are removed and page 2 becomes the current page again.
      if (child.Processed != static_cast<uint32_t>(-1)) {
        const auto page = static_cast<int32_t>(child.Processed);
        object->RemoveResultsOfPage(page);
        object->RemoveImageResultsOfPage(page);
        if (TReaderDevice* reader = object->CurrentReader()) {
          std::lock_guard<std::recursive_mutex> lock(reader->currentImages.mutex);
          // Runs from the last image to the first because Truncate shortens the list; the indexes
          // still to be visited stay valid.
          for (int32_t k = reader->currentImages.Count(); k-- > 0;)
            if (reader->currentImages.items[static_cast<size_t>(k)]->page == page) reader->currentImages.Truncate(k);
        }
        object->SetCurrentPage(page);
      } else if (object->CurrentPage() == -1) {
        object->SetCurrentPage(object->LastAssignedPage() + 1);
      }
      object->SetMultiPageInProgress(true);
      // Written after the page has been settled above, because this number marks the child as
      // found in the next FindDocumentType call and names the page to replace if it is captured
      // again.
      child.Processed = static_cast<uint32_t>(object->CurrentPage());
      break;
    }
  } else {
    if (object->CurrentPage() == -1) FlushAndResetIndexes();
    if (object->multiPageMode) {
      TResultContainer* list = recPass.GetChildrenList(chosen.Id());
      if (list && list->buffer) {
        auto* info = reinterpret_cast<TMainDocumentInfo*>(list->buffer);
        if (info->ChildCount > 0) {
          // The children of a new document start as missing. The mark is set before the list is
          // stored, since FindDocumentType counts an entry with another value as already found.
          for (uint32_t i = 0; info->ChildDocumentsList && i < info->ChildCount; ++i)
            info->ChildDocumentsList[i].Processed = static_cast<uint32_t>(-1);
          object->AddResult(list, true);
        }
      }
    }
  }
  const std::vector<TResultContainer*> quality = recPass.Results().findByType(rt::InputImageQuality);
  if (!quality.empty() && quality.front()->buffer) {
    TResultContainer record = *quality.front();
    // Read after the branches above, which may have moved the current page, so the quality record
    // lands on the page where the document ended up.
    record.page_idx = static_cast<uint32_t>(object->CurrentPage());
    ReplaceOnPage(record);
  }
  return true;
}

// Turns a key into a list of allowed documents for recognition, or null when the key yields no ID.
// The caller owns the result and gives it back through FreeDocFilter. Besides building the list,
// it loads descriptions and may set the ID of `chosen`.
void* TVisualOCR::BuildDocFilter(const std::string& key) {
  std::vector<TChildDocument> entries;
  const int32_t page = CurrentPage();
  // The whole key is tried before it is split, so a text ID that itself contains '|' still works
  // when the map knows it.
  if (const int32_t id = recPass.TextIdToDocumentId(key); id != 0) {
    entries.push_back(TChildDocument{static_cast<uint32_t>(id), static_cast<uint32_t>(page)});
  } else {
    size_t start = 0;
    while (start <= key.size()) {
      const size_t bar = key.find('|', start);
      const std::string part = key.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
      // After the last part `start` moves past the end, which stops the loop. In "12||345" the
      // empty middle part is skipped and the parts 12 and 345 remain.
      start = bar == std::string::npos ? key.size() + 1 : bar + 1;
      if (part.empty()) continue;
      const int32_t mapped = recPass.TextIdToDocumentId(part);
      TWorkCandidate candidate;
      candidate.Clear();
      candidate.SetId(mapped);
      recPass.LoadCandidateDescription(candidate.bytes.data(), nullptr);
      // The first part that maps to a document fills an unset choice. A part mapped to 0 leaves
      // the choice unset, so the next part gets its turn.
      if (chosen.Id() == -1 || chosen.Id() == 0) chosen.SetId(mapped);
      int64_t number = 0;
      for (char c : part) {
        // The size test comes before the next digit is taken in, so the 64-bit number cannot
        // overflow however long the part is. "4000000000" stops above INT32_MAX and is refused
        // below, "12abc" gives 12, and "abc" gives 0 and adds no entry.
        if (c < '0' || c > '9' || number > INT32_MAX) break;
        number = number * 10 + (c - '0');
      }
      if (number != 0 && number <= INT32_MAX)
        entries.push_back(TChildDocument{static_cast<uint32_t>(number), static_cast<uint32_t>(page)});
    }
  }
  if (entries.empty()) return nullptr;
  // The array comes from results::NewArray and the record from new; FreeDocFilter uses the
  // matching release for both.
  auto* filter =
      new TMainDocumentInfo{0, static_cast<uint32_t>(entries.size()), results::NewArray<TChildDocument>(entries.size())};
  std::memcpy(filter->ChildDocumentsList, entries.data(), entries.size() * sizeof(TChildDocument));
  return filter;
}

void TVisualOCR::FreeDocFilter(void* filter) {
  auto* info = static_cast<TMainDocumentInfo*>(filter);
  if (!info) return;
  results::DeleteArray(info->ChildDocumentsList);
  delete info;
}

// Settles the document type from a key the host supplied. With images, recognition runs with the
// key's documents as a filter and the first candidate is taken without asking the host. Without
// images, an ID that is already chosen is confirmed. When nothing is found the result is the
// previous state of documentTypeChosen.
bool TVisualOCR::GetDocInfoByKey(const TResultContainerList* images, const std::string& key) {
  common::log::function_scope fs_("TVisualOCR::GetDocInfoByKey");
  fs_.log("Custom Doc Type = {}", key);
  Lumtar40* object = Main();
  if (!object) return false;
  if (!images || images->Count == 0) {
    if (chosen.Id() != 0 && chosen.Id() != -1) {
      documentTypeChosen = true;
      FinalizeChosenDocument(false);
      fs_.log("------ DOC TYPE: ----> Custom Doc Type = {:#08X}", static_cast<uint32_t>(chosen.Id()));
    }
    fs_.log("IsDocTypeFound: {}", documentTypeChosen);
    return documentTypeChosen;
  }
  common::container::RclHolder work;
  work.addReferencesFromList(images);
  void* filter = BuildDocFilter(key);
  if (filter && static_cast<TMainDocumentInfo*>(filter)->ChildCount > 0) {
    fs_.log("got filter with {} documents", static_cast<TMainDocumentInfo*>(filter)->ChildCount);
    TResultContainerList::AddResult(work, rt::MainDocumentInfo, filter, 16, 0);
    fs_.log("deleting doc filter");
  }
  // The filter is released before recognition runs, so `work` must hold its own copy of the record
  // by now. A null filter is accepted here.
  FreeDocFilter(filter);
  std::vector<TResultContainer> records(work.list().List, work.list().List + work.list().Count);
  // The page is reset on these copied records, which leaves the page indexes held in `work` as
  // they were.
  for (TResultContainer& r : records) r.page_idx = 0;
  TResultContainerList input{static_cast<uint32_t>(records.size()), records.data()};
  recPass.Recognize(&input, recPass.Results(), lumtar40::StoredProcessParams(), &handwrittenAnswer);
  MoveInto(work, recPass.Results());
  const std::vector<TResultContainer*> found8 = work.findByType(rt::Candidates);
  if (!found8.empty() && found8.front()->buffer) {
    const auto* list = reinterpret_cast<const TCandidatesList*>(found8.front()->buffer);
    fs_.log("recognize result: {}", list->RecResult);
    if (list->Count == 0 || !list->Candidates) {
      fs_.log("IsDocTypeFound: {}", documentTypeChosen);
      return documentTypeChosen;
    }
    fs_.log("got {} candidates", list->Count);
    chosen.Assign(&list->Candidates[0]);
    // The stored list is cut down to the first candidate, so what the host receives agrees with
    // the chosen record. This small list borrows the candidate and is needed until ReplaceOnPage
    // has returned.
    TCandidatesList one{list->RecResult, 1, &list->Candidates[0]};
    ReplaceOnPage(MakeRecord(rt::Candidates, &one, 16, object->CurrentPage()));
    Deliver(StoredOnPage(rt::Candidates));
    const std::vector<TResultContainer*> desc = work.findByType(rt::DocumentJsonDesc);
    if (!desc.empty()) object->AddResult(desc.front(), true);
    TResultContainerList* bound = nullptr;
    // Binding runs after recognition because it reads `work`, which by then holds the recognition
    // results along with the images.
    bind.Process(1301, &work.list(), nullptr, &bound, nullptr);
    if (TResultContainer* result = FirstOfType(bound, rt::BindResult)) object->AddResult(result, true);
    documentTypeChosen = true;
    FinalizeChosenDocument(false);
    fs_.log("Custom Doc Type = {:#08X}", static_cast<uint32_t>(chosen.Id()));
  } else {
    fs_.log(common::log::level::Warning, "recognize failed");
  }
  fs_.log("IsDocTypeFound: {}", documentTypeChosen);
  return documentTypeChosen;
}

// Its return value is false on every path, so callers have to look for the binding in the results
// store. With the member inactive, binding records already present among the inputs are still
// stored.
bool TVisualOCR::BindDocument(const TResultContainerList* pageContainers) {
  Lumtar40* object = Main();
  common::container::RclHolder holder;
  holder.addReferencesFromList(pageContainers);
  if (bind.IsActive()) {
    TResultContainerList* output = nullptr;
    bind.Process(1301, &holder.list(), nullptr, &output, nullptr);
    holder.addCopiesFromList(output);
  }
  if (object)
    for (uint32_t type : {rt::BindResult, rt::BindLayers})
      for (TResultContainer* c : holder.findByType(type)) object->AddResult(c, false);
  return false;
}

// ---- Page processing and transfer ----

void TVisualOCR::ClearPageResults() {
  // The two pointers are views of module output and are not freed here. Process clears them at its
  // start, so TransferResult cannot pick up the previous page's records.
  graphicsResult = nullptr;
  textResult = nullptr;
  fieldsSplitText.clear();
}

TResultContainer* TVisualOCR::RunPageModule(common::container::RclHolder& holder, uint32_t resultType,
                                            TResultContainerList** output) {
  // The caller must pass the address of a null pointer. A list that is already filled is refused,
  // so that a result from an earlier call is not taken for a new one.
  if (!output || *output) return nullptr;
  switch (resultType) {
    case rt::Graphics:
      Orchestrator().Call(13401, &holder.list(), nullptr, output, nullptr);
      break;
    case rt::PhotoPosition:
      Orchestrator().Call(1500, &holder.list(), nullptr, output, nullptr);
      break;
    case rt::VisualText:
      imSegger.Process(&holder.list(), output, lumtar40::StoredProcessParams());
      break;
    default:
      return nullptr;
  }
  // When the module returns several containers of the type, the last one counts; if it returned
  // none, the result is null.
  return LastOfType(*output, resultType);
}

// Runs the photo, graphics and text stages on one page and keeps their answers for TransferResult.
// A stage needs its own argument and also a request from the document flags, a switch in the case
// of text, or `force`. True means the inputs were accepted, not that something was recognised.
bool TVisualOCR::Process(const TResultContainerList* images, bool doText, bool doGraphics, bool force) {
  common::log::function_scope fs_("TVisualOCR::Process");
  ClearPageResults();
  Lumtar40* object = Main();
  if (!active_ || !images || images->Count == 0 || lumtar::CurrentReaderIsVariant333() || !object) return false;
  fs_.log("Doc Type = {:#08X}", static_cast<uint32_t>(chosen.Id()));
  const uint32_t requested = object->DocumentFlags();
  if (doGraphics && ((requested & 0x4) || force)) {
    fs_.log("Photo params receiving - start");
    common::container::RclHolder photoInput;
    // The modules are given the images as page 0 whatever the current page is; the real page
    // number is put back when results are stored.
    AddWithPage(photoInput, images, 0);
    TResultContainerList* photoOutput = nullptr;
    TResultContainer* photo = RunPageModule(photoInput, rt::PhotoPosition, &photoOutput);
    fs_.log("Photo params receiving - end");
    if (photo) {
      // The page's stored results carry it to the later stages (the page
      // list handed in is the caller's fixed array).
      ReplaceOnPage(MakeRecord(rt::PhotoPosition, photo->buffer, photo->buf_length, object->CurrentPage()));
    }
    fs_.log("Graphic fields receiving - start");
    common::container::RclHolder graphicsInput;
    // The orientation found earlier goes in ahead of the images, again as page 0 to agree with
    // them.
    if (TResultContainer* orientation = StoredOnPage(rt::PreOrientation)) {
      TResultContainer c = *orientation;
      c.page_idx = 0;
      graphicsInput.add(c);
    }
    AddWithPage(graphicsInput, images, 0);
    // The page list cannot take the photo position: the cropping gets it
    // with the page's images instead.
    if (photo) {
      TResultContainer c = *photo;
      c.page_idx = 0;
      graphicsInput.add(c);
    }
    TResultContainerList* graphicsOutput = nullptr;
    TResultContainer* graphics = RunPageModule(graphicsInput, rt::Graphics, &graphicsOutput);
    fs_.log("Graphic fields receiving - end");
    // Points into the module's output, so it is good for as long as that output is; TransferResult
    // stores a copy of the fields.
    if (graphics) graphicsResult = graphics->buffer;
  }
  if (doText && ((requested & 0x80) || lumtar::Switches().On(lumtar::feature::kVisualText) || force)) {
    fs_.log("Text fields recognition - start");
    common::container::RclHolder holder;
    AddWithPage(holder, images, 0);
    TResultContainerList* output = nullptr;
    TResultContainer* text = RunPageModule(holder, rt::VisualText, &output);
    for (uint32_t i = 0; output && output->List && i < output->Count; ++i) {
      const TResultContainer& c = output->List[i];
      // The text is copied by its stated length, so it does not depend on a terminator and
      // outlives the module's output.
      if (c.result_type == rt::FieldsSplit && c.buffer)
        fieldsSplitText.assign(reinterpret_cast<const char*>(c.buffer), c.buf_length);
    }
    // The recognised fields join the inputs because the variant is selected by a date of issue
    // found among them.
    holder.addReferencesFromList(output);
    // The variant of the page's document that the recognised date of issue
    // selects among those its description lists.
    if (const int32_t id = rclhelp::selectDocumentVariantByIssueDate(&holder.list()); id != 0) {
      for (uint32_t type : {rt::ChosenCandidate, rt::DocumentJson, rt::DocumentJsonDesc}) {
        // Both the working holder and the store lose the old document's records. Otherwise the
        // description of the former variant would stand beside the new one.
        holder.removeByType(type);
        object->RemoveResultsOfTypeAndPage(type, object->CurrentPage());
      }
      TWorkCandidate candidate;
      candidate.Clear();
      // This candidate has an ID and nothing else, so its name pointer is null.
      candidate.SetId(id);
      TResultContainerList::AddResult(holder, rt::ChosenCandidate, candidate.bytes.data(), 60, 0);
      std::string description;
      getDocumentDescriptionById(id, description);
      // The length includes the terminating zero, so readers can take the record as a C string.
      TResultContainerList::AddResult(holder, rt::DocumentJsonDesc, const_cast<char*>(description.c_str()),
                                      static_cast<uint32_t>(description.size() + 1), 0);
      Json::Value parsed;
      if (ParseJson(description, parsed)) TResultContainerList::AddDocumentJson(holder, &parsed, 0);
      Orchestrator().Call(2703, &holder.list(), description.c_str(), nullptr, nullptr);
      for (uint32_t type : {rt::ChosenCandidate, rt::DocumentJson, rt::DocumentJsonDesc})
        for (TResultContainer* c : holder.findByType(type)) object->AddResult(c, true);
    }
    holder.clear();
    fs_.log("Text fields recognition - end");
    // `text` came from the module's output list and not from the holder, so clearing the holder
    // above does not affect it.
    if (text) textResult = text->buffer;
  }
  return true;
}

// Stores what Process kept for the page and delivers it where the matching switch is on. Storing
// does not depend on the switches, so later stages find the records even if the host did not ask
// for them. Text without fields is not stored.
void TVisualOCR::TransferResult(bool doText, bool doGraphics) {
  common::log::function_scope fs_("TVisualOCR::TransferResult");
  Lumtar40* object = Main();
  if (!object) return;
  const auto* text = static_cast<const TDocVisualExtendedInfo*>(textResult);
  if (doText && text && text->nFields > 0) {
    ReplaceOnPage(MakeRecord(rt::VisualText, textResult, 12, object->CurrentPage()));
    if (lumtar::Switches().On(lumtar::feature::kVisualText)) {
      fs_.log("EXTENDED - start");
      const TResultContainer* stored = StoredOnPage(rt::VisualText);
      if (stored && stored->buffer) Deliver(stored);
      fs_.log("EXTENDED - end");
    }
  }
  if (doText && !fieldsSplitText.empty())
    ReplaceOnPage(MakeRecord(rt::FieldsSplit, fieldsSplitText.data(),
                             static_cast<uint32_t>(fieldsSplitText.size()), object->CurrentPage()));
  const auto* graphics = static_cast<const TDocGraphicsInfo*>(graphicsResult);
  if (doGraphics && graphics) {
    std::vector<TDocGraphicField> kept;
    for (uint32_t i = 0; graphics->pArrayFields && i < graphics->nFields; ++i)
      if (graphics->pArrayFields[i].FieldType != kGraphicFieldSkipped) kept.push_back(graphics->pArrayFields[i]);
    // If every field was of the skipped type, nothing is stored or delivered, and graphics stored
    // earlier for the page stay in place.
    if (!kept.empty()) {
      // A temporary array of views of the fields; the store copies them.
      TDocGraphicField* array = results::NewArray<TDocGraphicField>(kept.size());
      std::copy(kept.begin(), kept.end(), array);
      TDocGraphicsInfo info{static_cast<uint32_t>(kept.size()), array};
      ReplaceOnPage(MakeRecord(rt::Graphics, &info, 12, object->CurrentPage()));
      results::DeleteArray(array);
      if (lumtar::Switches().On(lumtar::feature::kGraphics)) {
        fs_.log("GRAPHICS - start");
        Deliver(StoredOnPage(rt::Graphics));
        fs_.log("GRAPHICS - end");
      }
    }
  }
}

// ---- Barcodes and magnetic stripe ----

void TVisualOCR::ProcessBarcodesList(const TResultContainerList* pageContainers) {
  common::container::RclHolder holder;
  holder.addReferencesFromList(pageContainers);
  ProcessBarcodes(holder);
}

namespace {

// Reads the barcodes with the main object's seal times as the timing record:
// the document-check report reads them there.
void ReadBarcodes(TBarcodes& barcodes, const TResultContainerList* input, uint32_t flagWord) {
  Lumtar40* object = Main();
  TBarcodeTiming timing;
  // The times go in as they stand and come back after the read, so a time that this read does not
  // change keeps its value from an earlier one.
  if (object) timing = {object->sealTimes[0], object->sealTimes[1], object->sealTimes[2]};
  barcodes.ReadPage(input, lumtar40::StoredProcessParams(), flagWord, &timing);
  if (!object) return;
  object->sealTimes[0] = timing.start;
  object->sealTimes[1] = timing.sealFound;
  object->sealTimes[2] = timing.verified;
}

}  // namespace

// Reads the barcodes of a page and replaces the page's stored barcode results. One barcode that
// was read with data is enough; if there is none, the method leaves before touching the store and
// earlier results remain.
void TVisualOCR::ProcessBarcodes(common::container::RclHolder& holder) {
  if (lumtar::CurrentReaderIsVariant333() || !active_) return;
  common::log::function_scope fs_("TVisualOCR::ProcessBarcodes");
  Lumtar40* object = Main();
  if (holder.list().Count == 0 || !object) return;
  fs_.log("------ VISUAL_OCR: ----> Barcodes  -  start ");
  const int64_t start = NowMs();
  const uint32_t flags = object->DocumentFlags();
  // Bit 19 of the document flags becomes bit 0, and the five bits from 27 up become bits 8 to 12.
  // Flags of 0x18080000 have bits 19, 27 and 28 set, which gives 1 and 3 << 8, together 0x301.
  const uint32_t flagWord = ((flags >> 19) & 1u) | (((flags >> 27) & 0x1Fu) << 8);
  ReadBarcodes(barcodes, &holder.list(), flagWord);
  fs_.log("------ VISUAL_OCR: ----> Barcodes  -  end ({}).", NowMs() - start);

  const auto* info = static_cast<const TDocBarCodeInfo*>(barcodes.barcodeRecord);
  bool anyRead = false;
  for (uint32_t i = 0; info && info->pArrayFields && i < info->nFields; ++i)
    if (info->pArrayFields[i].bcCodeResult == 0 && info->pArrayFields[i].bcDataModule) anyRead = true;
  if (!anyRead) return;
  const int32_t page = object->CurrentPage();
  ReplaceOnPage(MakeRecord(rt::BarCodes, barcodes.barcodeRecord, 12, page));
  // The old records are removed once before the loop, because several are added for the same page
  // and a replacement on each step would keep just the last.
  object->RemoveResultsOfTypeAndPage(rt::BarcodeText, page);
  for (void* record : barcodes.textRecords) {
    TResultContainer c = MakeRecord(rt::BarcodeText, record, 12, page);
    object->AddResult(&c, true);
  }
  object->RemoveResultsOfTypeAndPage(rt::BarcodeImage, page);
  for (void* record : barcodes.imageRecords) {
    TResultContainer c = MakeRecord(rt::BarcodeImage, record, 12, page);
    object->AddResult(&c, true);
  }
  if (barcodes.authenticityRecord) {
    object->RemoveResultsOfTypeAndPage(rt::Authenticity, page);
    TResultContainer c = MakeRecord(rt::Authenticity, barcodes.authenticityRecord, 12, page);
    object->AddOrMergeResult(&c);
  }
  const TResultContainerList& further = barcodes.results.list();
  std::vector<uint32_t> removed;
  for (uint32_t i = 0; further.List && i < further.Count; ++i) {
    const uint32_t type = further.List[i].result_type;
    // A type is cleared from the page when it is first met. Clearing it again for a second
    // container of that type would delete the one just added.
    if (std::find(removed.begin(), removed.end(), type) == removed.end()) {
      object->RemoveResultsOfTypeAndPage(type, page);
      removed.push_back(type);
    }
    object->AddResult(&further.List[i], true);
  }
}

// Reads a video frame into the caller's list and leaves the results store alone. It is stricter
// than the page version: one barcode with a non-zero code makes the whole frame fail, and the list
// is not changed until that check has passed.
bool TVisualOCR::ProcessBarcodesFrame(const TResultContainerList* frameContainers,
                                      TResultContainerPointersList* output) {
  common::log::function_scope fs_("TVisualOCR::ProcessBarcodes");
  if (lumtar::CurrentReaderIsVariant333() || !active_) return false;
  if (!frameContainers || frameContainers->Count == 0 || !output) {
    fs_.log("Skip by conditions.");
    return false;
  }
  fs_.log("------ VISUAL_OCR: ----> Barcodes  -  start ");
  const int64_t start = NowMs();
  common::container::RclHolder holder;
  holder.addReferencesFromList(frameContainers);
  // A video frame is read as one: the member's video-frame flag is set
  // whatever the document's processing flags say.
  ReadBarcodes(barcodes, &holder.list(), 1);
  fs_.log("------ VISUAL_OCR: ----> Barcodes  -  end ({}).", NowMs() - start);
  const auto* info = static_cast<const TDocBarCodeInfo*>(barcodes.barcodeRecord);
  if (!info || info->nFields == 0 || !info->pArrayFields) return false;
  for (uint32_t i = 0; i < info->nFields; ++i)
    if (info->pArrayFields[i].bcCodeResult != 0) return false;
  RemoveFromList(output, rt::BarCodes);
  // The copies carry page -1, since a frame does not belong to a stored page.
  AddCopyToList(output, MakeRecord(rt::BarCodes, barcodes.barcodeRecord, 12, -1), static_cast<uint32_t>(-1));
  if (!barcodes.textRecords.empty()) {
    // Old text records are removed only when new ones exist, so a frame without them keeps what
    // the list already held.
    RemoveFromList(output, rt::BarcodeText);
    for (void* record : barcodes.textRecords)
      AddCopyToList(output, MakeRecord(rt::BarcodeText, record, 12, -1), static_cast<uint32_t>(-1));
  }
  if (!barcodes.imageRecords.empty()) {
    RemoveFromList(output, rt::BarcodeImage);
    for (void* record : barcodes.imageRecords)
      AddCopyToList(output, MakeRecord(rt::BarcodeImage, record, 12, -1), static_cast<uint32_t>(-1));
  }
  return true;
}

bool TVisualOCR::ProcessBarcodesFrame(const TResultContainerList* frameContainers, TResultContainerList** output) {
  if (output) *output = nullptr;
  // The previous frame's copies are freed first, even if this read then fails, so a list handed
  // out by an earlier call must not be used after the next one.
  FreeOwned(frameBarcodes_);
  if (!ProcessBarcodesFrame(frameContainers, &frameBarcodes_)) return false;
  // The flat list shares its buffers with frameBarcodes_, which is why both are members and live
  // until the next call or the destructor.
  Flatten(frameBarcodes_, frameBarcodesRecords_, frameBarcodesList_);
  if (output) *output = &frameBarcodesList_;
  return true;
}

void TVisualOCR::TransferBarcodesResult() {
  if (!lumtar::Switches().On(lumtar::feature::kBarcodes)) return;
  common::log::function_scope fs_("TVisualOCR::TransferBarcodesResult");
  Lumtar40* object = Main();
  if (!object) return;
  const TResultContainer* list = StoredOnPage(rt::BarCodes);
  if (list && list->buffer) {
    fs_.log("------ BARCODES: ----> TransferResult() --- start");
    Deliver(list);
    fs_.log("------ BARCODES: ----> TransferResult() --- end");
  } else if (!documentTypeChosen) {
    // The host hears that barcodes were not found only if no document type was chosen either.
    object->Notification(0, kCantFindBarcodes);
  }
  auto deliverAll = [object, &fs_](uint32_t type, const char* start, const char* end) {
    fs_.log(start);
    // Counts through the stored containers of the type until none is left. One with an empty
    // buffer is passed over and does not end the walk. The lookup is by index and not by page.
    for (uint32_t n = 0;; ++n) {
      TResultContainer* c = object->FindResultByTypeAndIndex(type, n);
      if (!c) break;
      if (c->buffer) Deliver(c);
    }
    fs_.log(end);
  };
  deliverAll(rt::BarcodeText, "------ BARCODES (TEXT): ----> TransferResult() --- start",
             "------ BARCODES (TEXT): ----> TransferResult() --- end");
  deliverAll(rt::BarcodeImage, "------ BARCODES (IMAGES): ----> TransferResult() --- start",
             "------ BARCODES (IMAGES): ----> TransferResult() --- end");
  deliverAll(rt::FingerprintTemplate, "------ BARCODES (fingerprint templates): ----> TransferResult() --- start",
             "------ BARCODES (fingerprint templates): ----> TransferResult() --- end");
}

void TVisualOCR::ProcessMagStripe(const TResultContainer* payload) {
  common::log::function_scope fs_("TVisualOCR::ProcessMagStripe");
  Lumtar40* object = Main();
  // A payload that cannot be converted gives null; the method then leaves without changing the
  // stored results.
  TResultContainerList* parsed = ConvertBarcodePayload(payload, lumtar40::StoredProcessParams());
  if (!parsed) {
    fs_.log("ParsedList = nullptr");
    return;
  }
  fs_.log("ParsedList - {} fields", parsed->Count);
  for (uint32_t i = 0; object && parsed->List && i < parsed->Count; ++i) object->AddResult(&parsed->List[i], true);
}

void TVisualOCR::TransferMagStripeResult() {
  const TResultContainer* stored = StoredOnPage(rt::MagStripeText);
  if (stored && stored->buffer) Deliver(stored);
}

// ---- Authenticity ----

namespace {

// The request of an authenticity check: the process parameters with the
// checks and the reader's device data; the safe mode for the reader that
// needs it unless the host chose.
std::string AuthenticityRequest(common::container::RclHolder& holder, uint32_t checks, bool safeModeRule) {
  Json::Value root;
  // Stored parameters that are empty, unreadable or not an object are replaced by an empty object,
  // so the request is valid JSON in each case.
  if (!ParseJson(lumtar40::StoredProcessParams(), root) || !root.isObject()) root = Json::Value(Json::objectValue);
  // A reference into `root`: the values set through it become part of the text returned at the
  // end.
  Json::Value& params = root["processParam"];
  if (!params.isObject()) params = Json::Value(Json::objectValue);
  params["processAuth"] = checks;
  const std::vector<TResultContainer*> device = holder.findByType(rt::DeviceType);
  if (!device.empty() && device.front()->buffer) {
    const auto* record = reinterpret_cast<const TDeviceTypeInfo*>(device.front()->buffer);
    params["uvBackgroundCompensated"] = record->execColorCompensation != 0;
    params["deviceId"] = record->devType;
    // The safe mode is added for this one device type, and only where the host has not set the
    // parameter, so a host's explicit false stands.
    if (safeModeRule && !params.isMember("authSafeMode") && record->devType == kSafeModeDevice)
      params["authSafeMode"] = true;
  }
  return Compact(root);
}

}  // namespace

TResultContainer* TVisualOCR::RunAuthenticity(common::container::RclHolder& holder, uint32_t checks,
                                              TResultContainerList** output) {
  const std::string request = AuthenticityRequest(holder, checks, true);
  authenticity.Process(13501, &holder.list(), request.c_str(), output, nullptr);
  return output ? LastOfType(*output, rt::Authenticity) : nullptr;
}

// Runs the authenticity checks on one page and stores their results. Authenticity containers are
// merged with those already there, which lets them join the record that the barcode stage may have
// stored, while other types are simply added.
void TVisualOCR::ProcessAuthenticity(const TResultContainerList* pageContainers) {
  common::log::function_scope fs_("TVisualOCR::ProcessAuthenticity");
  Lumtar40* object = Main();
  if (!pageContainers || pageContainers->Count == 0 || !object) return;
  lastAuthenticity = nullptr;
  fs_.log("AUTH_CHECK - start");
  const int64_t start = NowMs();
  common::container::RclHolder holder;
  holder.addReferencesFromList(pageContainers);
  uint32_t checks = lumtar::Switches().authenticityChecks.load();
  bool mrzLocated = false;
  if (const TResultContainer* mrz = StoredOnPage(rt::Mrz); mrz && mrz->buffer) {
    const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(mrz->buffer);
    // The MRZ counts as located when its strings field has a rectangle whose right and bottom
    // edges are above zero; a field with an empty rectangle does not count.
    for (uint32_t i = 0; info->pArrayFields && i < info->nFields; ++i)
      if (info->pArrayFields[i].wFieldType == kFieldMrzStrings && info->pArrayFields[i].FieldRect.right > 0 &&
          info->pArrayFields[i].FieldRect.bottom > 0)
        mrzLocated = true;
  }
  // Without a located MRZ the check with bit 0x2 is left out: requested checks of 0x7 become 0x5.
  if (!mrzLocated) checks &= ~0x2u;
  TResultContainerList* output = nullptr;
  TResultContainer* last = RunAuthenticity(holder, checks, &output);
  if (last) lastAuthenticity = last->buffer;
  fs_.log("AUTH_CHECK - end ({}).", NowMs() - start);
  for (uint32_t i = 0; output && output->List && i < output->Count; ++i) {
    TResultContainer& c = output->List[i];
    if (c.result_type == rt::Authenticity)
      object->AddOrMergeResult(&c);
    else
      object->AddResult(&c, false);
  }
}

// Checks the containers of the whole document together and keeps the result under page 255 instead
// of a page of its own. The earlier result is removed in every run that gets past the input check,
// including one where the module fails.
void TVisualOCR::ProcessAuthenticityComplex(const TResultContainerPointersList* documentContainers) {
  common::log::function_scope fs_("TVisualOCR::ProcessAuthenticityComplex");
  Lumtar40* object = Main();
  if (!documentContainers || documentContainers->Count == 0 || !object) return;
  lastComplexAuthenticity = nullptr;
  const int64_t start = NowMs();
  TResultContainerList* output = nullptr;
  try {
    common::container::RclHolder holder;
    for (uint32_t i = 0; documentContainers->List && i < documentContainers->Count; ++i)
      if (documentContainers->List[i]) holder.add(*documentContainers->List[i]);
    const std::string request = AuthenticityRequest(holder, lumtar::Switches().authenticityChecks.load(), false);
    authenticity.Process(13501, &holder.list(), request.c_str(), &output, nullptr);
  } catch (...) {
    fs_.log("------ VISUAL_OCR: ----> AUTH_CHECK_COMPLEX  -  Exception caught!!!");
    output = nullptr;
  }
  fs_.log("------ VISUAL_OCR: ----> AUTH_CHECK_COMPLEX  -  end ({}).", NowMs() - start);
  fs_.log("------ VISUAL_OCR: ----> AUTH_CHECK_COMPLEX: ----> RemoveFromResultsList() --- start");
  object->RemoveResultsOfTypeAndPage(rt::Authenticity, 255);
  fs_.log("------ VISUAL_OCR: ----> AUTH_CHECK_COMPLEX  -  start ");
  TResultContainer* result = FirstOfType(output, rt::Authenticity);
  if (result && result->buffer) {
    // Kept even with the switch off; the switch decides only whether the record enters the results
    // store.
    lastComplexAuthenticity = result->buffer;
    int32_t count = 0;
    // The record begins with its 32-bit count, copied bytewise because the buffer is plain bytes.
    std::memcpy(&count, result->buffer, sizeof count);
    fs_.log("------ VISUAL_OCR: ----> Keep AUTH_CHECK_COMPLEX result. Result Count = {}", count);
    if (lumtar::Switches().On(lumtar::feature::kAuthenticity)) {
      TResultContainer record = MakeRecord(rt::Authenticity, result->buffer, 12, 255, result->light);
      object->AddResult(&record, false);
    }
  }
}

// ---- Lexical and expert analysis ----

bool TVisualOCR::RunLexical(common::container::RclHolder& holder, const std::string& params,
                            TResultContainerList** output) {
  // The parameters go to the module in a command of their own before the analysis, which then
  // receives them again together with the containers.
  lex.Process(655, nullptr, params.c_str(), nullptr, nullptr);
  char* text = nullptr;
  lex.Process(lex.authenticityMode ? 660 : 651, &holder.list(), params.c_str(), output, &text);
  // Success means that the module produced an output list. The codes returned by the two commands
  // are not looked at.
  return output && *output;
}

// Runs the lexical analysis over the document and replaces its stored results. True means that a
// lexical record with a buffer came back; an output holding just the text record is stored but
// still gives false.
bool TVisualOCR::ProcessOCRAnalyze(const TResultContainerList* containers, int32_t pageIndex,
                                   const std::string& params) {
  common::log::function_scope fs_("TVisualOCR::ProcessOCRAnalyze");
  Lumtar40* object = Main();
  if (!active_ || !containers || containers->Count == 0 || !object) return false;
  lastLexical = nullptr;
  fs_.log("------ VISUAL_OCR: ----> LEX ANALYZE: ----> RemoveFromResultsList() --- start");
  // Old results go before the module runs, so a failed analysis leaves none from an earlier run to
  // be taken for current.
  for (uint32_t type : {rt::OCRLexicalAnalyze, rt::Text, rt::DatabaseCheck}) object->RemoveResultsOfType(type);
  fs_.log("------ VISUAL_OCR: ----> LEX ANALYZE: ----> Process() --- start");
  const int64_t start = NowMs();
  common::container::RclHolder holder;
  holder.addReferencesFromList(containers);
  TResultContainerList* output = nullptr;
  if (RunLexical(holder, params, &output)) {
    for (uint32_t type : {rt::OCRLexicalAnalyze, rt::Text}) {
      TResultContainer* c = FirstOfType(output, type);
      if (!c) continue;
      c->page_idx = static_cast<uint32_t>(pageIndex);
      object->AddResult(c, false);
      if (type == rt::OCRLexicalAnalyze) lastLexical = c->buffer;
    }
    const std::vector<TResultContainer*> quality = holder.findByType(rt::MrzQuality);
    // The print quality is measured again for a document whose expiry has an
    // exception (renewal dates, an unlimited expiry, the documents whose
    // expiry rules differ).
    if (!holder.findByType(rt::Mrz).empty() && !quality.empty() && rclhelp::hasExpiryException(holder)) {
      TResultContainerList* recheck = nullptr;
      Orchestrator().Call(2408, &holder.list(), params.c_str(), &recheck, nullptr);
      const TResultContainer* rechecked = FirstOfType(recheck, rt::MrzQuality);
      // Bytes 8 to 11 of both quality records are compared, and just that value is taken over from
      // the second measurement; the rest of the old record stays. The patch is made in place in
      // the buffer held in the holder, so no new record has to be stored.
      if (rechecked && rechecked->buffer && quality.front()->buffer) {
        int32_t newFilling = 0, oldFilling = 0;
        std::memcpy(&newFilling, rechecked->buffer + 8, sizeof newFilling);
        std::memcpy(&oldFilling, quality.front()->buffer + 8, sizeof oldFilling);
        if (newFilling != oldFilling) std::memcpy(quality.front()->buffer + 8, &newFilling, sizeof newFilling);
      }
    }
  } else {
    fs_.log("------ VISUAL_OCR: ----> LEX ANALYZE: ePC_Lex_Process FAILED");
  }
  fs_.log("------ VISUAL_OCR: ----> LEX ANALYZE: ----> Process() --- end ({}).", NowMs() - start);
  return lastLexical != nullptr;
}

// The frame version of the analysis puts its results in the caller's list and leaves the store
// alone. Older lexical and text entries are taken out first, so after a failed run the list has
// neither.
bool TVisualOCR::ProcessOCRAnalyzeFrame(const TResultContainerList* frameContainers,
                                        TResultContainerPointersList* output, const std::string& params) {
  common::log::function_scope fs_("TVisualOCR::ProcessOCRAnalyze");
  if (!active_ || !frameContainers || frameContainers->Count == 0 || !output) return false;
  lastFrameLexical = nullptr;
  RemoveFromList(output, rt::OCRLexicalAnalyze);
  RemoveFromList(output, rt::Text);
  fs_.log("------ VISUAL_OCR: ----> LEX ANALYZE: ----> Process() --- start");
  const int64_t start = NowMs();
  common::container::RclHolder holder;
  holder.addReferencesFromList(frameContainers);
  TResultContainerList* result = nullptr;
  if (RunLexical(holder, params, &result)) {
    for (uint32_t type : {rt::OCRLexicalAnalyze, rt::Text}) {
      TResultContainer* c = FirstOfType(result, type);
      if (!c) continue;
      AddCopyToList(output, *c, static_cast<uint32_t>(-1));
      // This points to the module's own output and not to the copy placed in the list, so freeing
      // the list does not affect it.
      if (type == rt::OCRLexicalAnalyze) lastFrameLexical = c->buffer;
    }
  } else {
    fs_.log("------ VISUAL_OCR: ----> LEX ANALYZE: ePC_Lex_Process FAILED");
  }
  fs_.log("------ VISUAL_OCR: ----> LEX ANALYZE: ----> Process() --- end ({}).", NowMs() - start);
  return lastFrameLexical != nullptr;
}

bool TVisualOCR::ProcessOCRAnalyzeFrame(const TResultContainerList* frameContainers, TResultContainerList** output,
                                        const std::string& params) {
  if (output) *output = nullptr;
  // As with frame barcodes, the previous copies are released before the new run, which ends the
  // life of the list returned last time. On failure the caller's pointer stays null.
  FreeOwned(frameLexical_);
  if (!ProcessOCRAnalyzeFrame(frameContainers, &frameLexical_, params)) return false;
  Flatten(frameLexical_, frameLexicalRecords_, frameLexicalList_);
  if (output) *output = &frameLexicalList_;
  return true;
}

void TVisualOCR::TransferOCRAnalyzeResult() {
  common::log::function_scope fs_("TVisualOCR::TransferOCRAnalyzeResult");
  Lumtar40* object = Main();
  if (!object) return;
  fs_.log("------ VISUAL_OCR: ----> LEX ANALYZE: ----> TransferResult() --- start");
  // The first stored container of each type is delivered, lexical analysis before text; a missing
  // type is passed over.
  for (uint32_t type : {rt::OCRLexicalAnalyze, rt::Text})
    if (TResultContainer* c = object->FindResultByTypeAndIndex(type, 0)) Deliver(c);
  fs_.log("------ VISUAL_OCR: ----> LEX ANALYZE: ----> TransferResult() --- end");
}

// Uses the same lexical command as ProcessOCRAnalyze but takes the expert container from the
// output. Earlier lexical and text results are left in the store, because this method removes
// nothing.
bool TVisualOCR::ProcessExpertAnalyze(const TResultContainerList* containers, const std::string& params) {
  common::log::function_scope fs_("TVisualOCR::ProcessExpertAnalyze");
  Lumtar40* object = Main();
  if (!active_ || !containers || containers->Count == 0 || !object) return false;
  lastExpert = nullptr;
  fs_.log("------ VISUAL_OCR: ----> EXPERT ANALYZE: ----> Process() --- start");
  const int64_t start = NowMs();
  common::container::RclHolder holder;
  holder.addReferencesFromList(containers);
  TResultContainerList* output = nullptr;
  if (RunLexical(holder, params, &output)) {
    if (TResultContainer* c = FirstOfType(output, rt::ExpertAnalyze)) {
      lastExpert = c->buffer;
      object->AddResult(c, false);
    }
  } else {
    fs_.log("------ VISUAL_OCR: ----> EXPERT ANALYZE: ePC_Lex_Process FAILED");
  }
  fs_.log("------ VISUAL_OCR: ----> EXPERT ANALYZE: ----> Process() --- end ({}).", NowMs() - start);
  return lastExpert != nullptr;
}

bool TVisualOCR::ProcessExpertAnalyze(const TResultContainerList* containers) {
  return ProcessExpertAnalyze(containers, lumtar40::StoredProcessParams());
}

void TVisualOCR::TransferExpertAnalyzeResult() {
  // Nothing is delivered unless the last expert analysis gave a record, so ProcessExpertAnalyze
  // has to run first.
  if (!lastExpert) return;
  common::log::function_scope fs_("TVisualOCR::ProcessExpertAnalyze");
  Lumtar40* object = Main();
  if (!object) return;
  fs_.log("------ VISUAL_OCR: ----> EXPERT ANALYZE: ----> TransferResult() --- start");
  for (uint32_t type : {rt::OCRLexicalAnalyze, rt::Text})
    if (TResultContainer* c = object->FindResultByTypeAndIndex(type, 0)) Deliver(c);
  fs_.log("------ VISUAL_OCR: ----> EXPERT ANALYZE: ----> TransferResult() --- end");
}

// ---- Library information ----

void TVisualOCR::SetLexDateFormat(const char* /*format*/) {
  common::log::get_logger()->log("TVisualOCR", common::log::level::Warning, "function not available");
}

// Logs a warning and returns null, so callers must be ready for a null text.
const char* TVisualOCR::GetLexDateFormat() {
  common::log::get_logger()->log("TVisualOCR", common::log::level::Warning, "function not available");
  return nullptr;
}
// Packs the "version" value of the database information into four bytes, one for each pair of
// decimal digits. Missing or unreadable information, a value of another type and a zero version
// all give 0.
uint32_t TVisualOCR::GetDatabaseVersion() const {
  if (databaseInfo_.empty()) return 0;
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(databaseInfo_.data(), databaseInfo_.data() + databaseInfo_.size(), &root, &errors) ||
      root.isNull() || !root.isObject())
    return 0;
  // Read through a const view, since the non-const operator would add a null "version" entry when
  // the key is missing.
  const Json::Value& version = std::as_const(root)["version"];
  uint64_t a = 0;
  if (version.isUInt64()) {
    a = version.asUInt64();
  } else if (version.isString()) {
    const std::string text = version.asString();
    if (text.empty()) return 0;
    for (char c : text) {
      if (c < '0' || c > '9') return 0;
      a = a * 10 + static_cast<uint64_t>(c - '0');
      // Stops a long digit string well before the 64-bit number could overflow; such a text gives
      // 0. A version given as a JSON number does not pass this limit.
      if (a > 0xFFFFFFFFFFFFull / 10) return 0;
    }
  } else {
    return 0;
  }
  if (a == 0) return 0;
  // The last eight decimal digits, in pairs; the top pair is raised by 5.
  const uint32_t top = static_cast<uint32_t>((a % 100000000) / 1000000) + 5;
  const uint32_t second = static_cast<uint32_t>((a % 1000000) / 10000);
  const uint32_t third = static_cast<uint32_t>((a % 10000) / 100);
  const uint32_t last = static_cast<uint32_t>(a % 100);
  // 12345678 splits into 12, 34, 56 and 78; the first becomes 17 and the result is 0x1122384E.
  // Digits above the lowest eight have no effect, so 2012345678 gives the same value.
  return (top << 24) | (second << 16) | (third << 8) | last;
}
