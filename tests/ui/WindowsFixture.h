#pragma once

// An agent initialised against a scripted host whose machine answers like a
// plane, with the real Qt windows (offscreen) and a scripted operator who
// answers every message box with its default button and records the text.

#include "agent/Measure.h"
#include "common/PlaneMachine.h"
#include "common/QtPrinters.h"
#include "common/ScriptedHost.h"
#include "platform/Locale.h"
#include "support/modMessageBox.h"
#include "ui/QtOperatorWindows.h"
#include "ui/frmMorvane.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <gtest/gtest.h>

class WindowsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetOperatorWindows(&windows);
        AgentLocale::Pin(QLocale(QLocale::English, QLocale::UnitedStates));
        previousBox =
            SetMessageBoxHandler([this](const QString& text, qint16 options, const QString&) {
                messages << text;
                return MessageBoxDefaultCode(options);
            });
        machine.surfacePoint = {0, 0, -1};
        host->agent = &m;
        host->onCommand = [this](const QString& command, MachineValues& values) {
            machine.Answer(command, values);
        };
        ASSERT_TRUE(m.Initialize(host, QString()));
        dialog = std::dynamic_pointer_cast<frmMorvane>(m.PatternDialog());
        ASSERT_TRUE(dialog);
        // The test plays the task loop itself: MainThread is not started.
        dialog->Timer1.stop();
    }
    void TearDown() override {
        if (!m.Terminated())
            m.Terminate();
        dialog.reset();
        // Windows released by the agent are deleted from the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMessageBoxHandler(previousBox);
        AgentLocale::Unpin();
        SetOperatorWindows(nullptr);
    }

    // Types the pattern into the dialog's boxes (the locale's notation).
    void enterPattern(const QStringList& start, const QStringList& direction,
                      const QStringList& end, const QString& distance, const QString& slices) {
        frmMorvane& d = *dialog;
        const QList<QLineEdit*> boxes{
            d.txtStartPointX,     d.txtStartPointY,     d.txtStartPointZ,
            d.txtDirectionPointX, d.txtDirectionPointY, d.txtDirectionPointZ,
            d.txtEndingPointX,    d.txtEndingPointY,    d.txtEndingPointZ};
        const QStringList texts = start + direction + end;
        for (int i = 0; i < boxes.size(); ++i)
            boxes[i]->setText(texts[i]);
        d.txtDistanceBetweenPts->setText(distance);
        d.txtScanSlices->setText(slices);
    }

    QtOperatorWindows windows;
    PlaneMachine machine;
    std::shared_ptr<ScriptedHost> host = std::make_shared<ScriptedHost>();
    Measure m;
    std::shared_ptr<frmMorvane> dialog;
    QStringList messages;
    MessageBoxHandler previousBox;
};
