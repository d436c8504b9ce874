// The colour-point classifier of the colour filters: up to eight foreground
// and eight background sample colours, the distances between colours, the
// table of foreground-to-background distances with its tolerance, and the
// classification of pixels and images into a grey mask (0 foreground, 255
// background or too far from every foreground colour).
//
// The classifier keeps its data twice: an 8-bit structure (channels as
// bytes, coefficients and distances as floats) and an integer structure
// (everything 32-bit, coefficients in percent). `ProcessIsInteger` chooses
// which structure the fgCount / bgCount properties address.
#pragma once

#include <cstdint>
#include <string>

#include "platform/imageprim/ipp_types.h"
#include "platform/wintypes.h"
#include "quorzel/mrz_records.h"

namespace halvorex {

// Five distinct negative values, so a caller that gets a plain int32_t can tell one cause from
// another by number. Callers may compare or log the numbers, so keep them stable.
inline constexpr int32_t kErrMissingArgument = -666001;
inline constexpr int32_t kErrGrayFallback = -666002;
inline constexpr int32_t kErrSizeOrRange = -666003;
inline constexpr int32_t kErrStepOrNoRange = -666004;
inline constexpr int32_t kErrPrimitiveFailed = -666024;

// Sizes both point lists and both dimensions of the distance table, so it is part of the memory
// layout and not just a limit. Raising it to 9 would grow TPointsStruct from 1120 to 1292 bytes
// (two more points of 52, 17 more table cells of 4), and the size assertions below would stop the
// build.
inline constexpr int kMaxPoints = 8;

#pragma pack(push, 4)

// One sample colour in the 8-bit form. It stores the colour twice, as RGB and as HLS, and nothing
// in the type ties the two together, so code that writes one triple by hand leaves the other out
// of date. Lightness stands before saturation here. The pad arrays spell out the gaps that
// alignment would create anyway, which keeps the offsets visible and lets value initialisation
// zero those bytes.
struct TPointInf {
  uint8_t R, G, B;
  uint8_t H, L, S;
  uint8_t pad0[2];
  float kR, kG, kB, kH, kL, kS;
  // Each channel triple has its own validity byte, so one can be marked without touching the
  // other.
  uint8_t RGBisValidity;
  uint8_t HLSisValidity;
  uint8_t pad1[2];
  int32_t BlackBound;
  int32_t WhiteBound;
  POINT Coord;
};
using PPointInf = TPointInf*;

// The integer form of a sample colour. It begins with the same sequence of fields as TPointInf,
// but the channels are four bytes wide and extra fields follow the bounds, so converting between
// the two has to go field by field; a memory copy would misplace everything after the first byte.
struct TPointInf_32s {
  int32_t R, G, B, H, L, S;
  // Percent weights: full weight is 100 here but 1.0 in TPointInf, and 0.5 there corresponds to 50
  // here. A weight copied across without scaling would shrink to almost nothing.
  int32_t kR, kG, kB, kH, kL, kS;
  uint8_t RGBisValidity;
  uint8_t HLSisValidity;
  uint8_t pad0[2];
  int32_t BlackBound;
  int32_t WhiteBound;
  int32_t CanalsDD;
  POINT Coord;
  int32_t TolerR, TolerG, TolerB;
};
using PPointInf_32s = TPointInf_32s*;

// The complete 8-bit data set in one flat block without pointers, so it can be stored or copied as
// raw bytes. The lists have a fixed length, and only the counts tell how many entries are in use.
struct TPointsStruct {
  int32_t dataSize;
  int32_t Tolerance;
  int32_t ColorSpaceType;
  int32_t DistanceType;
  int32_t CanalsSelection;
  int32_t fg_Count;
  int32_t bg_Count;
  TPointInf fgList[kMaxPoints];
  TPointInf bgList[kMaxPoints];
  // Derived from the stored points, so changing a point's colour makes its distances out of date
  // until they are recalculated. Both dimensions are 8, so swapped indices stay in bounds and
  // silently read another pair: [2][5] lies at byte 860 + 21 * 4 = 944, [5][2] at 860 + 42 * 4 =
  // 1028.
  float fgTobgConnect[kMaxPoints][kMaxPoints];
  int32_t ModeIsTeach;
};

struct TPointsStruct_32s {
  int32_t dataSize;
  int32_t Tolerance;
  int32_t ColorSpaceType;
  int32_t DistanceType;
  int32_t CanalsSelection;
  int32_t fg_Count;
  int32_t bg_Count;
  TPointInf_32s fgList[kMaxPoints];
  TPointInf_32s bgList[kMaxPoints];
  int32_t fgTobgConnect[kMaxPoints][kMaxPoints];
  int32_t ModeIsTeach;
  // Bounds for the whole set, in addition to the pair each point carries. TPointsStruct has no
  // such fields, so they have no place to go when data is converted to the 8-bit form.
  int32_t BlackBound;
  int32_t WhiteBound;
};

// A compact sample colour with neither weights nor HLS channels, so whatever loads it has to
// supply those itself. Read as one little-endian 32-bit value, the first four bytes match
// PackRGB(Red, Green, Blue) as long as Unused is 0: 10, 20, 30 gives 0x1E140A.
struct TPointInfTeacher {
  uint8_t Red, Green, Blue, Unused;
  int32_t BlackBound;
  int32_t WhiteBound;
  int32_t X;
  int32_t Y;
};

// Resembles TPointsStruct but has no CanalsSelection, so fg_Count sits at byte 16 instead of 20
// and fgList at 24 instead of 28. The two must not be cast to each other.
struct TPointsStructTeacher {
  int32_t dataSize;
  int32_t Tolerance;
  int32_t ColorSpaceType;
  int32_t DistanceType;
  int32_t fg_Count;
  int32_t bg_Count;
  TPointInfTeacher fgList[kMaxPoints];
  TPointInfTeacher bgList[kMaxPoints];
  int32_t ModeIsTeach;
  int32_t Reserved;
};
using PPointsStructTeacher = TPointsStructTeacher*;

#pragma pack(pop)

static_assert(sizeof(TPointInf) == 52);
static_assert(sizeof(TPointInf_32s) == 84);
// The sum is 28 bytes of header, 2 * 416 for the lists, 256 for the table and 4 for ModeIsTeach.
static_assert(sizeof(TPointsStruct) == 1120);
// The offsets catch what the total cannot: moving ModeIsTeach in front of bgList would still give
// 1120 bytes but would shift bgList to 448.
static_assert(offsetof(TPointsStruct, bgList) == 444 && offsetof(TPointsStruct, fgTobgConnect) == 860);
static_assert(sizeof(TPointsStruct_32s) == 1640);
static_assert(sizeof(TPointInfTeacher) == 20);
static_assert(sizeof(TPointsStructTeacher) == 352 && offsetof(TPointsStructTeacher, bgList) == 184);

// Packed colour: a in bits 0-7, b in 8-15, c in 16-23.
uint32_t PackRGB(uint32_t a, uint32_t b, uint32_t c);
// The outputs are named by position because the number itself does not say which channel is which.
// By the layout of PackRGB, 0x030201 splits into low 1, middle 2 and high 3.
void UnpackRGB(uint32_t colour, uint8_t& low, uint8_t& middle, uint8_t& high);
uint32_t AbsDiffRGB(uint32_t c1, uint32_t c2);
// Hue (0..255 once round, red 0, green 85, blue 170), lightness and chroma
// in integer arithmetic.
void RGBToHLS_8u(uint8_t r, uint8_t g, uint8_t b, uint8_t& h, uint8_t& l, uint8_t& s);

// The distances of two colours that are plain functions.
float getRGBdistanceE_KoefKoef(uint8_t r1, uint8_t g1, uint8_t b1, uint8_t r2, uint8_t g2, uint8_t b2, float kr1,
                               float kg1, float kb1, float kr2, float kg2, float kb2);
// Both colours come first, then both sets of weights, each in percent. All twelve arguments have
// the same type, so the compiler will not notice a swapped pair.
int32_t getRGBdistanceE_KoefKoef_32s(int32_t r1, int32_t g1, int32_t b1, int32_t r2, int32_t g2, int32_t b2,
                                     int32_t kr1, int32_t kg1, int32_t kb1, int32_t kr2, int32_t kg2, int32_t kb2);
int32_t getHLSdistanceE_KoefKoef_32s(int32_t h1, int32_t l1, int32_t s1, int32_t h2, int32_t l2, int32_t s2,
                                     int32_t kh1, int32_t kl1, int32_t ks1, int32_t kh2, int32_t kl2, int32_t ks2);

// Colour conversions of images and single colours.
int32_t RGBToHLS_8u_C3P3R(const uint8_t* pSrc, int32_t srcStep, uint8_t* const planes[3], int32_t dstStep,
                          const IppiSize& roiSize);
// Saturation is the second output here, whereas RGBToHLS_8u and the point structures put it last.
// The three references share one type, so mixing up the orders compiles without complaint.
int32_t RGBToHSV_Percent(uint8_t r, uint8_t g, uint8_t b, int32_t& H, int32_t& S, int32_t& V);
int32_t RGBToHSL_Percent(uint8_t r, uint8_t g, uint8_t b, int32_t& H, int32_t& S, int32_t& L);

// Holds the sample colours and classifies pixels against them. Points and tolerance are set up
// first through the non-const methods; the pixel and image classifiers are const and only read
// that state. The float methods and the _32s methods form parallel families, and the data members
// are public, so outside code can change them without any method running.
class TForeAndBackGroundPoints {
 public:
  TForeAndBackGroundPoints();
  virtual ~TForeAndBackGroundPoints();
  // Deleting the copy operations also leaves the class without implicit moves, so an instance has
  // to be handed around by pointer or reference.
  TForeAndBackGroundPoints(const TForeAndBackGroundPoints&) = delete;
  TForeAndBackGroundPoints& operator=(const TForeAndBackGroundPoints&) = delete;

  bool IsInit = false;
  // A plain field, so assigning it converts nothing. With three foreground points in PointsInfo32s
  // and none in PointsInfo, setting it to false makes fgCount() go from 3 to 0.
  bool ProcessIsInteger = true;
  // The braces zero every byte, padding included, so counts, tolerance and weights start at 0
  // unless the constructor sets them otherwise.
  TPointsStruct PointsInfo{};
  TPointsStruct_32s PointsInfo32s{};

  int32_t fgCount() const;
  int32_t bgCount() const;
  void set_fgCount(int32_t n);
  void set_bgCount(int32_t n);

  // Adding points: a ninth point replaces the eighth.
  int32_t AddNewFGPoint(uint32_t bgr, const POINT& coord);
  int32_t AddNewBGPoint(uint32_t bgr, const POINT& coord);
  void AddNewFGPointRGB(uint8_t r, uint8_t g, uint8_t b, const POINT& coord);
  void AddNewBGPointRGB(uint8_t r, uint8_t g, uint8_t b, const POINT& coord);
  void AddNewFGPointRGB_32s(uint8_t r, uint8_t g, uint8_t b, const POINT& coord);
  void AddNewBGPointRGB_32s(uint8_t r, uint8_t g, uint8_t b, const POINT& coord);
  // BoundW comes before BoundBl, the reverse of the BlackBound, WhiteBound order in the
  // structures. Both are int32_t, so a swap goes unnoticed.
  void AddNewFGPointRGB_Ext_32s(uint8_t r, uint8_t g, uint8_t b, int32_t BoundW, int32_t BoundBl, const POINT& coord);
  void AddNewBGPointRGB_Ext_32s(uint8_t r, uint8_t g, uint8_t b, int32_t BoundW, int32_t BoundBl, const POINT& coord);
  // Being static, it sees no classifier object: it neither touches the lists nor knows their
  // counts, and its result goes to the caller through point.
  static void FillPointInf_32s(uint8_t r, uint8_t g, uint8_t b, int32_t BoundW, int32_t BoundBl, const POINT& coord,
                               TPointInf_32s& point);
  void AssignNewFGPoint(const TPointInf* ptrPoint);
  void AssignNewBGPoint(const TPointInf* ptrPoint);
  void AssignNewFGPoint_32s(const TPointInf_32s* ptrPoint);
  void AssignNewBGPoint_32s(const TPointInf_32s* ptrPoint);

  // Changing points; an index beyond the list is taken as the last point.
  void UpDateAssignFGPoint(const TPointInf* ptrPoint, int32_t Index);
  // With three points, index 7 changes the point at index 2. The method returns nothing, so the
  // caller gets no sign that a different point was hit.
  void UpDateAssignBGPoint(const TPointInf* ptrPoint, int32_t Index);
  void UpDateFGPoint(uint32_t bgr, int32_t Index, const POINT& coord);
  void UpDateBGPoint(uint32_t bgr, int32_t Index, const POINT& coord);
  void UpDateFGPointRGB(uint8_t r, uint8_t g, uint8_t b, int32_t Index, const POINT& coord);
  void UpDateBGPointRGB(uint8_t r, uint8_t g, uint8_t b, int32_t Index, const POINT& coord);
  uint32_t GetFGPointAsTColor(int32_t Indx) const;
  uint32_t GetBGPointAsTColor(int32_t Indx) const;
  void SetAllKoefsToOne();

  // Stored data.
  int32_t GetDataSize();
  // Gives the 8-bit structure whatever ProcessIsInteger says; the integer data is not reachable
  // this way. The pointer is not owned by the caller, lasts only as long as the object, and writes
  // through it bypass the methods.
  TPointsStruct* GetDataAdress() { return &PointsInfo; }
  int32_t WriteDataToBuff(TMemBuffer* mBufer);
  int32_t ReadDataFromBuff(TMemBuffer* mBufer);
  bool WriteDataToFile(const std::string& FN);
  bool ReadDataFromFile(const std::string& FN);

  // Distances (methods of the family; the three E two-point functions are
  // plain functions above).
  float getRGBdistanceE(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) const;
  // The family combines RGB or HLS, the measures E, Max and Mean2Max, float or _32s, and three
  // kinds of weighting: none (6 arguments), _Koef with one set of weights (9) and _KoefKoef with a
  // set for each colour (12). That makes 36 functions, 33 of them members here. In the HLS
  // versions the channels run H, L, S.
  float getHLSdistanceE(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) const;
  float getRGBdistanceMax(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) const;
  float getHLSdistanceMax(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) const;
  float getRGBdistanceMean2Max(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) const;
  float getHLSdistanceMean2Max(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) const;
  int32_t getRGBdistanceE_32s(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) const;
  int32_t getHLSdistanceE_32s(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) const;
  int32_t getRGBdistanceMax_32s(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) const;
  int32_t getHLSdistanceMax_32s(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) const;
  int32_t getRGBdistanceMean2Max_32s(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) const;
  int32_t getHLSdistanceMean2Max_32s(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) const;
  float getRGBdistanceE_Koef(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, float, float, float) const;
  float getHLSdistanceE_Koef(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, float, float, float) const;
  float getRGBdistanceMax_Koef(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, float, float, float) const;
  float getHLSdistanceMax_Koef(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, float, float, float) const;
  float getRGBdistanceMean2Max_Koef(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, float, float, float) const;
  float getHLSdistanceMean2Max_Koef(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, float, float, float) const;
  int32_t getRGBdistanceE_Koef_32s(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) const;
  int32_t getHLSdistanceE_Koef_32s(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) const;
  int32_t getRGBdistanceMax_Koef_32s(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                     int32_t) const;
  int32_t getHLSdistanceMax_Koef_32s(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                     int32_t) const;
  int32_t getRGBdistanceMean2Max_Koef_32s(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                          int32_t) const;
  int32_t getHLSdistanceMean2Max_Koef_32s(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                          int32_t) const;
  // This one is a member while its RGB counterpart is a plain function, so their addresses have
  // different types and cannot share one function-pointer table.
  float getHLSdistanceE_KoefKoef(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, float, float, float, float,
                                 float, float) const;
  float getRGBdistanceMax_KoefKoef(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, float, float, float, float,
                                   float, float) const;
  float getHLSdistanceMax_KoefKoef(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, float, float, float, float,
                                   float, float) const;
  float getRGBdistanceMean2Max_KoefKoef(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, float, float, float,
                                        float, float, float) const;
  float getHLSdistanceMean2Max_KoefKoef(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, float, float, float,
                                        float, float, float) const;
  int32_t getRGBdistanceMax_KoefKoef_32s(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                         int32_t, int32_t, int32_t, int32_t) const;
  int32_t getHLSdistanceMax_KoefKoef_32s(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                         int32_t, int32_t, int32_t, int32_t) const;
  int32_t getRGBdistanceMean2Max_KoefKoef_32s(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                              int32_t, int32_t, int32_t, int32_t) const;
  int32_t getHLSdistanceMean2Max_KoefKoef_32s(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                              int32_t, int32_t, int32_t, int32_t) const;

  // Nearest points (pD and pIndx may be null).
  void GetFGDistance(uint8_t r, uint8_t g, uint8_t b, float* pD, int32_t* pIndx) const;
  void GetBGDistance(uint8_t r, uint8_t g, uint8_t b, float* pD, int32_t* pIndx) const;
  void GetFGDistance_32s(uint8_t r, uint8_t g, uint8_t b, int32_t* pD, int32_t* pIndx) const;
  // The channels are bytes even though the distance is an integer: an argument of 300 would wrap
  // to 44 at the call.
  void GetBGDistance_32s(uint8_t r, uint8_t g, uint8_t b, int32_t* pD, int32_t* pIndx) const;
  void GetFGDistance_Koef(uint8_t r, uint8_t g, uint8_t b, float* pD, int32_t* pIndx) const;
  void GetBGDistance_Koef(uint8_t r, uint8_t g, uint8_t b, float* pD, int32_t* pIndx) const;
  // Takes 32-bit channels, unlike GetFGDistance_32s, so values reach it without being cut to a
  // byte.
  void GetFGDistance_Koef_32s(int32_t r, int32_t g, int32_t b, int32_t* pD, int32_t* pIndx) const;
  void GetBGDistance_Koef_32s(int32_t r, int32_t g, int32_t b, int32_t* pD, int32_t* pIndx) const;

  // Tolerance tables.
  float RecalcToleranceForeAndBackGroundPoints(int32_t aTolerance);
  // The four variants mirror the four pixel methods below: float or _32s, with or without _Koef.
  // Weighted and unweighted distances are on different scales, so build the table with the variant
  // that matches the later classification.
  int32_t RecalcToleranceForeAndBackGroundPoints_32s(int32_t aTolerance);
  float RecalcToleranceForeAndBackGroundPoints_Koef(int32_t aTolerance);
  int32_t RecalcToleranceForeAndBackGroundPoints_Koef_32s(int32_t aTolerance);

  static uint8_t GetLightByTolerance(float D, int32_t Toler);
  static uint8_t GetLightByTolerance_32s(int32_t D, int32_t Toler);
  static int32_t n_ToleranceFunctionInPercent(int32_t D, int32_t Toler);
  // Static, so everything it uses about the point comes through the pointer, while
  // n_GetMinDistance is a member and can reach the object's own lists.
  static int32_t n_GetCanalsDistance(const TPointInf_32s* ptrPointInf, int32_t r, int32_t g, int32_t b);
  int32_t n_GetMinDistance(int32_t r, int32_t g, int32_t b) const;

  // Teaching and merging.
  bool InitFromStruct(const TPointsStructTeacher* FBG_Points);
  int32_t AddConnectNewFGPoint(uint32_t bgr, const POINT& coord);
  int32_t AddConnectNewBGPoint(uint32_t bgr, const POINT& coord);
  int32_t AssignConnectNewFGPoint(const TPointInf* ptrPoint);
  int32_t AssignConnectNewBGPoint(const TPointInf* ptrPoint);

  // Pixel decisions: r, g, b in the structure's colour space.
  void RelationPixelToForeAndBackGroundPoints(uint8_t r, uint8_t g, uint8_t b, uint8_t* pDistanse) const;
  // For HLS data the parameters r, g and b carry H, L and S. The result is a single byte for one
  // pixel, on the grey scale of the mask, not a raw distance.
  void RelationPixelToForeAndBackGroundPoints_Koef(uint8_t r, uint8_t g, uint8_t b, uint8_t* pDistanse) const;
  void RelationPixelToForeAndBackGroundPoints_32s(uint8_t r, uint8_t g, uint8_t b, uint8_t* pDistanse) const;
  void RelationPixelToForeAndBackGroundPoints_Koef_32s(uint8_t r, uint8_t g, uint8_t b, uint8_t* pDistanse) const;

  // Image classifiers: 24-bit source (blue, green, red), 8-bit mask.
  int32_t RelationRGBToForeAndBackGroundPoints_8u_C3C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst,
                                                        int32_t dstStep, const IppiSize& roiSize) const;
  // Steps are in bytes from one row to the next, as usual for these primitives, and may include
  // row padding. A row 5 pixels wide needs 15 source bytes but only 5 mask bytes, so the two steps
  // normally differ.
  int32_t RelationRGBToForeAndBackGroundPoints_8u_C3C1R_32s(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst,
                                                            int32_t dstStep, const IppiSize& roiSize) const;
  int32_t RelationRGBToForeAndBackGroundPoints_RGB_8u_C3C1R(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst,
                                                            int32_t dstStep, const IppiSize& roiSize,
                                                            bool withKoef) const;
  int32_t RelationRGBToForeAndBackGroundPoints_RGB_8u_C3C1R_32s(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst,
                                                                int32_t dstStep, const IppiSize& roiSize,
                                                                bool withKoef) const;
  // pSrc: the three plane addresses H, L, S; srcStep the step of each.
  int32_t RelationRGBToForeAndBackGroundPoints_HLS_8u_C3C1R(const uint8_t* const* pSrc, int32_t srcStep,
                                                            uint8_t* pDst, int32_t dstStep, const IppiSize& roiSize,
                                                            bool withKoef) const;
  // Despite C3 in the name the source is planar: an array of three plane addresses, the form that
  // RGBToHLS_8u_C3P3R fills. Its planes and dstStep become pSrc and srcStep here, so an image 100
  // pixels wide needs a step of at least 100, not 300.
  int32_t RelationRGBToForeAndBackGroundPoints_HLS_8u_C3C1R_32s(const uint8_t* const* pSrc, int32_t srcStep,
                                                                uint8_t* pDst, int32_t dstStep,
                                                                const IppiSize& roiSize, bool withKoef) const;
  int32_t n_Filtration_RGB_8u_C3C1R_32s(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                                        const IppiSize& roiSize) const;

 private:
  // Returns a reference that can be written through, so it is not const and the const getters
  // fgCount and bgCount cannot call it. The choice by ProcessIsInteger has to stay the same in
  // both places.
  int32_t& fgRef();
  int32_t& bgRef();
};

// The module-wide classifier (null until InitColorFilter).
TForeAndBackGroundPoints* ForeAndBackGroundPoints();
// The classifier is shared by the whole module, so points or a mode set by one user are seen by
// the others. Fetch the pointer again after this call or FreeColorFilter instead of keeping an old
// one.
bool InitColorFilter();
void FreeColorFilter();

}  // namespace halvorex
