#include "host/HeightFit.h"

#include <cmath>

namespace {

// 1, u, v, u^2, uv, v^2, u^3, u^2 v, u v^2, v^3: the lower orders first.
constexpr int kTerms = 10;

double term(int t, const HeightSample& s) {
    switch (t) {
    case 0:
        return 1.0;
    case 1:
        return s.u;
    case 2:
        return s.v;
    case 3:
        return s.u * s.u;
    case 4:
        return s.u * s.v;
    case 5:
        return s.v * s.v;
    case 6:
        return s.u * s.u * s.u;
    case 7:
        return s.u * s.u * s.v;
    case 8:
        return s.u * s.v * s.v;
    default:
        return s.v * s.v * s.v;
    }
}

} // namespace

HeightFit FitHeight(const std::vector<HeightSample>& samples, int order, double tolerance) {
    const size_t n = samples.size();
    HeightFit fit;
    if (n == 0)
        return fit;

    // Modified Gram-Schmidt, twice over each column for accuracy, then
    // R x = Q^T w over the columns kept. A column whose remainder is small
    // against the points' spread adds nothing the points can tell.
    std::vector<double> store((kTerms + 1) * n);
    double* q[kTerms];              // the kept columns, orthonormal
    double* a = &store[kTerms * n]; // the column at hand
    int kept[kTerms] = {};          // the term of each kept column
    double r[kTerms][kTerms] = {};  // R, by kept column
    size_t m = 0;                   // columns kept
    const double floor = tolerance * std::sqrt(double(n));
    const int terms = order >= 3 ? kTerms : order == 2 ? 6 : 3;
    for (int t = 0; t < terms && m < n; ++t) {
        for (size_t i = 0; i < n; ++i)
            a[i] = term(t, samples[i]);
        double projection[kTerms] = {};
        for (int pass = 0; pass < 2; ++pass)
            for (size_t j = 0; j < m; ++j) {
                double p = 0;
                for (size_t i = 0; i < n; ++i)
                    p += q[j][i] * a[i];
                projection[j] += p;
                for (size_t i = 0; i < n; ++i)
                    a[i] -= p * q[j][i];
            }
        double length = 0;
        for (size_t i = 0; i < n; ++i)
            length += a[i] * a[i];
        length = std::sqrt(length);
        // The constant is always kept: a single point still has a height.
        if (t > 0 && !(length > floor))
            continue;
        if (!(length > 0))
            break;
        for (size_t j = 0; j < m; ++j)
            r[j][m] = projection[j];
        r[m][m] = length;
        q[m] = &store[m * n];
        for (size_t i = 0; i < n; ++i)
            q[m][i] = a[i] / length;
        kept[m++] = t;
    }

    double x[kTerms] = {};
    for (size_t j = m; j-- > 0;) {
        double s = 0;
        for (size_t i = 0; i < n; ++i)
            s += q[j][i] * samples[i].w;
        for (size_t l = j + 1; l < m; ++l)
            s -= r[j][l] * x[l];
        x[j] = s / r[j][j];
    }
    fit.terms = int(m);
    for (size_t j = 0; j < m; ++j) {
        if (kept[j] == 1) {
            fit.slopeU = x[j];
            fit.slopeUKnown = true;
        } else if (kept[j] == 2) {
            fit.slopeV = x[j];
            fit.slopeVKnown = true;
        }
    }
    return fit;
}
