#!/usr/bin/env python3
"""Expected command streams and monitor events of two short contour scans over
curved parts, worked out step by step from the scan's rules with nothing of
the agent's code: the pattern dialog's Start (working plane, then the scan),
the pattern plane normal, the normal measured around each scan start, the
three starting touches, and then predict, approach, touch and report until
the end plane is passed; scans alternate, each next one shifted across.

The machine answering the commands is the one of CurvedScanTest.cpp:
  "PR" -> s7 = ball diameter 2; "CL" -> s7 = clearance 5; "IM" -> the probe
  parked at (0, 0, 50); "BM" adds its point to the construction; "VT" moves
  the ball from the clearance along the negated normal sent until it meets
  the part and answers the ball centre (a ",NV" touch joins the
  construction); "BP INTERNAL" answers the first construction point and
  unit((c2 - c0) x (c1 - c0)); "CV" turns that normal towards the vector
  sent; "WM" parks the ball, "TC" moves it from there along the vector sent
  until it meets the part. Every number a command carries is read back from
  its text, as the machine would.

Run: python3 tests/agent/curved_scan.py > tests/agent/CurvedScanExpected.h
"""

import math
import sys
from decimal import Decimal, ROUND_HALF_UP

BALL_DIAMETER = 2.0
CLEARANCE = 5.0
PARKED = (0.0, 0.0, 50.0)

# Numbers printed closer than this to a rounding boundary, or end-plane tests
# closer than this to zero, would make the expectation fragile.
MARGIN = 1e-9
warnings = []


# ---- vectors ----
def add(a, b): return (a[0] + b[0], a[1] + b[1], a[2] + b[2])
def sub(a, b): return (a[0] - b[0], a[1] - b[1], a[2] - b[2])
def scale(a, s): return (a[0] * s, a[1] * s, a[2] * s)
def dot(a, b): return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]
def length(a): return math.sqrt(dot(a, a))


def unit(a):
    n = length(a)
    return (a[0] / n, a[1] / n, a[2] / n) if n > 0 else a


def cross_unit(a, b):
    return unit((a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]))


def project(p0, n, p):
    d = dot(n, sub(p, p0))
    return sub(p, scale(n, d))


# ---- numbers in commands: "#.0#####;;0", always with "." ----
def number(x):
    if x == 0:
        return "0"
    fifteen = Decimal(format(x, ".15g"))
    rounded = fifteen.quantize(Decimal("0.000001"), rounding=ROUND_HALF_UP)
    millionths = fifteen * 1000000
    if abs(millionths - millionths.to_integral_value(rounding="ROUND_FLOOR") - Decimal("0.5")) < Decimal("0.000001"):
        warnings.append("%r lies on a rounding boundary" % x)
    text = format(abs(rounded), "f")
    whole, frac = text.split(".")
    frac = frac.rstrip("0") or "0"
    whole = "" if whole == "0" else whole
    return ("-" if x < 0 else "") + whole + "." + frac


def numbers_of(text):
    """The numbers of a command's text, as the machine reads them."""
    out = []
    for part in text[3:].split(","):
        digits = part.lstrip("XYZI ")
        try:
            out.append(float(digits))
        except ValueError:
            pass
    return out


# ---- the parts: where a ball moving from s along unit u first meets them ----
class Cylinder:
    """A cylinder of the given radius around an axis along Y through (cx, *, cz)."""

    def __init__(self, cx, cz, radius):
        self.cx, self.cz, self.reach = cx, cz, radius + BALL_DIAMETER / 2

    def contact(self, s, u):
        sx, sz = s[0] - self.cx, s[2] - self.cz
        a = u[0] * u[0] + u[2] * u[2]
        b = 2 * (sx * u[0] + sz * u[2])
        c = sx * sx + sz * sz - self.reach * self.reach
        if c <= 0:
            return s
        d = b * b - 4 * a * c
        assert d >= 0 and b < 0, "the ball misses the cylinder"
        return add(s, scale(u, 2 * c / (-b + math.sqrt(d))))


class Trough:
    """A trough whose ball centres lie on z = k x^2 + m y (the part lies below)."""

    def __init__(self, k, m):
        self.k, self.m = k, m

    def contact(self, s, u):
        k, m = self.k, self.m
        a = k * u[0] * u[0]
        b = 2 * k * s[0] * u[0] + m * u[1] - u[2]
        c = k * s[0] * s[0] + m * s[1] - s[2]
        if c >= 0:
            return s
        d = b * b - 4 * a * c
        assert -b - math.sqrt(d) < 0, "the ball misses the trough"
        return add(s, scale(u, 2 * c / (-b - math.sqrt(d))))


class Machine:
    def __init__(self, part):
        self.part = part
        self.s = {k: 0.0 for k in range(17)}
        self.s7 = 0.0
        self.position = (0.0, 0.0, 0.0)
        self.normal = (0.0, 0.0, 0.0)
        self.construction = []

    def point(self, p):
        self.s[2], self.s[3], self.s[4] = p

    def vector(self, v):
        self.s[14], self.s[15], self.s[16] = v

    def answer(self, command):
        n = numbers_of(command)
        if command == "PR":
            self.s7 = BALL_DIAMETER
        elif command == "CL":
            self.s7 = CLEARANCE
        elif command == "IM":
            self.point(PARKED)
        elif command == "CB INTERNAL":
            self.construction = []
        elif command.startswith("BM INTERNAL,"):
            self.construction.append(tuple(float(x) for x in command.split(",")[1:4]))
        elif command.startswith("VT "):
            u = unit((-n[3], -n[4], -n[5]))
            centre = self.part.contact(sub(tuple(n[0:3]), scale(u, CLEARANCE)), u)
            self.point(centre)
            if command.endswith(",NV"):
                self.construction.append(centre)
        elif command == "BP INTERNAL":
            c = self.construction
            self.normal = cross_unit(sub(c[2], c[0]), sub(c[1], c[0]))
            self.point(c[0])
            self.vector(self.normal)
        elif command.startswith("CV "):
            if dot(self.normal, tuple(n[0:3])) < 0:
                self.normal = scale(self.normal, -1)
            self.vector(self.normal)
        elif command.startswith("WM "):
            self.position = tuple(n[0:3])
        elif command.startswith("TC "):
            self.point(self.part.contact(self.position, unit(tuple(n[0:3]))))


# ---- the agent's side ----
class Run:
    def __init__(self, part, start, direction, end, distance, scans, compensate):
        self.machine = Machine(part)
        self.commands = []
        self.events = []
        self.start, self.direction, self.end = start, direction, end
        self.distance, self.num_scans, self.compensate = distance, scans, compensate

    def send(self, command):
        self.commands.append(command)
        self.machine.answer(command)

    def s_point(self):
        return (self.machine.s[2], self.machine.s[3], self.machine.s[4])

    def s_vector(self):
        return (self.machine.s[14], self.machine.s[15], self.machine.s[16])

    def xyz(self, v):
        return "%s,%s,%s" % (number(v[0]), number(v[1]), number(v[2]))

    def plane_construction(self):
        self.send("CB INTERNAL")
        for p in (self.start, self.direction, self.end):
            self.send("BM INTERNAL," + self.xyz(p))
        self.send("BP INTERNAL")

    def working_plane(self):
        self.plane_construction()
        nx, ny, nz = (abs(c) for c in self.s_vector())
        if nz > nx and nz > ny:
            return "XY"
        return "YZ" if nx > ny and nx > nz else "ZX"

    def neighbour_normal(self, p, probe):
        across1 = add(p, scale(self.vDb, 1.0))
        ahead = add(p, scale(self.vPointDirection, 1.0 * self.direction_sign))
        across2 = sub(p, scale(self.vDb, 1.0))
        self.send("CB INTERNAL")
        for q in (across1, ahead, across2):
            self.send("VT %s,%s,NV" % (self.xyz(q), self.xyz(probe)))
        self.send("BP INTERNAL")
        self.send("CV " + self.xyz(self.vLastVector))
        return self.s_vector()

    def measured(self):
        return project(self.plane_point, self.vScanNormal, self.s_point())

    def chord_normal(self, a, b):
        return cross_unit(scale(unit(sub(b, a)), self.direction_sign), self.vScanNormal)

    def report(self, prev, cur, nxt):
        if self.compensate:
            c1 = cross_unit(sub(cur, prev), scale(self.vScanNormal, self.direction_sign))
            c2 = cross_unit(sub(nxt, cur), scale(self.vScanNormal, self.direction_sign))
            n = unit(add(c1, scale(sub(c2, c1), 0.5)))
            self.events.append(sub(cur, scale(n, BALL_DIAMETER / 2)) + n)
        else:
            self.events.append(cur + (0.0, 0.0, 0.0))

    def execute(self):
        plane = self.working_plane()
        assert plane == "XY"
        self.send("PR")
        self.send("CL")
        clearance = self.machine.s7
        self.send("B0")
        vD = sub(self.direction, self.start)
        vDu = scale(vD, 1 / length(vD))
        da = dot(vDu, sub(self.end, self.start))
        vB = sub(self.end, add(self.start, scale(vDu, da)))
        self.vDb = scale(vB, 1 / length(vB))
        self.send("PM @71021@")
        self.send("OW @71022@")
        vP1 = self.start
        from_end = True
        first = True
        self.send("AM X%s,Y%s" % (number(vP1[0]), number(vP1[1])))
        self.send("IM")
        clear_point = self.s_point()
        # The pattern plane normal, turned towards the parked probe.
        self.plane_construction()
        normal, plane_point = self.s_vector(), self.s_point()
        if dot(sub(clear_point, plane_point), normal) < 0:
            normal = scale(normal, -1)
        self.vLastVector = normal
        self.vScanNormal = cross_unit(self.vLastVector, vDu)
        db = length(sub(self.end, project(self.start, self.vScanNormal, self.end)))
        scans = int(math.floor(self.num_scans))
        spacing = abs(db / (self.num_scans - 1))
        self.direction_sign = 1.0
        self.vPointDirection = vDu
        for scan in range(1, scans + 1):
            normal_p1 = self.neighbour_normal(vP1, self.vLastVector)
            self.vLastVector = normal_p1
            self.plane_point = vP1
            p0 = sub(vP1, scale(self.vPointDirection, self.distance))
            p2 = add(vP1, scale(self.vPointDirection, self.distance))
            act = []
            for p in (p0, vP1, p2):
                self.send("VT %s,%s,NO" % (self.xyz(p), self.xyz(normal_p1)))
                act.append(self.measured())
            act0, act1, act2 = act
            normal_prev = self.chord_normal(act0, act1)
            normal_last = self.chord_normal(act1, act2)
            if first:
                start_side = vP1
            while True:
                normal_next = unit(add(normal_last, sub(normal_last, normal_prev)))
                self.vPointDirection = cross_unit(self.vScanNormal, normal_next)
                p3 = add(act2, scale(self.vPointDirection, self.direction_sign * self.distance))
                if self.direction_sign > 0:
                    test = dot(self.vPointDirection, sub(p3, self.end))
                    past_end = test > 0
                else:
                    test = dot(self.vPointDirection, sub(p3, self.start))
                    past_end = test < 0
                if abs(test) < MARGIN:
                    warnings.append("end-plane test %r is too close to zero" % test)
                a = scale(normal_next, clearance)
                approach = add(p3, a)
                self.send("WM X%s,Y%s,Z%s" % tuple(number(c) for c in approach))
                back = scale(a, -1)
                self.send("TC XI%s,YI%s,ZI%s" % tuple(number(c) for c in back))
                act3 = self.measured()
                normal_new = self.chord_normal(act2, act3)
                self.report(act1, act2, act3)
                act1, normal_prev, act2, normal_last = act2, normal_last, act3, normal_new
                if past_end:
                    break
            if first:
                end_side = p3
                first = False
                vB = sub(self.end, end_side)
                self.vDb = scale(vB, 1 / length(vB))
                sign = 1 if dot(self.vScanNormal, self.vDb) > 0 else -1
                self.scan_inc = scale(self.vScanNormal, sign * spacing)
            start_side = add(start_side, self.scan_inc)
            end_side = add(end_side, self.scan_inc)
            vP1 = end_side if from_end else start_side
            from_end = not from_end
            self.direction_sign = -self.direction_sign
            self.vPointDirection = scale(self.vPointDirection, self.direction_sign)
            self.vLastVector = normal_new
        self.send("B1")
        return self


CASES = [
    # A cylinder of radius 20 across its axis; the ending point lies on the
    # other side of the first scan (-Y), so the scans step the other way.
    ("kCylinder", Run(Cylinder(0.0, 0.0, 20.0), (-6.0, 0.0, 20.0), (6.0, 0.0, 20.0),
                      (6.0, -4.0, 20.0), 3.0, 2, True)),
    # A trough z = x^2 / 40 + y / 10 along a chord of it, three scans.
    ("kTrough", Run(Trough(1 / 40, 0.1), (2.0, 0.0, 0.1), (14.0, 0.0, 4.9),
                    (14.0, 4.0, 5.3), 2.5, 3, False)),
]


def cpp_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    out = sys.stdout
    out.write("// Generated by curved_scan.py beside this file; do not edit by hand.\n")
    out.write("// \"@71021@\" and \"@71022@\" stand for the operator texts of those numbers.\n")
    out.write("#pragma once\n\nnamespace CurvedScanExpected {\n")
    out.write("struct Point {\n    double x, y, z, i, j, k;\n};\n")
    for name, run in CASES:
        run.execute()
        out.write("\ninline const char* const %sCommands[] = {\n" % name)
        for c in run.commands:
            out.write("    %s,\n" % cpp_string(c))
        out.write("};\n")
        out.write("inline const Point %sPoints[] = {\n" % name)
        for e in run.events:
            out.write("    {%s},\n" % ", ".join(repr(v) for v in e))
        out.write("};\n")
    out.write("} // namespace CurvedScanExpected\n")
    for w in warnings:
        print("warning: " + w, file=sys.stderr)
    return 1 if warnings else 0


if __name__ == "__main__":
    sys.exit(main())
