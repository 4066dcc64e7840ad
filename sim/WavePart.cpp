#include "sim/WavePart.h"

#include "sim/PartFile.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

WavePart::WavePart(const Vec3& origin, const Vec3& normal, const Vec3& u, double amplitude,
                   double lu, double lv)
    : o(origin), N(unit(normal)), A(amplitude), Lu(lu), Lv(lv) {
    U = unit(u - N * dot(u, N));
    V = cross(N, U);
    ku = Lu > 0 ? 2 * M_PI / Lu : 0;
    kv = Lv > 0 ? 2 * M_PI / Lv : 0;
    const double g = std::fabs(A) * std::sqrt(ku * ku + kv * kv);
    slope = std::sqrt(1 + g * g);
}

WavePart::Height WavePart::height(double u, double v) const {
    const double su = ku > 0 ? std::sin(ku * u) : 1, cu = ku > 0 ? std::cos(ku * u) : 0;
    const double cv = kv > 0 ? std::cos(kv * v) : 1, sv = kv > 0 ? std::sin(kv * v) : 0;
    Height h;
    h.f = A * su * cv;
    h.fu = A * ku * cu * cv;
    h.fv = -A * kv * su * sv;
    h.fuu = -A * ku * ku * su * cv;
    h.fuv = -A * ku * kv * cu * sv;
    h.fvv = -A * kv * kv * su * cv;
    return h;
}

Vec3 WavePart::surfacePoint(double u, double v) const {
    return o + U * u + V * v + N * height(u, v).f;
}

Vec3 WavePart::surfaceNormal(double u, double v) const {
    const Height h = height(u, v);
    return unit(N - U * h.fu - V * h.fv);
}

void WavePart::closestParameters(double qu, double qv, double qn, double& u, double& v) const {
    // Minimises F = ((qu-u)^2 + (qv-v)^2 + (qn-f)^2) / 2. Inside the surface's
    // radius of curvature F is convex around the minimum and Newton converges
    // quadratically; elsewhere a step that does not lower F is halved.
    auto F = [&](double uu, double vv) {
        const double e = qn - height(uu, vv).f;
        return 0.5 * ((qu - uu) * (qu - uu) + (qv - vv) * (qv - vv) + e * e);
    };
    u = qu;
    v = qv;
    double value = F(u, v);
    for (int iter = 0; iter < 100; ++iter) {
        const Height h = height(u, v);
        const double e = qn - h.f;
        const double gu = -(qu - u) - e * h.fu;
        const double gv = -(qv - v) - e * h.fv;
        const double huu = 1 + h.fu * h.fu - e * h.fuu;
        const double huv = h.fu * h.fv - e * h.fuv;
        const double hvv = 1 + h.fv * h.fv - e * h.fvv;
        const double det = huu * hvv - huv * huv;
        double du, dv;
        if (huu > 0 && det > 0) {
            du = -(hvv * gu - huv * gv) / det;
            dv = -(huu * gv - huv * gu) / det;
        } else {
            du = -gu;
            dv = -gv;
        }
        const double scale = 1 + std::fabs(u) + std::fabs(v);
        if (std::fabs(du) + std::fabs(dv) < 1e-15 * scale)
            break;
        double step = 1;
        double next = F(u + du, v + dv);
        while (next > value && step > 1e-12) {
            step *= 0.5;
            next = F(u + step * du, v + step * dv);
        }
        if (next > value)
            break;
        u += step * du;
        v += step * dv;
        const bool settled = std::fabs(step * du) + std::fabs(step * dv) < 1e-14 * scale;
        value = next;
        if (settled)
            break;
    }
}

double WavePart::signedDistance(const Vec3& p, Vec3* foot, Vec3* normal) const {
    const Vec3 w = p - o;
    const double qu = dot(w, U), qv = dot(w, V), qn = dot(w, N);
    double u, v;
    closestParameters(qu, qv, qn, u, v);
    const Vec3 s = surfacePoint(u, v);
    const Vec3 n = surfaceNormal(u, v);
    if (foot)
        *foot = s;
    if (normal)
        *normal = n;
    const double d = norm(p - s);
    return dot(p - s, n) >= 0 ? d : -d;
}

std::optional<Contact> WavePart::contact(const Vec3& from, const Vec3& dir, double travel,
                                         double r) const {
    if (auto atStart = contactAtStart(from, r))
        return atStart;
    // Sphere tracing: the distance to the surface changes no faster than the
    // centre moves, so a step of (distance - r) never passes a contact. Far from
    // the surface the height over it divided by `slope` bounds the distance
    // from below; near it the exact distance is used.
    constexpr double kClose = 1e-10;
    double t = 0;
    double g = 0;
    bool close = false;
    for (int iter = 0; iter < 1000000; ++iter) {
        const Vec3 q = from + dir * t;
        const Vec3 w = q - o;
        const double h = dot(w, N) - height(dot(w, U), dot(w, V)).f;
        const double bound = h / slope - r;
        if (bound > std::max(r, 1e-3)) {
            g = bound;
        } else {
            g = signedDistance(q, nullptr, nullptr) - r;
            if (g <= kClose) {
                close = true;
                break;
            }
        }
        t += g;
        if (t > travel)
            return std::nullopt;
    }
    if (!close)
        return std::nullopt;

    // Newton on g(t) = distance - r, whose slope is dir . n, to full precision.
    for (int iter = 0; iter < 8; ++iter) {
        Vec3 foot, n;
        const Vec3 q = from + dir * t;
        g = signedDistance(q, &foot, &n) - r;
        const double rate = dot(dir, n);
        if (std::fabs(g) < 1e-15 * (1 + norm(q)) || rate > -1e-3)
            break;
        t = std::clamp(t - g / rate, 0.0, travel);
    }
    const Vec3 centre = from + dir * t;
    Vec3 foot, n;
    signedDistance(centre, &foot, &n);
    return Contact{t, centre, foot, n};
}

QJsonObject WavePart::toJson() const {
    return {{QStringLiteral("type"), type()},
            {QStringLiteral("origin"), JsonFromVec(o)},
            {QStringLiteral("normal"), JsonFromVec(N)},
            {QStringLiteral("u"), JsonFromVec(U)},
            {QStringLiteral("amplitude"), A},
            {QStringLiteral("wavelength"), QJsonArray{Lu, Lv}}};
}

std::unique_ptr<Part> WavePart::scaled(double f) const {
    return std::make_unique<WavePart>(o * f, N, U, A * f, Lu * f, Lv * f);
}

PartPattern WavePart::defaultPattern(double r, double mm) const {
    // The start and end sides lie where sin(2 pi u / Lu) is zero, so the later
    // scans, which start beside the first one's ends, start on the surface.
    const double hu = Lu > 0 ? std::max(1.0, std::floor(40 * mm / (Lu / 2))) * (Lu / 2) : 30 * mm;
    const double hv = Lv > 0 ? std::min(0.5 * Lv, 40 * mm) : 20 * mm;
    auto ball = [&](double u, double v) { return surfacePoint(u, v) + surfaceNormal(u, v) * r; };
    PartPattern pattern;
    pattern.start = ball(-hu, -hv);
    pattern.direction = ball(hu, -hv);
    pattern.end = ball(hu, hv);
    pattern.distance = 1 * mm;
    pattern.scans = 21;
    return pattern;
}

Vec3 WavePart::homePosition(double mm) const {
    return o + N * (std::fabs(A) + 50 * mm);
}
