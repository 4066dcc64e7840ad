#!/usr/bin/python3
"""A small host of AgentMorvane in Python (python3-dbus, python3-gi).

It exports a context object and machine-data objects that answer from a flat
plane of its own (z = 0), creates "AgentMorvane.Measure" on the session bus,
hands over a small pattern, runs NewMeasureRectangle and prints the points the
agent reports as monitor events. Exit status 0 when the scan ran to its end.
"""
import math
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

CONTEXT_IFACE = "AgentMorvane.HostContext"
DATA_IFACE = "ZarnCoreData.ZarnCoreData"
DATA_FACTORY_IFACE = "ZarnCoreData.Factory"
MEASURE_IFACE = "AgentMorvane._Measure"
EMPTY = dbus.Array([], signature="v", variant_level=1)  # an empty variant on the wire

BALL_RADIUS, CLEARANCE, OVERTRAVEL = 1.0, 5.0, 5.0


class Plane:
    """The machine over the plane z = 0: executes commands, keeps the values."""

    def __init__(self):
        self.pos = [0.0, 0.0, 50.0]
        self.s = [0.0] * 17
        self.s7, self.s8, self.s0D = 0.0, 1.0, ""
        self.construction = None

    def touch(self, start, d):
        """The ball centre where a move from start along unit d meets the plane."""
        if d[2] < -1e-9:
            t = (start[2] - BALL_RADIUS) / -d[2]
            return [start[i] + d[i] * t for i in range(3)]
        return list(start)

    def execute(self, command):
        word, rest = command[:2], command[2:].strip()
        if word == "PR":
            self.s7 = 2 * BALL_RADIUS
        elif word == "CL":
            self.s7 = CLEARANCE
        elif word in ("AM", "WM"):
            for item in rest.split(","):
                self.pos["XYZ".index(item[0])] = float(item[1:])
        elif word == "IM":
            self.s[2:5] = self.pos
        elif word == "CB":
            self.construction = []
        elif word == "BM":
            self.construction.append([float(v) for v in rest.split(",")[1:4]])
        elif word == "BP":
            a, b, c = self.construction[:3]
            self.construction = None
            u = [b[i] - a[i] for i in range(3)]
            v = [c[i] - a[i] for i in range(3)]
            n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]
            length = math.sqrt(sum(x * x for x in n)) or 1.0
            self.s[2:5] = [(a[i] + b[i] + c[i]) / 3 for i in range(3)]
            self.s[14:17] = [x / length for x in n]
        elif word == "CV":
            want = [float(v) for v in rest.split(",")]
            if sum(self.s[14 + i] * want[i] for i in range(3)) < 0:
                self.s[14:17] = [-x for x in self.s[14:17]]
        elif word == "VT":
            parts = rest.split(",")
            p = [float(v) for v in parts[0:3]]
            n = [float(v) for v in parts[3:6]]
            length = math.sqrt(sum(x * x for x in n))
            n = [x / length for x in n]
            start = [p[i] + n[i] * CLEARANCE for i in range(3)]
            centre = self.touch(start, [-x for x in n])
            self.pos = centre
            point = [centre[0], centre[1], centre[2] - BALL_RADIUS]
            self.s[2:5] = point if parts[6] == "CO" else centre
            if parts[6] == "NV" and self.construction is not None:
                self.construction.append(centre)
        elif word == "TC":
            d = [float(item[2:]) for item in rest.split(",")]
            length = math.sqrt(sum(x * x for x in d))
            self.pos = self.touch(self.pos, [x / length for x in d])
            self.s[2:5] = self.pos


class Context(dbus.service.Object):
    def __init__(self, bus, host):
        super().__init__(bus, "/Context")
        self.host = host

    @dbus.service.method(CONTEXT_IFACE, out_signature="v")
    def Language(self):
        return dbus.Int32(1033)

    @dbus.service.method(CONTEXT_IFACE, in_signature="sbb", out_signature="vb")
    def CommandPost(self, command, post, flag):
        return dbus.Int32(self.host.post(str(command))), flag

    @dbus.service.method(CONTEXT_IFACE, in_signature="i", out_signature="i")
    def CommandAbort(self, ident):
        return ident

    @dbus.service.method(CONTEXT_IFACE, in_signature="b", out_signature="b")
    def AgentComplete(self, cancelled):
        self.host.completed = bool(cancelled)
        return cancelled

    @dbus.service.method(CONTEXT_IFACE, in_signature="nav", out_signature="av")
    def MonitorEventPost(self, code, data):
        if code == 16 and len(data) == 8 and data[0] == 2:
            print("point %8.4f %8.4f %8.4f" % (data[1], data[2], data[3]))
            self.host.points += 1
        return data

    @dbus.service.method(CONTEXT_IFACE, in_signature="sns", out_signature="s")
    def MonitorMessagePost(self, key, kind, text):
        return key

    @dbus.service.method(CONTEXT_IFACE, out_signature="v")
    def CommonDataProcess(self):
        return dbus.Int32(1)

    @dbus.service.method(CONTEXT_IFACE, out_signature="v")
    def CommonDataHandle(self):
        return dbus.Int32(2)

    @dbus.service.method(CONTEXT_IFACE, out_signature="s")
    def MachineKey(self):
        return "Machines\\Python"

    @dbus.service.method(CONTEXT_IFACE, out_signature="s")
    def UserKey(self):
        return "Users\\Python"


class MachineData(dbus.service.Object):
    def __init__(self, bus, path, plane):
        super().__init__(bus, path)
        self.plane = plane

    @dbus.service.method(DATA_IFACE, in_signature="vv", out_signature="v")
    def Initialize(self, process, handle):
        return dbus.Boolean(process == 1 and handle == 2)

    @dbus.service.method(DATA_IFACE, out_signature="v")
    def Inches(self):
        return dbus.Boolean(False)

    @dbus.service.method(DATA_IFACE, in_signature="n", out_signature="v")
    def S6A(self, which):
        return dbus.Int32(4)

    @dbus.service.method(DATA_IFACE, in_signature="nn", out_signature="v")
    def s(self, k, zero):
        return dbus.Double(self.plane.s[k] if 0 <= k < 17 else 0.0)

    @dbus.service.method(DATA_IFACE, out_signature="v")
    def s7(self):
        return dbus.Double(self.plane.s7)

    @dbus.service.method(DATA_IFACE, out_signature="v")
    def s8(self):
        return dbus.Double(self.plane.s8)

    @dbus.service.method(DATA_IFACE, out_signature="v")
    def s0D(self):
        return dbus.String(self.plane.s0D)


class MachineDataFactory(dbus.service.Object):
    def __init__(self, bus, plane):
        super().__init__(bus, "/ZarnCoreData")
        self.bus, self.plane, self.objects = bus, plane, []

    @dbus.service.method(DATA_FACTORY_IFACE, out_signature="o")
    def Create(self):
        path = "/ZarnCoreData/%d" % (len(self.objects) + 1)
        self.objects.append(MachineData(self.bus, path, self.plane))
        return path


class Host:
    def __init__(self, bus):
        self.bus = bus
        self.plane = Plane()
        self.next_id = 1
        self.points = 0
        self.completed = None
        self.agent = None

    def post(self, command):
        ident = self.next_id
        self.next_id += 1
        self.plane.execute(command)

        def complete():
            self.agent.CommandComplete(ident, dbus_interface=MEASURE_IFACE, ignore_reply=True)
            return False

        GLib.idle_add(complete)
        return ident

    def call(self, member, *args):
        """Calls the agent and serves its calls while waiting for the reply."""
        box = {}
        getattr(self.agent, member)(
            *args, dbus_interface=MEASURE_IFACE, timeout=3600,
            reply_handler=lambda *r: box.setdefault("reply", r),
            error_handler=lambda e: box.setdefault("error", e))
        context = GLib.MainContext.default()
        while not box:
            context.iteration(True)
        if "error" in box:
            raise box["error"]
        return box["reply"][0] if len(box["reply"]) == 1 else box["reply"]

    def wait(self, done):
        context = GLib.MainContext.default()
        while not done():
            context.iteration(True)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    host = Host(bus)
    Context(bus, host)
    MachineDataFactory(bus, host.plane)
    name = dbus.service.BusName("ZarnCoreData.ZarnCoreData", bus)

    factory = bus.get_object("AgentMorvane.Measure", "/AgentMorvane/Measure")
    service, path = factory.Create(dbus_interface="AgentMorvane.Factory")
    host.agent = bus.get_object(service, path, introspect=False)
    shown = []
    bus.add_signal_receiver(lambda: shown.append(True), signal_name="DialogShown",
                            dbus_interface="AgentMorvane.Events", bus_name=service, path=path)

    if not host.call("Initialize", dbus.ObjectPath("/Context"), ""):
        print("the agent refused to start", file=sys.stderr)
        return 1
    host.wait(lambda: shown)  # MainThread runs: the task may be driven
    host.call("SetActivePlane", "XY")
    host.call("SetStartVector", 0.0, 0.0, 0.0)
    host.call("SetDirectionVector", 10.0, 0.0, 0.0)
    host.call("SetEndVector", 10.0, 4.0, 0.0)
    host.call("ValidateVectors")
    host.call("SetPointDistance", 2.0)
    host.call("SetNumScans", 3.0)
    host.call("SetProbeCompensation", "CO")
    host.call("NewMeasureRectangle", EMPTY)
    host.call("SetComplete", True)
    host.wait(lambda: host.completed is not None)
    host.call("Terminate")
    del name
    print("%d points, AgentComplete(%s)" % (host.points, host.completed))
    return 0 if host.points > 0 and host.completed is False else 1


if __name__ == "__main__":
    sys.exit(main())
