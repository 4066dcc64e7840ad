#include "hostapp/ServedPart.h"

#include "host/Machine.h"
#include "sim/Collision.h"

namespace {

class PartMachine : public IppServedMachine {
public:
    explicit PartMachine(std::shared_ptr<const Part> part) : part(std::move(part)) {}

    Vec3 homePosition() const override { return part->homePosition(1.0); }

    std::optional<QString> collision(const Vec3& from, const Vec3& to, double r) const override {
        if (const auto hit = PathCollision(*part, from, to, r, 1e-6))
            return CollisionText(*hit);
        return std::nullopt;
    }

    std::optional<Contact> contact(const Vec3& from, const Vec3& dir, double travel,
                                   double r) const override {
        return part->contact(from, dir, travel, r);
    }

    bool nearestSurface(const Vec3& p, Vec3& foot, Vec3& normal) const override {
        part->signedDistance(p, &foot, &normal);
        return true;
    }

private:
    std::shared_ptr<const Part> part;
};

} // namespace

std::shared_ptr<IppServedMachine> ServedPart(std::shared_ptr<const Part> partMm) {
    return std::make_shared<PartMachine>(std::move(partMm));
}
