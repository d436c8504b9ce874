// The three- and four-channel variants of each implemented primitive give,
// on every channel, what the one-channel variant gives on that channel's
// plane.
#include "ImagePrimTestSupport.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <functional>
#include <string>

namespace {

// An operation on whole images: src and dst have the same size and depth;
// in-place variants work on dst after src has been copied into it.
using Op = std::function<IppStatus(cv::Mat& src, cv::Mat& dst)>;

// One row of the comparison table. multi gets an interleaved image of the given channels and
// depth, single gets one plane of that image at a time, and both must do the same work with the
// same parameters, or the comparison in the test means nothing. The two name fields of a failure
// message are name and channels, so rows for three and four channels can share a name.
struct Variant {
  std::string name;
  int channels;
  int depth;
  Op multi, single;
};

// cv::Mat keeps its step as a size_t in bytes, while the primitives take an int in bytes. The
// value is passed unscaled for 16-bit images too.
int stepOf(const cv::Mat& m) { return static_cast<int>(m.step); }
IppiSize sizeOf(const cv::Mat& m) { return {m.cols, m.rows}; }
// The image without a frame one pixel wide, meant to be used with at11 as the start. A 3x3 kernel
// anchored at {1, 1} then finds its neighbours inside the image: 26x19 pixels give a region of
// 24x17.
IppiSize inner(const cv::Mat& m) { return {m.cols - 2, m.rows - 2}; }
template <class T>
T* at11(cv::Mat& m) {
  // Address of pixel (1, 1). Both ptr(1) and elemSize() count bytes, and elemSize() covers all
  // channels, so an 8-bit image moves on by 3 bytes for three channels and by 1 for a single
  // plane. The cast comes last so that the addition is not scaled by T.
  return reinterpret_cast<T*>(m.ptr(1) + m.elemSize());
}
IppiRect whole(const cv::Mat& m) { return {0, 0, m.cols, m.rows}; }

// The coefficients add up to 11 and the filter calls divide by 4, so a flat area of 100 comes to
// 275 and has to saturate. The negative coefficient and the lack of symmetry make a mixed-up order
// of coefficients visible.
const Ipp32s kKernel[9] = {1, 2, 0, -1, 5, 1, 0, 2, 1};
// These add up to 1.1, so bright areas go past the top here too: 240 becomes 264.
const Ipp32f kKernelF[9] = {0.1f, 0.2f, 0.0f, -0.1f, 0.5f, 0.1f, 0.0f, 0.2f, 0.1f};

// Builds the table afresh on each call. The lambdas outlive this function inside std::function
// objects, so they capture the channel count by value; a reference to the loop variable would
// dangle by the time the test runs them.
std::vector<Variant> variants() {
  std::vector<Variant> v;
  // Turns an operation that works on one image into an Op. The copy replaces what the test had
  // filled dst with, and inPlace is captured by value because the returned lambda is stored beyond
  // this function.
  auto copyThen = [](auto inPlace) {
    return [inPlace](cv::Mat& src, cv::Mat& dst) {
      src.copyTo(dst);
      return inPlace(dst);
    };
  };
  v.push_back({"Copy_8u_C3R", 3, CV_8U,
               [](cv::Mat& s, cv::Mat& d) { return ippiCopy_8u_C3R(s.data, stepOf(s), d.data, stepOf(d), sizeOf(s)); },
               [](cv::Mat& s, cv::Mat& d) { return ippiCopy_8u_C1R(s.data, stepOf(s), d.data, stepOf(d), sizeOf(s)); }});
  v.push_back({"Copy_8u_C4R", 4, CV_8U,
               [](cv::Mat& s, cv::Mat& d) { return ippiCopy_8u_C4R(s.data, stepOf(s), d.data, stepOf(d), sizeOf(s)); },
               [](cv::Mat& s, cv::Mat& d) { return ippiCopy_8u_C1R(s.data, stepOf(s), d.data, stepOf(d), sizeOf(s)); }});
  v.push_back({"Copy_16u_C3R", 3, CV_16U,
               [](cv::Mat& s, cv::Mat& d) {
                 return ippiCopy_16u_C3R(s.ptr<Ipp16u>(), stepOf(s), d.ptr<Ipp16u>(), stepOf(d), sizeOf(s));
               },
               [](cv::Mat& s, cv::Mat& d) {
                 return ippiCopy_16u_C1R(s.ptr<Ipp16u>(), stepOf(s), d.ptr<Ipp16u>(), stepOf(d), sizeOf(s));
               }});
  v.push_back({"Scale_16u8u_C3R", 3, CV_16U,
               [](cv::Mat& s, cv::Mat& d) {
                 // The test hands over a destination of the source's type, here 16-bit, so it is
                 // reallocated as 8-bit. As dst is a reference, the test sees the new image. The
                 // single variant does the same with one channel, which keeps the merged planes
                 // and the multi result of one type; cv::norm needs that.
                 d.create(s.size(), CV_8UC3);
                 return ippiScale_16u8u_C3R(s.ptr<Ipp16u>(), stepOf(s), d.data, stepOf(d), sizeOf(s), ippAlgHintFast);
               },
               [](cv::Mat& s, cv::Mat& d) {
                 d.create(s.size(), CV_8UC1);
                 return ippiScale_16u8u_C1R(s.ptr<Ipp16u>(), stepOf(s), d.data, stepOf(d), sizeOf(s), ippAlgHintFast);
               }});
  for (int c : {3, 4}) {
    // The multi side works in place and the single side from one buffer into another, so this row
    // also compares the two ways of calling the primitive.
    v.push_back({"Not_8u_IR", c, CV_8U, copyThen([c](cv::Mat& d) {
                   return c == 3 ? ippiNot_8u_C3IR(d.data, stepOf(d), sizeOf(d)) : ippiNot_8u_C4IR(d.data, stepOf(d), sizeOf(d));
                 }),
                 [](cv::Mat& s, cv::Mat& d) { return ippiNot_8u_C1R(s.data, stepOf(s), d.data, stepOf(d), sizeOf(s)); }});
    // Mirroring in place has to swap pixels without losing any, which the one-channel call into a
    // separate buffer does not face. Both axes at once move pixels across rows and columns.
    v.push_back({"Mirror_8u_IR", c, CV_8U, copyThen([c](cv::Mat& d) {
                   return c == 3 ? ippiMirror_8u_C3IR(d.data, stepOf(d), sizeOf(d), ippAxsBoth)
                                 : ippiMirror_8u_C4IR(d.data, stepOf(d), sizeOf(d), ippAxsBoth);
                 }),
                 [](cv::Mat& s, cv::Mat& d) {
                   return ippiMirror_8u_C1R(s.data, stepOf(s), d.data, stepOf(d), sizeOf(s), ippAxsBoth);
                 }});
    v.push_back({"CopyReplicateBorder_8u", c, CV_8U,
                 [c](cv::Mat& s, cv::Mat& d) {
                   // The source part is smaller than the destination by the border. From 26x19 it
                   // becomes 23x17, and with one row above and two columns to the left, one row
                   // below and one column to the right remain to be filled.
                   const IppiSize part{s.cols - 3, s.rows - 2};
                   return c == 3 ? ippiCopyReplicateBorder_8u_C3R(s.data, stepOf(s), part, d.data, stepOf(d), sizeOf(d), 1, 2)
                                 : ippiCopyReplicateBorder_8u_C4R(s.data, stepOf(s), part, d.data, stepOf(d), sizeOf(d), 1, 2);
                 },
                 [](cv::Mat& s, cv::Mat& d) {
                   return ippiCopyReplicateBorder_8u_C1R(s.data, stepOf(s), {s.cols - 3, s.rows - 2}, d.data, stepOf(d),
                                                         sizeOf(d), 1, 2);
                 }});
    v.push_back({"Filter_8u", c, CV_8U,
                 [c](cv::Mat& s, cv::Mat& d) {
                   // The conditional picks one of two functions with the same signature, which is
                   // then called. Pixels outside the inner region are not part of the call, so the
                   // frame keeps the test's fill value in both results and a stray write there
                   // shows up as a difference.
                   return (c == 3 ? ippiFilter_8u_C3R : ippiFilter_8u_C4R)(at11<Ipp8u>(s), stepOf(s), at11<Ipp8u>(d), stepOf(d),
                                                                         inner(s), kKernel, {3, 3}, {1, 1}, 4);
                 },
                 [](cv::Mat& s, cv::Mat& d) {
                   return ippiFilter_8u_C1R(at11<Ipp8u>(s), stepOf(s), at11<Ipp8u>(d), stepOf(d), inner(s), kKernel, {3, 3},
                                            {1, 1}, 4);
                 }});
    v.push_back({"Filter32f_8u", c, CV_8U,
                 [c](cv::Mat& s, cv::Mat& d) {
                   return (c == 3 ? ippiFilter32f_8u_C3R : ippiFilter32f_8u_C4R)(at11<Ipp8u>(s), stepOf(s), at11<Ipp8u>(d),
                                                                               stepOf(d), inner(s), kKernelF, {3, 3}, {1, 1});
                 },
                 [](cv::Mat& s, cv::Mat& d) {
                   return ippiFilter32f_8u_C1R(at11<Ipp8u>(s), stepOf(s), at11<Ipp8u>(d), stepOf(d), inner(s), kKernelF,
                                               {3, 3}, {1, 1});
                 }});
    v.push_back({"Resize_8u", c, CV_8U,
                 [c](cv::Mat& s, cv::Mat& d) {
                   // The destination region is 13x9 for a 26x19 source, so it takes up only the
                   // upper left quarter. The rest should keep the fill value on both sides of the
                   // comparison.
                   return (c == 3 ? ippiResize_8u_C3R : ippiResize_8u_C4R)(s.data, sizeOf(s), stepOf(s), whole(s), d.data,
                                                                         stepOf(d), {s.cols / 2, s.rows / 2}, 0.5, 0.5,
                                                                         IPPI_INTER_LINEAR);
                 },
                 [](cv::Mat& s, cv::Mat& d) {
                   return ippiResize_8u_C1R(s.data, sizeOf(s), stepOf(s), whole(s), d.data, stepOf(d),
                                            {s.cols / 2, s.rows / 2}, 0.5, 0.5, IPPI_INTER_LINEAR);
                 }});
    v.push_back({"Rotate_8u", c, CV_8U,
                 [c](cv::Mat& s, cv::Mat& d) {
                   // The angle and the shifts are not whole steps of the pixel grid, so the cubic
                   // interpolation has real work to do. Destination pixels that the turned source
                   // does not reach compare equal if both variants treat them alike.
                   return (c == 3 ? ippiRotate_8u_C3R : ippiRotate_8u_C4R)(s.data, sizeOf(s), stepOf(s), whole(s), d.data,
                                                                         stepOf(d), whole(d), 17.0, 3.0, -2.0,
                                                                         IPPI_INTER_CUBIC);
                 },
                 [](cv::Mat& s, cv::Mat& d) {
                   return ippiRotate_8u_C1R(s.data, sizeOf(s), stepOf(s), whole(s), d.data, stepOf(d), whole(d), 17.0, 3.0,
                                            -2.0, IPPI_INTER_CUBIC);
                 }});
  }
  v.push_back({"RotateCenter_8u_C3R", 3, CV_8U,
               [](cv::Mat& s, cv::Mat& d) {
                 return ippiRotateCenter_8u_C3R(s.data, sizeOf(s), stepOf(s), whole(s), d.data, stepOf(d), whole(d), -40.0,
                                                10.0, 7.0, IPPI_INTER_LINEAR);
               },
               [](cv::Mat& s, cv::Mat& d) {
                 return ippiRotateCenter_8u_C1R(s.data, sizeOf(s), stepOf(s), whole(s), d.data, stepOf(d), whole(d), -40.0,
                                                10.0, 7.0, IPPI_INTER_LINEAR);
               }});
  v.push_back({"Add_8u_C3IRSfs", 3, CV_8U, copyThen([](cv::Mat& d) {
                 // The second operand is cloned before the call because d is overwritten by it.
                 // Flipping around the vertical axis moves whole pixels and leaves the channels in
                 // place, so the single variant, flipping its own plane, adds the same pairs of
                 // samples. Scale factor 1 halves the sum: 200 + 100 gives 150.
                 cv::Mat other = d.clone();
                 cv::flip(other, other, 1);
                 return ippiAdd_8u_C3IRSfs(other.data, stepOf(other), d.data, stepOf(d), sizeOf(d), 1);
               }),
               copyThen([](cv::Mat& d) {
                 cv::Mat other = d.clone();
                 cv::flip(other, other, 1);
                 return ippiAdd_8u_C1IRSfs(other.data, stepOf(other), d.data, stepOf(d), sizeOf(d), 1);
               })});
  return v;
}

// Runs each row of the table once on the interleaved image and once per plane, then merges the
// planes and asks for identical samples. A failing status ends the whole test, while a difference
// in the samples lets the remaining rows run.
TEST(ImagePrimChannels, MultiChannelVariantsWorkPerChannel) {
  for (const Variant& v : variants()) {
    cv::Mat src(19, 26, CV_MAKETYPE(v.depth, v.channels));
    // The seed depends only on the row, so a failure can be repeated: "Copy_8u_C3R" has 11
    // letters, which gives 11 * 13 + 3 = 146.
    cv::RNG rng(v.name.size() * 13 + v.channels);
    // The upper bound is exclusive, so 256 and 65536 let the largest sample value occur.
    rng.fill(src, cv::RNG::UNIFORM, 0, v.depth == CV_16U ? 65536 : 256);
    // The same value is used for the one-channel outputs below. Without a common fill, pixels that
    // an operation leaves alone would differ at random.
    cv::Mat multi(src.size(), src.type(), cv::Scalar::all(3));
    ASSERT_EQ(v.multi(src, multi), ippStsNoErr) << v.name << " C" << v.channels;
    std::vector<cv::Mat> planes, expected;
    cv::split(src, planes);
    for (cv::Mat& plane : planes) {
      cv::Mat out(plane.size(), plane.type(), cv::Scalar::all(3));
      ASSERT_EQ(v.single(plane, out), ippStsNoErr) << v.name;
      expected.push_back(out);
    }
    cv::Mat merged;
    cv::merge(expected, merged);
    // NORM_INF is the largest absolute difference of any sample, so 0 means equal throughout; no
    // rounding tolerance is granted.
    EXPECT_EQ(cv::norm(merged, multi, cv::NORM_INF), 0) << v.name << " C" << v.channels;
  }
}

// These primitives take or return one value per channel, which the table above cannot express, so
// they are compared here by hand against one-channel calls with the matching array element.
TEST(ImagePrimChannels, StatisticsAndThresholdsPerChannel) {
  cv::Mat src(13, 21, CV_8UC3);
  cv::RNG rng(11);
  rng.fill(src, cv::RNG::UNIFORM, 0, 256);
  std::vector<cv::Mat> planes;
  cv::split(src, planes);
  Ipp64f means[3];
  ASSERT_EQ(ippiMean_8u_C3R(src.data, stepOf(src), sizeOf(src), means), ippStsNoErr);
  // The bounds differ between channels, so using one channel's pair for another changes the
  // counts.
  Ipp8u lo[3] = {10, 50, 100}, hi[3] = {200, 60, 255};
  int counts[3];
  ASSERT_EQ(ippiCountInRange_8u_C3R(src.data, stepOf(src), sizeOf(src), counts, lo, hi), ippStsNoErr);
  const Ipp8u thr[3] = {30, 128, 250}, val[3] = {1, 2, 3};
  // The three-channel threshold works in place. The clone keeps src, which the subtraction below
  // still needs unchanged.
  cv::Mat thresholded = src.clone();
  ASSERT_EQ(ippiThreshold_GTVal_8u_C3IR(thresholded.data, stepOf(thresholded), sizeOf(src), thr, val), ippStsNoErr);
  std::vector<cv::Mat> thrPlanes;
  cv::split(thresholded, thrPlanes);
  // Subtracting 255 takes any sample of the last channel to 0, so that channel checks saturation
  // at the bottom throughout.
  const Ipp8u subtract[3] = {5, 100, 255};
  cv::Mat lowered = src.clone();
  ASSERT_EQ(ippiSubC_8u_C3IRSfs(subtract, lowered.data, stepOf(lowered), sizeOf(src), 0), ippStsNoErr);
  std::vector<cv::Mat> lowPlanes;
  cv::split(lowered, lowPlanes);
  for (int c = 0; c < 3; ++c) {
    Ipp64f m = 0;
    ASSERT_EQ(ippiMean_8u_C1R(planes[c].data, stepOf(planes[c]), sizeOf(src), &m), ippStsNoErr);
    EXPECT_DOUBLE_EQ(means[c], m);
    int n = 0;
    ASSERT_EQ(ippiCountInRange_8u_C1R(planes[c].data, stepOf(planes[c]), sizeOf(src), &n, lo[c], hi[c]), ippStsNoErr);
    EXPECT_EQ(counts[c], n);
    cv::Mat single(src.size(), CV_8U);
    ASSERT_EQ(ippiThreshold_GTVal_8u_C1R(planes[c].data, stepOf(planes[c]), single.data, stepOf(single), sizeOf(src),
                                         thr[c], val[c]),
              ippStsNoErr);
    EXPECT_EQ(cv::norm(single, thrPlanes[c], cv::NORM_INF), 0) << c;
    cv::Mat sub = planes[c].clone();
    ASSERT_EQ(ippiSubC_8u_C1IRSfs(subtract[c], sub.data, stepOf(sub), sizeOf(src), 0), ippStsNoErr);
    EXPECT_EQ(cv::norm(sub, lowPlanes[c], cv::NORM_INF), 0) << c;
  }
}

}  // namespace
