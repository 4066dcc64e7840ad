#pragma once

#include "ScriptedHost.h"
#include "agent/Measure.h"
#include "agent/WindowlessWindows.h"
#include "support/modMessageBox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Runs the event loop until cond holds or timeoutMs passed; answers cond().
inline bool RunUntil(const std::function<bool()>& cond, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!cond() && timer.elapsed() < timeoutMs) {
        QTimer guard; // wakes the wait so the timeout is seen
        guard.start(10);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return cond();
}

// Runs fn from the event loop after ms milliseconds (inside whatever wait is running then).
inline void Later(int ms, std::function<void()> fn) { QTimer::singleShot(ms, std::move(fn)); }

// A host, an agent wired to it, and a scripted operator answering message boxes.
// By default the pattern dialog does not start MainThread (see HostDrivenWindows);
// a test of the task loop sets startMainThread before SetUp.
class AgentFixture : public ::testing::Test {
protected:
    bool startMainThread = false;
    HostDrivenWindows hostDriven;

    void SetUp() override {
        if (!startMainThread)
            SetOperatorWindows(&hostDriven);
        host = std::make_shared<ScriptedHost>();
        agent = std::make_unique<Measure>();
        host->agent = agent.get();
        previousHandler = SetMessageBoxHandler([this](const QString& text, qint16 options, const QString& title) {
            messages << text;
            messageOptions << options;
            messageTitles << title;
            return answers.isEmpty() ? MessageBoxDefaultCode(options) : answers.takeFirst();
        });
    }
    void TearDown() override {
        if (agent && !agent->Terminated())
            agent->Terminate();
        agent.reset();
        SetOperatorWindows(nullptr);
        SetMessageBoxHandler(previousHandler);
        // Let queued completions of this test die with their host.
        QCoreApplication::processEvents();
    }

    std::shared_ptr<ScriptedHost> host;
    std::unique_ptr<Measure> agent;
    QStringList messages;
    QList<qint16> messageOptions;
    QStringList messageTitles;
    QList<qint16> answers; // scripted answers, first in first out
    MessageBoxHandler previousHandler;
};
