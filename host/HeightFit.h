#pragma once

// A smooth surface near one point, as a height over a local plane: a cubic
//
//     w = a + b u + c v + (terms of u and v of order two and three)
//
// fitted to points around it by least squares. Points that do not spread
// far enough to tell a term from the lower ones (a single scan line has no
// spread across, three lines have no cubic across) leave that term out, the
// lower orders kept first, so the fit answers what the points can tell and
// nothing they cannot.

#include <vector>

struct HeightSample {
    double u = 0, v = 0, w = 0;
};

struct HeightFit {
    double slopeU = 0;        // b: dw/du at the origin
    double slopeV = 0;        // c: dw/dv at the origin
    bool slopeUKnown = false; // the points determine b
    bool slopeVKnown = false; // the points determine c
    int terms = 0;            // the terms fitted, of ten
};

// Fits the samples (coordinates about the size of their spread around the
// origin; scale them first) with the terms up to `order` (1 to 3). A term
// whose column lies within `tolerance` (root mean square, in those
// coordinates) of the lower ones is left out.
HeightFit FitHeight(const std::vector<HeightSample>& samples, int order = 3,
                    double tolerance = 0.02);
