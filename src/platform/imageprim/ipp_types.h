// Basic types, status codes and enumerations of the image-primitive
// libraries (libTavrinIppi, libTavrinIppcc, libTavrinIppcv, libTavrinIpps).
// The layouts and values are those of the published IPP 7.0 C interface, so
// that code written against that interface calls our libraries unchanged.
#ifndef TAVRIN_PLATFORM_IMAGEPRIM_IPP_TYPES_H
#define TAVRIN_PLATFORM_IMAGEPRIM_IPP_TYPES_H

#ifdef __cplusplus
#include <cstdint>
extern "C" {
#else
#include <stdint.h>
#endif

typedef uint8_t Ipp8u;
typedef int8_t Ipp8s;
typedef uint16_t Ipp16u;
typedef int16_t Ipp16s;
typedef uint32_t Ipp32u;
typedef int32_t Ipp32s;
typedef int64_t Ipp64s;
typedef uint64_t Ipp64u;
typedef float Ipp32f;
typedef double Ipp64f;

typedef struct { Ipp16s re; Ipp16s im; } Ipp16sc;
typedef struct { Ipp32s re; Ipp32s im; } Ipp32sc;
typedef struct { Ipp32f re; Ipp32f im; } Ipp32fc;
typedef struct { Ipp64f re; Ipp64f im; } Ipp64fc;

typedef struct { int width; int height; } IppiSize;
typedef struct { int x; int y; int width; int height; } IppiRect;
typedef struct { int x; int y; } IppiPoint;
typedef struct { Ipp32f rho; Ipp32f theta; } IppPointPolar;

// Region found by a flood fill.
typedef struct {
  Ipp64f area;
  Ipp64f value[3];
  IppiRect rect;
} IppiConnectedComp;

typedef struct {
  int major;
  int minor;
  int majorBuild;
  int build;
  char targetCpu[4];
  const char* Name;
  const char* Version;
  const char* BuildDate;
} IppLibraryVersion;

// Status codes: 0 is success, negative values are errors (nothing written),
// positive values are warnings (the operation ran).
typedef int IppStatus;
enum {
  ippStsNotSupportedModeErr = -9999,
  ippStsBorderErr = -225,
  ippStsAnchorErr = -34,
  ippStsMaskSizeErr = -33,
  ippStsResizeFactorErr = -23,
  ippStsInterpolationErr = -22,
  ippStsFFTOrderErr = -15,
  ippStsStepErr = -14,
  ippStsOutOfRangeErr = -11,
  ippStsDivByZeroErr = -10,
  ippStsMemAllocErr = -9,
  ippStsNullPtrErr = -8,
  ippStsSizeErr = -6,
  ippStsBadArgErr = -5,
  ippStsNoMemErr = -4,
  ippStsErr = -2,
  ippStsNoErr = 0,
  ippStsNoOperation = 1,
  ippStsDivByZero = 6,
  ippStsWrongIntersectROI = 20,
  ippStsWrongIntersectQuad = 22
};

typedef enum {
  ippBorderConst = 0,
  ippBorderRepl = 1,
  ippBorderWrap = 2,
  ippBorderMirror = 3,
  ippBorderMirrorR = 4,
  ippBorderMirror2 = 5,
  ippBorderInMem = 6
} IppiBorderType;

typedef enum {
  ippCmpLess,
  ippCmpLessEq,
  ippCmpEq,
  ippCmpGreaterEq,
  ippCmpGreater
} IppCmpOp;

typedef enum {
  ippMskSize1x3 = 13,
  ippMskSize1x5 = 15,
  ippMskSize3x1 = 31,
  ippMskSize3x3 = 33,
  ippMskSize5x1 = 51,
  ippMskSize5x5 = 55
} IppiMaskSize;

typedef enum {
  ippRndZero = 0,
  ippRndNear = 1,
  ippRndFinancial = 2
} IppRoundMode;

typedef enum {
  ippAxsHorizontal = 0,
  ippAxsVertical = 1,
  ippAxsBoth = 2
} IppiAxis;

typedef enum {
  ippAlgHintNone = 0,
  ippAlgHintFast = 1,
  ippAlgHintAccurate = 2
} IppHintAlgorithm;

typedef enum {
  ippiNormInf = 0,
  ippiNormL1 = 1,
  ippiNormL2 = 2,
  ippiNormFM = 3
} IppiNorm;

typedef enum {
  ippKernelSobel = 0,
  ippKernelScharr = 1
} IppiKernelType;

typedef enum {
  ippDitherNone = 0,
  ippDitherFS = 1,
  ippDitherJJN = 2,
  ippDitherStucki = 3,
  ippDitherBayer = 4
} IppiDitherType;

typedef enum {
  ippiBayerBGGR = 0,
  ippiBayerRGGB = 1,
  ippiBayerGBRG = 2,
  ippiBayerGRBG = 3
} IppiBayerGrid;

// Interpolation modes of the geometric transforms; the edge flags are or-ed
// into the mode.
enum {
  IPPI_INTER_NN = 1,
  IPPI_INTER_LINEAR = 2,
  IPPI_INTER_CUBIC = 4,
  IPPI_INTER_CUBIC2P_BSPLINE = 5,
  IPPI_INTER_CUBIC2P_CATMULLROM = 6,
  IPPI_INTER_CUBIC2P_B05C03 = 7,
  IPPI_INTER_SUPER = 8,
  IPPI_INTER_LANCZOS = 16,
  IPPI_SUBPIXEL_EDGE = (1 << 30),
  IPPI_SMOOTH_EDGE = (int)(1u << 31)
};

// Normalisation flags of the Fourier transforms.
enum {
  IPP_FFT_DIV_FWD_BY_N = 1,
  IPP_FFT_DIV_INV_BY_N = 2,
  IPP_FFT_DIV_BY_SQRTN = 4,
  IPP_FFT_NODIV_BY_ANY = 8
};

// Opaque states, allocated and released by the libraries.
typedef struct IppiMorphState IppiMorphState;
typedef struct IppiMorphAdvState IppiMorphAdvState;
typedef struct IppiDFTSpec_R_32s IppiDFTSpec_R_32s;
typedef struct IppiDFTSpec_R_32f IppiDFTSpec_R_32f;
typedef struct IppiFFTSpec_R_32s IppiFFTSpec_R_32s;
typedef struct IppiFFTSpec_R_32f IppiFFTSpec_R_32f;

#ifdef __cplusplus
}
#endif

#endif
