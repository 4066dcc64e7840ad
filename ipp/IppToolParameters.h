#pragma once

// The parameter blocks of one tool as an I++ DME server keeps them: GoToPar
// (Speed, Accel) and PtMeasPar (Speed, Accel, Approach, Search, Retract), each
// value with its Act, Def, Max and Min. Only Act can be set, and only within
// Min and Max; a value beyond them is set to the nearer one. A property is
// named by its path after "Tool." or "FoundTool.": "PtMeasPar.Speed" (its
// Act), "PtMeasPar.Speed.Act", "GoToPar.Accel.Max". Speeds are mm/s,
// accelerations mm/s^2, distances mm.

#include <QByteArray>
#include <QList>
#include <optional>

class IppToolParameters {
public:
    enum Value { GoToSpeed, GoToAccel, PtMeasSpeed, PtMeasAccel, Approach, Search, Retract };
    struct Defaults {
        double speed = 100; // both speeds
        double approach = 2;
        double search = 5;
        double retract = 0;
    };
    // The ranges every tool of the machine shares.
    static constexpr double kMinSpeed = 0.1, kMaxSpeed = 1000;
    static constexpr double kMinAccel = 1, kMaxAccel = 10000, kDefAccel = 1000;
    static constexpr double kMaxDistance = 1000; // Approach, Search, and Retract either way

    // Every Act at its Def; a default outside its range is taken to the
    // nearer end.
    explicit IppToolParameters(const Defaults& defaults);

    double act(Value v) const { return values[v].act; }
    // Every Act back to its Def, as when the tool becomes the active one.
    void reset();

    // The value a path names; empty when it names none.
    std::optional<double> get(const QByteArray& path) const;
    enum class Set { Done, Clamped, ReadOnly, Unknown };
    // Whether set() would take the value, without setting it.
    Set check(const QByteArray& path, double value) const;
    // Sets the Act a path names (Clamped: to Min or Max).
    Set set(const QByteArray& path, double value);

private:
    struct Entry {
        double act, def, min, max;
    };
    struct Target {
        Value value;
        enum Field { Act, Def, Max, Min } field;
    };
    static std::optional<Target> find(const QByteArray& path);

    Entry values[Retract + 1];
};
