/*
 * Serves a simulated part, in millimetres, as an I++ DME machine. PartMachine answers homing,
 * travel limits, collisions, contacts and nearest surface points from the part, and ServedPart
 * hands it out behind the IppServedMachine interface.
 */
#include "hostapp/ServedPart.h"

#include "host/Machine.h"
#include "sim/Collision.h"

namespace {

// How far the simulated machine's axes reach beyond the part's patch and its
// home position, every way: a table of about a metre.
constexpr double kTravelMarginMm = 500;

class PartMachine : public IppServedMachine {
public:
    // The limits start as the home point and grow to hold the patch's start, direction and end
    // points, plus the fourth corner start + (end - direction) that completes their parallelogram.
    // They then widen by 500 mm each way: home z 300 and patch z 0 to 20 give z limits -500 to
    // 800.
    explicit PartMachine(std::shared_ptr<const Part> part) : part(std::move(part)) {
        const Vec3 home = homePosition();
        const PartPattern patch = this->part->defaultPattern(1.0, 1.0);
        limits = {home, home};
        for (const Vec3& p :
             {patch.start, patch.direction, patch.end, patch.start + (patch.end - patch.direction)})
            for (int axis = 0; axis < 3; ++axis) {
                limits.min[axis] = std::min(limits.min[axis], p[axis]);
                limits.max[axis] = std::max(limits.max[axis], p[axis]);
            }
        for (int axis = 0; axis < 3; ++axis) {
            limits.min[axis] -= kTravelMarginMm;
            limits.max[axis] += kTravelMarginMm;
        }
    }

    Vec3 homePosition() const override { return part->homePosition(1.0); }

    TravelLimits travelLimits() const override { return limits; }

    std::optional<QString> collision(const Vec3& from, const Vec3& to, double r) const override {
        // A hit becomes the collision's text; no hit means the move is free.
        if (const auto hit = PathCollision(*part, from, to, r, 1e-6))
            return CollisionText(*hit);
        return std::nullopt;
    }

    std::optional<Contact> contact(const Vec3& from, const Vec3& dir, double travel,
                                   double r) const override {
        return part->contact(from, dir, travel, r);
    }

    // Always answers true; foot and normal come from signedDistance, whose distance value is
    // discarded.
    bool nearestSurface(const Vec3& p, Vec3& foot, Vec3& normal) const override {
        part->signedDistance(p, &foot, &normal);
        return true;
    }

private:
    std::shared_ptr<const Part> part;
    TravelLimits limits;
};

} // namespace

std::shared_ptr<IppServedMachine> ServedPart(std::shared_ptr<const Part> partMm) {
    return std::make_shared<PartMachine>(std::move(partMm));
}
