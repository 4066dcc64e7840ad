/*
 * Simulates a probing machine over one plane by writing into MachineValues what each command
 * leaves: a point in s[2..4], a vector in s[14..16], and text or numbers in s7 and s0D. State is
 * carried from one call to the next. Construction points gather between "CB INTERNAL" and "BP
 * INTERNAL", which needs at least three of them. The normal that BP computes is kept for "CV" to
 * turn. "WM" sets the position that "TC" touches from, and "QU" walks the taught list.
 */
#include "PlaneMachine.h"

#include <QRegularExpression>

// Skips the two-letter code and its space, then takes the first number found in each
// comma-separated part, so "X-2" gives -2. Parts that begin or end with '@' are dropped.
QList<double> CommandNumbers(const QString& command) {
    QList<double> numbers;
    static const QRegularExpression number(QStringLiteral("-?(\\d+\\.?\\d*|\\.\\d+)"));
    const QString arguments = command.mid(3);
    for (const QString& part : arguments.split(u',')) {
        const auto match = number.match(part);
        if (match.hasMatch() && !part.startsWith(u'@') && !part.endsWith(u'@'))
            numbers << match.captured(0).toDouble();
    }
    return numbers;
}

double PlaneMachine::Height(const Vector& p) const {
    return VecDot(VecSub(p, surfacePoint), surfaceNormal);
}

Vector PlaneMachine::touch(const Vector& p, const Vector& u) const {
    const double radius = ballDiameter / 2;
    // Moves p along u until its height equals the ball radius: p (0,0,5), u (0,0,-1) and radius 1
    // give t = (1-5)/(-1) = 4, so the centre is (0,0,1).
    const double t = (radius - Height(p)) / VecDot(u, surfaceNormal);
    return VecAdd(p, VecScale(u, t));
}

void PlaneMachine::Answer(const QString& command, MachineValues& v) {
    const QList<double> n = CommandNumbers(command);
    auto setPoint = [&](const Vector& p) {
        v.s[2] = p.X;
        v.s[3] = p.Y;
        v.s[4] = p.Z;
    };
    auto setVector = [&](const Vector& p) {
        v.s[14] = p.X;
        v.s[15] = p.Y;
        v.s[16] = p.Z;
    };
    if (command == QLatin1String("PR")) {
        v.s7 = ballDiameter;
    } else if (command == QLatin1String("CL")) {
        v.s7 = clearance;
    } else if (command == QLatin1String("IM")) {
        setPoint(clearPoint);
    } else if (command == QLatin1String("CB INTERNAL")) {
        construction.clear();
    } else if (command.startsWith(QLatin1String("BM INTERNAL,"))) {
        construction << Vector{n[0], n[1], n[2]};
    } else if (command.startsWith(QLatin1String("VT "))) {
        const Vector p{n[0], n[1], n[2]};
        // The move runs against the vector given in the fourth to sixth numbers.
        const Vector along{-n[3], -n[4], -n[5]};
        const Vector centre = touch(p, along);
        setPoint(centre);
        // A ",NV" touch also becomes a construction point for a later "BP INTERNAL".
        if (command.endsWith(QLatin1String(",NV")))
            construction << centre;
    } else if (command == QLatin1String("BP INTERNAL") && construction.size() >= 3) {
        double len = 0;
        VecCrossUnit(VecSub(construction[2], construction[0]),
                     VecSub(construction[1], construction[0]), normal, len);
        setPoint(construction[0]);
        setVector(normal);
    } else if (command.startsWith(QLatin1String("CV "))) {
        // The flip is stored, so later CV commands compare against the turned normal until the
        // next BP recomputes it.
        if (VecDot(normal, Vector{n[0], n[1], n[2]}) < 0)
            normal = VecScale(normal, -1);
        setVector(normal);
    } else if (command.startsWith(QLatin1String("WM "))) {
        position = {n[0], n[1], n[2]};
    } else if (command.startsWith(QLatin1String("TC "))) {
        setPoint(touch(position, Vector{n[0], n[1], n[2]}));
    } else if (command.startsWith(QLatin1String("QU ")) && nextTaught < taught.size()) {
        setPoint(taught[nextTaught++]);
    } else if (command == QLatin1String("CP")) {
        v.s0D = probeDirection;
    }
}
