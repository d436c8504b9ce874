// A generated ID-3 page whose document number the number locator finds,
// upright or turned into any of its four orientations.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace tavrin_test {

// An ID-3 page (125 x 88 mm) at 10000 px/m placed at (100, 120) on a
// 1450 x 1100 light image, with the number's pattern as a vertical bar 4 mm
// wide: dark, light, dark, light, dark in the proportions 1 : 1.4 : 1 : 1.4 : 3.
// The locator measures on an image scaled to 250 rows (4.4 pixels a row
// here) and eroded by 9 rows: the pattern it measures is 8 scaled rows
// longer than the drawn one, less its correction of 5, and its column and
// end lie 5 and 2 scaled rows beside the drawn bar's centre and end. The bar
// is drawn so that those measures give the page: 377 px long (39 mm less 3
// scaled rows), centred 119 mm + 22 px right of the page's left edge, ending
// 29 mm + 9 px above its lower edge.
inline cv::Mat renderNumberPage() {
  cv::Mat image(1100, 1450, CV_8UC3, cv::Scalar(235, 235, 235));
  cv::rectangle(image, cv::Rect(100, 120, 1250, 880), cv::Scalar(215, 220, 225), cv::FILLED);
  const int x = 100 + 1190 + 22 - 20;
  const int segments[] = {48, 68, 48, 68, 145};
  int y = 1000 - 290 - 9 - 377;
  for (int k = 0; k < 5; ++k) {
    if (k % 2 == 0) cv::rectangle(image, cv::Rect(x, y, 40, segments[k]), cv::Scalar(40, 40, 40), cv::FILLED);
    y += segments[k];
  }
  return image;
}

// The image that orientation i (the number locator's turns) turns into the
// upright page `up`.
inline cv::Mat turnedForOrientation(const cv::Mat& up, int i) {
  cv::Mat out;
  switch (i) {
    case 1:
      cv::flip(up.t(), out, 1);
      return out;
    case 2:
      cv::flip(up, out, -1);
      return out;
    case 3:
      cv::flip(up.t(), out, 0);
      return out;
    default:
      return up.clone();
  }
}

// The image that orientation i turns into the upright number page.
inline cv::Mat renderNumberPageTurned(int i) { return turnedForOrientation(renderNumberPage(), i); }

}  // namespace tavrin_test
