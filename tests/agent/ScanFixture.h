#pragma once

// An agent initialised against a scripted host whose machine answers like a
// plane surface, with windows that need no display and a scripted operator
// who answers every message box with OK.

#include "agent/Measure.h"
#include "agent/WindowlessWindows.h"
#include "common/PlaneMachine.h"
#include "common/QtPrinters.h"
#include "common/ScriptedHost.h"
#include "platform/Locale.h"
#include "support/modMessageBox.h"

#include <gtest/gtest.h>

// A pattern dialog without a window or timer: the test plays the dialog.
class TestPatternDialog : public IPatternDialog {
public:
    bool Initialize(Measure&, qint32) override { return true; }
    void Terminate() override { bClosed = true; }
    void Show() override {}
    void PostEnable() override {}
    void PostDisable() override {}
    void SetStartingPoint(double x, double y, double z) override { record("Starting", x, y, z); }
    void SetDirectionPoint(double x, double y, double z) override { record("Direction", x, y, z); }
    void SetEndingPoint(double x, double y, double z) override { record("Ending", x, y, z); }

    QStringList points;
    bool bClosed = false;

private:
    void record(const char* which, double x, double y, double z) {
        points << QStringLiteral("%1 %2 %3 %4").arg(QLatin1String(which)).arg(x).arg(y).arg(z);
    }
};

class TestWindows : public IOperatorWindows {
public:
    std::shared_ptr<IPatternDialog> CreatePatternDialog() override {
        dialog = std::make_shared<TestPatternDialog>();
        return dialog;
    }
    std::shared_ptr<ICancelWindow> CreateCancelWindow() override {
        auto window = std::make_shared<WindowlessCancelWindow>();
        cancelWindows << window;
        return window;
    }
    std::shared_ptr<TestPatternDialog> dialog;
    QList<std::shared_ptr<WindowlessCancelWindow>> cancelWindows;
};

class ScanFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetOperatorWindows(&windows);
        AgentLocale::Pin(QLocale(QLocale::English, QLocale::UnitedStates));
        previousBox =
            SetMessageBoxHandler([this](const QString& text, qint16 options, const QString&) {
                messages << text;
                messageOptions << options;
                return qint16(MessageBoxButtons::OK);
            });
        machine.surfacePoint = {0, 0, -1};
        host->agent = &m;
        host->onCommand = [this](const QString& command, MachineValues& values) {
            machine.Answer(command, values);
        };
        ASSERT_TRUE(m.Initialize(host, QString()));
        // The dialog's loading reads the length format, which creates the machine data.
        m.LinearFormat();
    }
    void TearDown() override {
        SetMessageBoxHandler(previousBox);
        AgentLocale::Unpin();
        SetOperatorWindows(nullptr);
    }

    // The pattern dialog's Start: the members in its order, then the scan.
    void startScan(const Vector& start, const Vector& direction, const Vector& end, double distance,
                   double scans, bool compensate, const QVariant& fileName = QVariant()) {
        m.SetStartVector(start.X, start.Y, start.Z);
        m.SetDirectionVector(direction.X, direction.Y, direction.Z);
        m.SetEndVector(end.X, end.Y, end.Z);
        m.ValidateVectors();
        m.SetPointDistance(distance);
        m.SetNumScans(scans);
        if (m.ClearDirection().isEmpty())
            m.ComputeWorkingPlane();
        m.SetProbeCompensation(compensate ? QStringLiteral("CO") : QStringLiteral("NO"));
        EXPECT_FALSE(m.NewMeasureRectangle(fileName));
    }

    // The monitor events of one code, in order.
    QList<QVariantList> eventsOf(qint16 code) const {
        QList<QVariantList> found;
        for (const auto& e : host->events)
            if (e.first == code)
                found << e.second;
        return found;
    }

    TestWindows windows;
    PlaneMachine machine;
    std::shared_ptr<ScriptedHost> host = std::make_shared<ScriptedHost>();
    Measure m;
    QStringList messages;
    QList<qint16> messageOptions;
    MessageBoxHandler previousBox;
};
