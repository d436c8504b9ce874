// What the main library does while it loads, before its entry point runs:
// it builds its start-up objects, then registers the modules compiled into
// it; when it unloads, the modules are unregistered in reverse order.
//
// Each module joins the list below, in the order of the built-in module
// table, when its class is built: include its header and add
//     registrar.Add<namespace::Class>(<its number in the table>);
// The registrar takes the module's dependencies from the table and logs an
// error when the class, its commands or its place differ from its row.
#include "api/cino/CINOReader.h"
#include "authenticity/checks/coaxial/CAxialProtection.h"
#include "authenticity/checks/docliveness/CDocLiveness.h"
#include "authenticity/checks/ipi/CIpiExt.h"
#include "authenticity/checks/irb900/IRB900.h"
#include "authenticity/checks/fibres/CFibres.h"
#include "authenticity/checks/irvisibility/CIRVisibility.h"
#include "authenticity/checks/letterscreen/CLetterScreen.h"
#include "authenticity/checks/photoprotection/CPhotoProtRUS.h"
#include "authenticity/checks/uvdullpaper/CUVDullPaper.h"
#include "authenticity/dispatcher/CAuthenticityLib.h"
#include "authenticity/holo/HoloPhoto.h"
#include "authenticity/holoestim/HoloEstimation.h"
#include "authenticity/kinegram/OVDKinegram.h"
#include "authenticity/keypoints/KeyPointsPreview.h"
#include "authenticity/patterns/PatternsTh.h"
#include "authenticity/patterns/elements/Identification.h"
#include "authenticity/patterns/elements/PatternTeaching.h"
#include "barcodes/CBarcodes.h"
#include "barcodes/JabcodeReader.h"
#include "barcodes/codes2d/CCodes2D.h"
#include "barcodes/pdf417reader/BarcodeManager.h"
#include "barcodes/reader1D/CReader1D.h"
#include "calibration/colour/ColorCompensation.h"
#include "calibration/geometry/Calibration.h"
#include "codeconvertor/CodeConvertorModule.h"
#include "datatransfer/DataTransferProcess.h"
#include "docloc/module/Bounds.h"
#include "doctype/binding/BindProcess.h"
#include "doctype/descriptions/DocDesc.h"
#include "doctype/fastid/FastIdProcess.h"
#include "doctype/perforation/PerforationGl.h"
#include "doctype/recognition/RecPassExternal.h"
#include "face/CountriesUtilsModule.h"
#include "face/DbBlacklist.h"
#include "face/FaceApi.h"
#include "face/FaceDetection.h"
#include "face/FieldPosCorrector.h"
#include "face/ImageQuality.h"
#include "face/GraphicsProcess.h"
#include "RFIDSDKLib/session/rfid_chip_lifetime.h"
#include "RFIDSDKLib/session/rfid_module.h"
#include "imaging/ImagingModule.h"
#include "imseg/ImsegMultiTh.h"
#include "lex/CLex.h"
#include "mainproc/wrappers/ImageSecurity.h"
#include "mdlr/MDLReaderProcess.h"
#include "mrz/ImageSorter.h"
#include "mrz/MRZDetectorExt.h"
#include "mrz/MrzQualityCheck.h"
#include "mrz/NNModule.h"
#include "modularity/InstantMLNetworks.h"
#include "modularity/ModuleRegistration.h"
#include "modularity/StartupGlobals.h"
#include "procmgr/defaultmgr/ProcMgrDefault.h"
#include "procmgr/manager/ProcMgr.h"

namespace common::modularity {
namespace {

void RegisterBuiltinModules(ModuleRegistrar& registrar) {
  registrar.Add<graphics_lib::GraphicsProcess>(1);
  registrar.Add<dbblacklist::DbBlacklist>(2);
  registrar.Add<procmgrdefault::ProcMgrDefault>(3);
  registrar.Add<procmgr::ProcMgr>(4);
  registrar.Add<mdlr::MDLReaderProcess>(5);
  registrar.Add<CCodes2D>(6);
  registrar.Add<pdf417reader::CBarcodeManager>(7);
  registrar.Add<JabcodeReader>(8);
  registrar.Add<CBarcodes>(9);
  registrar.Add<CCodeConvertor>(10);
  registrar.Add<CRFID>(11);
  registrar.Add<imaging::Imaging>(12);
  registrar.Add<faceapi::FaceApi>(13);
  registrar.Add<CDocLiveness>(14);
  registrar.Add<CLetterScreen>(15);
  registrar.Add<CAuthenticityLib>(16);
  registrar.Add<FaceDetection>(17);
  registrar.Add<CLex>(18);
  registrar.Add<calibration::CCalibration>(19);
  registrar.Add<colorcompensation::CColorCompensation>(20);
  registrar.Add<reader1D::CReader1D>(21);
  registrar.Add<CUVDullPaper>(22);
  // CFibres and CPhotoProtRUS live in namespaces of their own; the registrar
  // logs that their names differ from the table's rows, nothing else differs.
  registrar.Add<fibres::CFibres>(23);
  registrar.Add<CAxialProtection>(24);
  registrar.Add<IRB900>(25);
  registrar.Add<CIpiExt>(26);
  registrar.Add<photoprot::CPhotoProtRUS>(27);
  registrar.Add<fieldposcorrector::CFieldPosCorrector>(28);
  registrar.Add<CImageSorter>(29);
  registrar.Add<RecPassExternal>(30);
  registrar.Add<NN>(31);
  registrar.Add<imseg::ImsegMultiTh>(32);
  registrar.Add<rusdocfastprocess::Process>(33);
  registrar.Add<perforation::PerforationGl>(34);
  registrar.Add<MrzQualityCheck>(35);
  registrar.Add<patterns::PatternsTh>(36);
  registrar.Add<CIRVisibility>(37);
  registrar.Add<ImageQuality>(38);
  registrar.Add<CHoloPhoto>(39);
  registrar.Add<choloestimation::CHoloEstimation>(40);
  registrar.Add<COVDKinegram>(41);
  registrar.Add<Bounds>(42);
  registrar.Add<bind_lib::BindProcess>(43);
  registrar.Add<MRZDetectorExt>(44);
  registrar.Add<docdesc::DocDesc>(45);
  registrar.Add<imageSecurity::CImageSecurity>(46);
  registrar.Add<countriesUtils_lib::CountriesUtils>(47);
  registrar.Add<CINOReader>(48);
  registrar.Add<datatransfer::DataTransferProcess>(49);
}

// One object, so the order of the steps is the order written here. The
// orchestrator is made by the first registration, so it is destroyed after
// this object has unregistered every module.
struct MainLibraryLoad {
  MainLibraryLoad() {
    BuildStartupGlobals();
    patterns::RegisterPatternIdentification();
    keypoints::RegisterKeyPointPreviews();
    patterns::RegisterPatternTeaching();
    RegisterBuiltinModules(registrar);
    RegisterInstantMLNetworks();
  }
  // The chip module frees the chip's session as it is unregistered; the
  // chip state itself goes last.
  ~MainLibraryLoad() {
    registrar.UnregisterAll();
    RFIDChip_Release();
  }
  ModuleRegistrar registrar;
};

MainLibraryLoad g_mainLibraryLoad;

}  // namespace
}  // namespace common::modularity
