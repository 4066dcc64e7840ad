/*
 * Keeps, for one tool, an Act, Def, Min and Max for each of the seven Value entries, and reaches
 * them through dotted property paths. find() turns a path into an entry and a field. get() reads
 * any field. check() and set() judge and write only Act, clamping it into Min..Max.
 */
#include "ipp/IppToolParameters.h"

#include <algorithm>

namespace {

struct Named {
    const char* path;
    IppToolParameters::Value value;
};
// These are every value a path can name; find() tries each base here with each field suffix, so a
// name missing from this list can be neither read nor set.
const Named kValues[] = {
    {"GoToPar.Speed", IppToolParameters::GoToSpeed},
    {"GoToPar.Accel", IppToolParameters::GoToAccel},
    {"PtMeasPar.Speed", IppToolParameters::PtMeasSpeed},
    {"PtMeasPar.Accel", IppToolParameters::PtMeasAccel},
    {"PtMeasPar.Approach", IppToolParameters::Approach},
    {"PtMeasPar.Search", IppToolParameters::Search},
    {"PtMeasPar.Retract", IppToolParameters::Retract},
};

} // namespace

IppToolParameters::IppToolParameters(const Defaults& d) {
    // The default is clamped first so that Act and Def start equal and inside Min..Max: a speed of
    // 0 becomes 0.1, and one of 5000 becomes 1000.
    auto entry = [](double def, double min, double max) {
        def = std::clamp(def, min, max);
        return Entry{def, def, min, max};
    };
    values[GoToSpeed] = entry(d.speed, kMinSpeed, kMaxSpeed);
    values[PtMeasSpeed] = entry(d.speed, kMinSpeed, kMaxSpeed);
    // The accelerations take no value from Defaults; both start at kDefAccel.
    values[GoToAccel] = entry(kDefAccel, kMinAccel, kMaxAccel);
    values[PtMeasAccel] = entry(kDefAccel, kMinAccel, kMaxAccel);
    values[Approach] = entry(d.approach, 0, kMaxDistance);
    values[Search] = entry(d.search, 0, kMaxDistance);
    // Below zero the probe goes back to where its approach started.
    values[Retract] = entry(d.retract, -kMaxDistance, kMaxDistance);
}

void IppToolParameters::reset() {
    for (Entry& e : values)
        e.act = e.def;
}

std::optional<IppToolParameters::Target> IppToolParameters::find(const QByteArray& path) {
    // The empty suffix makes a bare path name Act, so "GoToPar.Speed" and "GoToPar.Speed.Act" both
    // give {GoToSpeed, Act}.
    static const std::pair<const char*, Target::Field> kFields[] = {
        {"", Target::Act},     {".Act", Target::Act}, {".Def", Target::Def},
        {".Max", Target::Max}, {".Min", Target::Min},
    };
    // Whole paths are compared exactly and with case: "PtMeasPar.Speed.Max" gives {PtMeasSpeed,
    // Max}, while a path still carrying "Tool." matches nothing.
    for (const Named& n : kValues)
        for (const auto& [suffix, field] : kFields)
            if (path == QByteArray(n.path) + suffix)
                return Target{n.value, field};
    return std::nullopt;
}

std::optional<double> IppToolParameters::get(const QByteArray& path) const {
    const std::optional<Target> t = find(path);
    if (!t)
        return std::nullopt;
    const Entry& e = values[t->value];
    switch (t->field) {
    case Target::Act:
        return e.act;
    case Target::Def:
        return e.def;
    case Target::Max:
        return e.max;
    case Target::Min:
        // Min leaves the switch and is answered by the return after it.
        break;
    }
    return e.min;
}

IppToolParameters::Set IppToolParameters::check(const QByteArray& path, double value) const {
    const std::optional<Target> t = find(path);
    if (!t)
        return Set::Unknown;
    // Unknown is judged before ReadOnly; Def, Max and Min of a known value are ReadOnly whatever
    // the number.
    if (t->field != Target::Act)
        return Set::ReadOnly;
    const Entry& e = values[t->value];
    // The bounds are inclusive: with Search in 0..1000, 1000 is Done and 1000.5 is Clamped.
    return value < e.min || value > e.max ? Set::Clamped : Set::Done;
}

IppToolParameters::Set IppToolParameters::set(const QByteArray& path, double value) {
    const Set result = check(path, value);
    // find() cannot fail here, since check() gives Done or Clamped only for a path it found;
    // ReadOnly and Unknown leave every value untouched. Example: GoToPar.Speed 2000 returns
    // Clamped and sets Act to 1000.
    if (result == Set::Done || result == Set::Clamped) {
        Entry& e = values[find(path)->value];
        e.act = std::clamp(value, e.min, e.max);
    }
    return result;
}
