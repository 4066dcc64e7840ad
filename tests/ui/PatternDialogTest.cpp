// The pattern dialog driven through its controls, against a scripted host.
#include "WindowsFixture.h"
#include "common/FakeRegistry.h"
#include "support/modStringRes.h"
#include "ui/frmMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QSet>
#include <QTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// Adds nothing to WindowsFixture; the tests use its dialog, m, host, machine and messages members,
// and enterPattern to fill the boxes.
class PatternDialog : public WindowsFixture {};

// Before Show the boxes are already filled from the machine's length format, and the dialog is
// hidden. After Show the captions come from the string resources, the axis label reads a plain Y,
// and the display frame stays hidden.
TEST_F(PatternDialog, LoadsWithZerosInTheLengthFormatAndCaptionsFromTheLanguage) {
    // The scripted machine's length format has four decimals.
    EXPECT_EQ(dialog->txtStartPointX->text(), QStringLiteral("0.0000"));
    EXPECT_EQ(dialog->txtEndingPointZ->text(), QStringLiteral("0.0000"));
    EXPECT_EQ(dialog->txtDistanceBetweenPts->text(), QStringLiteral("0.0000"));
    EXPECT_EQ(dialog->txtScanSlices->text(), QStringLiteral("0"));
    EXPECT_FALSE(dialog->isVisible());
    dialog->Show();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), ResString(71001));
    EXPECT_EQ(dialog->lblDirectionPoint->text(), ResString(71003));
    EXPECT_EQ(dialog->cmdStart->text(), ResString(71008));
    EXPECT_EQ(dialog->cmdCancel->text(), ResString(70013));
    EXPECT_EQ(dialog->chkSaveData->text(), ResString(71028));
    EXPECT_EQ(dialog->lblStartPointY->text(), QStringLiteral("Y"));
    EXPECT_FALSE(dialog->frmDisplay->isVisible());
}

// Each case starts from a valid pattern and spoils some boxes. ValidateEntries must then accept,
// or show exactly one message formatted with the resource name of the failing box. A letter, an
// empty box, a second point, inf, nan or 1e999 gives 71010. A number that parses but is refused
// gives 71016 for a zero distance or 71017 for negative slices.
TEST_F(PatternDialog, ValidateEntriesNamesTheFirstFailure) {
    struct Case {
        const char* what;
        std::function<void(frmMorvane&)> edit;
        qint32 message; // 0: accepted
        qint32 name;
    };
    const Case cases[] = {
        {"all valid, slices 0", [](frmMorvane&) {}, 0, 0},
        {"start letter", [](frmMorvane& d) { d.txtStartPointY->setText("a"); }, 71010, 71011},
        {"direction empty", [](frmMorvane& d) { d.txtDirectionPointZ->setText(""); }, 71010, 71013},
        {"ending bad", [](frmMorvane& d) { d.txtEndingPointX->setText("1.2.3"); }, 71010, 71012},
        {"distance empty", [](frmMorvane& d) { d.txtDistanceBetweenPts->setText(""); }, 71010,
         71014},
        {"slices empty", [](frmMorvane& d) { d.txtScanSlices->setText(""); }, 71010, 71015},
        {"distance 0", [](frmMorvane& d) { d.txtDistanceBetweenPts->setText("0"); }, 71016, 71014},
        {"slices negative", [](frmMorvane& d) { d.txtScanSlices->setText("-1"); }, 71017, 71015},
        // Pasted words the locale's parser reads as numbers are no numbers here.
        {"start inf", [](frmMorvane& d) { d.txtStartPointX->setText("inf"); }, 71010, 71011},
        {"direction nan", [](frmMorvane& d) { d.txtDirectionPointY->setText("nan"); }, 71010,
         71013},
        {"ending -inf", [](frmMorvane& d) { d.txtEndingPointZ->setText("-inf"); }, 71010, 71012},
        {"distance overflow", [](frmMorvane& d) { d.txtDistanceBetweenPts->setText("1e999"); },
         71010, 71014},
        {"slices inf", [](frmMorvane& d) { d.txtScanSlices->setText("inf"); }, 71010, 71015},
        {"first failure wins",
         [](frmMorvane& d) {
             // Four boxes are spoiled, yet only the direction point (71013) is reported. So the
             // direction point is checked before the ending point, distance and slices, and one
             // validation shows one message.
             d.txtScanSlices->setText("-1");
             d.txtDistanceBetweenPts->setText("0");
             d.txtEndingPointY->setText("");
             d.txtDirectionPointX->setText("x");
         },
         71010, 71013},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one dialog, so the entries and the captured messages are reset before
        // each edit.
        enterPattern({"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}, "1.5", "0");
        messages.clear();
        c.edit(*dialog);
        EXPECT_EQ(dialog->ValidateEntries(), c.message == 0);
        if (c.message == 0) {
            EXPECT_TRUE(messages.isEmpty());
        } else {
            ASSERT_EQ(messages.size(), 1);
            EXPECT_EQ(messages[0], ResStringFormat(c.message, {ResString(c.name)}));
        }
    }
}

// A zero distance stops Start at validation: one message, no command, no completion. The pattern
// is not handed over either, so vStart.X keeps 0 rather than the 2 entered.
TEST_F(PatternDialog, RefusedEntriesSendNothing) {
    enterPattern({"2", "0", "0"}, {"12", "0", "0"}, {"12", "4", "0"}, "0", "2");
    dialog->cmdStart->click();
    EXPECT_EQ(messages, QStringList{ResStringFormat(71016, {ResString(71014)})});
    EXPECT_TRUE(host->commands.isEmpty());
    EXPECT_FALSE(m.Complete());
    EXPECT_EQ(m.Pattern().vStart.X, 0);
}

TEST_F(PatternDialog, StartHandsThePatternOverInOrderThenScansAndCompletes) {
    AgentLocale::Pin(QLocale(QLocale::German, QLocale::Germany));
    enterPattern({"2", "0", "0"}, {"12", "0", "0"}, {"12", "4", "0"}, "4", "2");
    dialog->txtEndingPointX->setText(QStringLiteral("12,0"));
    dialog->Show();
    dialog->chkProbeComp->click();
    EXPECT_TRUE(m.ProbeComp());
    dialog->cmdStart->click();

    const PatternFields& p = m.Pattern();
    EXPECT_EQ(p.vStart.X, 2);
    EXPECT_EQ(p.vDirection.X, 12);
    EXPECT_EQ(p.vEnd.Y, 4);
    EXPECT_EQ(p.dblPointDistance, 4);
    EXPECT_EQ(p.dblNumScans, 2);
    EXPECT_EQ(p.sProbeCompensation, QStringLiteral("CO"));
    // No plane was known: the working plane from the three points comes first,
    // in the order start, direction, end; then the scan itself.
    const QStringList plane{"CB INTERNAL", "BM INTERNAL,2.0,0,0", "BM INTERNAL,12.0,0,0",
                            "BM INTERNAL,12.0,4.0,0", "BP INTERNAL"};
    // The plane commands keep a point as separator even under the German locale: 2 is sent as 2.0,
    // 12 as 12.0, and zero as 0.
    ASSERT_GT(host->commands.size(), 7);
    EXPECT_EQ(host->commands.mid(0, 5), plane);
    // After the five plane commands the scan opens with PR and ends with B1.
    EXPECT_EQ(host->commands[5], QStringLiteral("PR"));
    EXPECT_EQ(host->commands.last(), QStringLiteral("B1"));
    // The plane worked out from the three points is stored as XY.
    EXPECT_EQ(m.ActivePlane(), QStringLiteral("XY"));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(m.Complete());
}

// With the plane set beforehand no CB INTERNAL is sent. The ending point equals the starting
// point, which gives a warning naming both points' captions, yet the scan still completes. Leaving
// probe compensation unchecked hands over "NO".
TEST_F(PatternDialog, AKnownPlaneSkipsTheWorkingPlaneAndCoincidentPointsOnlyWarn) {
    m.setActivePlane(QStringLiteral("XY"));
    enterPattern({"2", "0", "0"}, {"12", "0", "0"}, {"2", "0", "0"}, "4", "1");
    dialog->cmdStart->click();
    // The warning comes first; Start goes on to the scan, which judges the pattern itself.
    ASSERT_GE(messages.size(), 1);
    EXPECT_EQ(messages[0], ResStringFormat(71020, {ResString(71002), ResString(71004)}));
    EXPECT_FALSE(host->commands.contains(QStringLiteral("CB INTERNAL")));
    EXPECT_EQ(m.Pattern().sProbeCompensation, QStringLiteral("NO"));
    EXPECT_TRUE(m.Complete());
}

// An empty file name from chooseDataFile abandons Start: the chooser is asked once, nothing is
// sent, and the dialog is shown again.
TEST_F(PatternDialog, CancellingTheFileChoiceAbandonsStartAndShowsTheDialogAgain) {
    m.setActivePlane(QStringLiteral("XY"));
    enterPattern({"2", "0", "0"}, {"12", "0", "0"}, {"12", "4", "0"}, "4", "2");
    dialog->chkSaveData->setChecked(true);
    int asked = 0;
    dialog->chooseDataFile = [&](QWidget*) {
        ++asked;
        return QString();
    };
    dialog->Show();
    dialog->cmdStart->click();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(host->commands.isEmpty());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(m.Complete());
}

// The chosen file must exist after the scan, and neither choosing nor writing it may change the
// current directory.
TEST_F(PatternDialog, TheChosenDataFileIsWrittenByTheScan) {
    m.setActivePlane(QStringLiteral("XY"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("centres.ncc"));
    enterPattern({"2", "0", "0"}, {"12", "0", "0"}, {"12", "4", "0"}, "4", "2");
    dialog->chkSaveData->setChecked(true);
    dialog->chooseDataFile = [&](QWidget*) { return file; };
    const QString folder = QDir::currentPath();
    dialog->cmdStart->click();
    EXPECT_TRUE(m.Complete());
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(QDir::currentPath(), folder);
}

// Without Save data checked, Start never calls chooseDataFile.
TEST_F(PatternDialog, NoFileIsAskedForWithoutSaveData) {
    m.setActivePlane(QStringLiteral("XY"));
    enterPattern({"2", "0", "0"}, {"12", "0", "0"}, {"12", "4", "0"}, "4", "2");
    bool asked = false;
    dialog->chooseDataFile = [&](QWidget*) {
        asked = true;
        return QString();
    };
    dialog->cmdStart->click();
    EXPECT_FALSE(asked);
    EXPECT_TRUE(m.Complete());
}

// A taught coordinate is written without a leading zero (.5). A whole number other than zero keeps
// one decimal (-2.0, 3,0), and zero is written as 0.
TEST_F(PatternDialog, TaughtPointsAreWrittenInTheShortFormWithTheLocalesSeparator) {
    dialog->SetStartingPoint(0.5, -2.0, 0);
    EXPECT_EQ(dialog->txtStartPointX->text(), QStringLiteral(".5"));
    EXPECT_EQ(dialog->txtStartPointY->text(), QStringLiteral("-2.0"));
    EXPECT_EQ(dialog->txtStartPointZ->text(), QStringLiteral("0"));
    // From here on the separator is a comma, and 1.0000005 is rounded to 1,000001.
    AgentLocale::Pin(QLocale(QLocale::German, QLocale::Germany));
    dialog->SetDirectionPoint(-0.25, 1.0000005, 12.5);
    EXPECT_EQ(dialog->txtDirectionPointX->text(), QStringLiteral("-,25"));
    EXPECT_EQ(dialog->txtDirectionPointY->text(), QStringLiteral("1,000001"));
    EXPECT_EQ(dialog->txtDirectionPointZ->text(), QStringLiteral("12,5"));
    dialog->SetEndingPoint(3, 0, -0.5);
    EXPECT_EQ(dialog->txtEndingPointX->text(), QStringLiteral("3,0"));
    EXPECT_EQ(dialog->txtEndingPointZ->text(), QStringLiteral("-,5"));
}

// The FakeRegistry leaves touch mode off. Measure sends four commands to the host, then fills the
// boxes from the three taught points and sets the plane to XY.
TEST_F(PatternDialog, MeasureTeachesThePointsIntoTheBoxes) {
    FakeRegistry registry; // no touch mode: unqualified prompts
    machine.taught = {{0.5, 2, 3}, {11, -2, 3}, {11, 7, 0}};
    machine.probeDirection = QStringLiteral("0,0,PR");
    dialog->cmdMeasureStart->click();
    ASSERT_EQ(host->commands.size(), 4);
    EXPECT_EQ(dialog->txtStartPointX->text(), QStringLiteral(".5"));
    EXPECT_EQ(dialog->txtDirectionPointY->text(), QStringLiteral("-2.0"));
    EXPECT_EQ(dialog->txtEndingPointZ->text(), QStringLiteral("0"));
    EXPECT_EQ(m.ActivePlane(), QStringLiteral("XY"));
}

// Enter in a numeric box starts the scan. Esc in a box terminates the agent, marks and hides the
// dialog, clears m.PatternDialog() and sends no agent completion.
TEST_F(PatternDialog, EnterPressesStartAndEscTerminatesTheAgent) {
    m.setActivePlane(QStringLiteral("XY"));
    enterPattern({"2", "0", "0"}, {"12", "0", "0"}, {"12", "4", "0"}, "4", "2");
    dialog->Show();
    QTest::keyClick(dialog->txtScanSlices, Qt::Key_Return);
    EXPECT_TRUE(m.Complete());
    EXPECT_FALSE(host->commands.isEmpty());

    dialog->Show();
    QTest::keyClick(dialog->txtStartPointX, Qt::Key_Escape);
    EXPECT_TRUE(m.Terminated());
    EXPECT_TRUE(dialog->bClosed);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(m.PatternDialog());
    EXPECT_TRUE(host->agentCompletes.isEmpty());
}

// Each row types a string into a cleared box. "-1-2.5.a" keeps -12.5: the second minus, the second
// point and the letter are refused. The distance box refuses any minus, and the slices box refuses
// both minus and point.
TEST_F(PatternDialog, NumericBoxesFilterTheKeysTyped) {
    struct Case {
        QLineEdit* box;
        const char* typed;
        const char* expected;
    };
    const Case cases[] = {
        {dialog->txtStartPointX, "-1-2.5.a", "-12.5"},
        {dialog->txtDistanceBetweenPts, "-1.5x", "1.5"},
        {dialog->txtScanSlices, "2-.a3", "23"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        c.box->clear();
        QTest::keyClicks(c.box, QString::fromLatin1(c.typed));
        EXPECT_EQ(c.box->text(), QString::fromLatin1(c.expected));
    }
    // Backspace still edits; a German box takes the comma and refuses the point.
    QTest::keyClick(dialog->txtScanSlices, Qt::Key_Backspace);
    EXPECT_EQ(dialog->txtScanSlices->text(), QStringLiteral("2"));
    AgentLocale::Pin(QLocale(QLocale::German, QLocale::Germany));
    dialog->txtEndingPointX->clear();
    // Under the German locale "1.,5" keeps the comma and drops the point.
    QTest::keyClicks(dialog->txtEndingPointX, QStringLiteral("1.,5"));
    EXPECT_EQ(dialog->txtEndingPointX->text(), QStringLiteral("1,5"));
}

// PostDisable and PostEnable on m switch the whole dialog off and on.
TEST_F(PatternDialog, PostDisableAndPostEnableReachTheWholeDialog) {
    m.PostDisable();
    EXPECT_FALSE(dialog->isEnabled());
    m.PostEnable();
    EXPECT_TRUE(dialog->isEnabled());
}

namespace {
// The windows of the application that are on screen.
QStringList visibleWindows() {
    // Lists each visible top-level widget by class name and title. Any frmMessageBox is listed
    // under that name, whatever its meta-object reports.
    QStringList shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            shown << (dynamic_cast<frmMessageBox*>(w)
                          ? QStringLiteral("frmMessageBox")
                          : QString::fromLatin1(w->metaObject()->className())) +
                         u' ' + w->windowTitle();
    return shown;
}
} // namespace

// Enter acts on the focused widget: a focused button is pressed, while Enter in a box or on a
// check box presses Start.
TEST_F(PatternDialog, EnterPressesTheFocusedButtonAndStartFromABox) {
    m.setActivePlane(QStringLiteral("XY"));
    enterPattern({"2", "0", "0"}, {"12", "0", "0"}, {"12", "4", "0"}, "4", "2");
    machine.taught = {{2, 0, 0}, {12, 0, 0}, {12, 4, 0}};
    machine.probeDirection = QStringLiteral("0,0,PR");
    dialog->Show();
    // The dialog is made the active window so that focus and key clicks land in it.
    QApplication::setActiveWindow(dialog.get());
    auto enterOn = [](QWidget* w) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
    };

    enterOn(dialog->cmdHelp); // Help has no action, and Enter on it is no Start
    EXPECT_TRUE(host->commands.isEmpty());
    EXPECT_FALSE(m.Complete());

    // Measure prompts the touches first, so the first command starts with QU and no scan
    // completes.
    enterOn(dialog->cmdMeasureStart); // teaches: prompts the three touches
    ASSERT_FALSE(host->commands.isEmpty());
    EXPECT_TRUE(host->commands.first().startsWith(QStringLiteral("QU")));
    EXPECT_FALSE(m.Complete());

    // The teaching commands are cleared so the first command of the scan can be checked.
    host->commands.clear();
    enterOn(dialog->chkProbeComp); // a check box is no button: Start
    EXPECT_TRUE(m.Complete());
    EXPECT_EQ(host->commands.first(), QStringLiteral("PR"));

    // Complete is reset before the Cancel button is tried, so the check starts from an unfinished
    // task.
    m.setComplete(false);
    dialog->Show();
    enterOn(dialog->cmdCancel);
    EXPECT_TRUE(m.Terminated());
    EXPECT_TRUE(host->agentCompletes.isEmpty());
}

TEST_F(PatternDialog, StartAndMeasureAreDisabledWhileEitherRuns) {
    enterPattern({"2", "0", "0"}, {"12", "0", "0"}, {"12", "4", "0"}, "4", "1");
    machine.taught = {{2, 0, 0}, {12, 0, 0}, {12, 4, 0}};
    dialog->Show();
    QList<bool> enabledDuring;
    // At each posted command, records whether Start or Measure is enabled. Both must stay disabled
    // all through teaching and scanning, and be enabled again once teaching ends.
    host->duringPost = [&](const QString&) {
        enabledDuring << (dialog->cmdStart->isEnabled() || dialog->cmdMeasureStart->isEnabled());
    };
    dialog->cmdMeasureStart->click();
    ASSERT_FALSE(enabledDuring.isEmpty());
    EXPECT_FALSE(enabledDuring.contains(true));
    EXPECT_TRUE(dialog->cmdStart->isEnabled());
    EXPECT_TRUE(dialog->cmdMeasureStart->isEnabled());

    // Start computes the working plane while the dialog is still shown.
    enabledDuring.clear();
    // Clearing the plane makes Start compute the working plane first, while the dialog is still
    // shown, so its buttons are observed there too.
    m.setActivePlane(QString());
    dialog->cmdStart->click();
    ASSERT_FALSE(enabledDuring.isEmpty());
    EXPECT_FALSE(enabledDuring.contains(true));
    EXPECT_TRUE(m.Complete());
}

TEST_F(PatternDialog, AFailureInStartEndsTheTaskWithoutALiveDialog) {
    enterPattern({"2", "0", "0"}, {"12", "0", "0"}, {"12", "4", "0"}, "4", "2");
    dialog->Show();
    // Every post fails from here on, and the first post is the working plane's first command.
    host->failing << QStringLiteral("CommandPost"); // the working plane's first command fails
    dialog->cmdStart->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Error in MainThread (")));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(m.Cancel()); // MainThread's loop ends the task as cancelled
    EXPECT_FALSE(m.Complete());
}

TEST_F(PatternDialog, TheHostMayEndTheAgentWhileStartsErrorIsShown) {
    enterPattern({"2", "0", "0"}, {"12", "0", "0"}, {"12", "4", "0"}, "4", "2");
    dialog->Show();
    host->failing << QStringLiteral("CommandPost");
    // The scripted handler records the message and terminates m before answering 1, as the host
    // would while the box is open. Afterwards no window may remain, and Cancel stays unset.
    SetMessageBoxHandler([this](const QString& text, qint16, const QString&) {
        messages << text;
        m.Terminate(); // the host's Terminate arrives while the box is open
        return qint16(1);
    });
    dialog->cmdStart->click(); // used to reach the released Measure
    EXPECT_EQ(messages.size(), 1);
    EXPECT_TRUE(m.Terminated());
    EXPECT_FALSE(m.Cancel());
    EXPECT_TRUE(visibleWindows().isEmpty()) << visibleWindows().join(u',').toStdString();
}

TEST_F(PatternDialog, TerminateClosesAnOpenFileDialogOrMessageBoxAndNoClickReachesTheAgent) {
    m.setActivePlane(QStringLiteral("XY"));
    enterPattern({"2", "0", "0"}, {"12", "0", "0"}, {"12", "4", "0"}, "4", "2");
    dialog->chkSaveData->setChecked(true);
    // The real save dialog is used, so a file dialog is actually open when the timer terminates m.
    dialog->chooseDataFile = [](QWidget* parent) { return frmMorvane::ShowSaveDialog(parent); };
    dialog->Show();
    QStringList seen;
    QTimer::singleShot(50, [&] {
        seen = visibleWindows();
        m.Terminate();
    });
    dialog->cmdStart->click(); // returns once the file dialog has gone
    EXPECT_TRUE(seen.join(u',').contains(QStringLiteral("QFileDialog")))
        << seen.join(u',').toStdString();
    EXPECT_TRUE(visibleWindows().isEmpty()) << visibleWindows().join(u',').toStdString();
    EXPECT_TRUE(host->commands.isEmpty());
    EXPECT_FALSE(m.Complete());
    // After termination none of the three buttons may send anything.
    dialog->cmdStart->click();
    dialog->cmdMeasureStart->click();
    dialog->cmdCancel->click();
    EXPECT_TRUE(host->commands.isEmpty());
}

TEST_F(PatternDialog, TerminateClosesTheAgentsMessageBox) {
    // The fixture's scripted handler is kept so it can be restored once the real box has been
    // used.
    const MessageBoxHandler scripted = SetMessageBoxHandler({});
    InstallQtMessageBox();
    // "x" in the start X box fails validation, so Start opens the real message box that the timer
    // then finds.
    enterPattern({"x", "0", "0"}, {"12", "0", "0"}, {"12", "4", "0"}, "4", "2");
    dialog->Show();
    QStringList seen;
    QTimer::singleShot(50, [&] {
        seen = visibleWindows();
        m.Terminate();
    });
    dialog->cmdStart->click(); // the entry message opens; the host ends the agent
    SetMessageBoxHandler(scripted);
    EXPECT_TRUE(seen.join(u',').contains(QStringLiteral("frmMessageBox")))
        << seen.join(u',').toStdString();
    EXPECT_TRUE(visibleWindows().isEmpty()) << visibleWindows().join(u',').toStdString();
    EXPECT_TRUE(host->commands.isEmpty());
}

TEST_F(PatternDialog, ASecondInitializeKeepsTheEntries) {
    dialog->txtStartPointX->setText(QStringLiteral("12.5"));
    // A second Initialize with the same m and language returns true and leaves the typed entry in
    // place.
    ASSERT_TRUE(dialog->Initialize(m, 1033));
    // Timer1 is stopped before the entry is read.
    dialog->Timer1.stop();
    EXPECT_EQ(dialog->txtStartPointX->text(), QStringLiteral("12.5"));
}

TEST_F(PatternDialog, TabRunsDownEachPointAndEveryBoxHasASpokenName) {
    dialog->Show();
    QApplication::setActiveWindow(dialog.get());
    frmMorvane& d = *dialog;
    // Tab must visit the eleven boxes in order: each point's X, Y and Z, then the distance and the
    // slices.
    const QList<QWidget*> expected{d.txtStartPointX,     d.txtStartPointY,     d.txtStartPointZ,
                                   d.txtDirectionPointX, d.txtDirectionPointY, d.txtDirectionPointZ,
                                   d.txtEndingPointX,    d.txtEndingPointY,    d.txtEndingPointZ,
                                   d.txtDistanceBetweenPts, d.txtScanSlices};
    d.txtStartPointX->setFocus();
    QList<QWidget*> visited{QApplication::focusWidget()};
    // Starting from the focused first box, the focus is read after each Tab, giving the ten
    // remaining boxes.
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    EXPECT_EQ(visited, expected);

    // A point box's accessible name joins the point's caption with its axis letter, and the names
    // of all eleven boxes differ.
    EXPECT_EQ(d.txtStartPointX->accessibleName(), ResString(71011) + QStringLiteral(" X"));
    EXPECT_EQ(d.txtDirectionPointY->accessibleName(), ResString(71013) + QStringLiteral(" Y"));
    EXPECT_EQ(d.txtEndingPointZ->accessibleName(), ResString(71012) + QStringLiteral(" Z"));
    EXPECT_EQ(d.txtDistanceBetweenPts->accessibleName(), ResString(71014));
    EXPECT_EQ(d.cmdStart->accessibleName(), ResString(71008));
    QSet<QString> names;
    for (QWidget* w : expected)
        names.insert(w->accessibleName());
    EXPECT_EQ(names.size(), expected.size()); // no two boxes are read out alike
}

// Each step opens the real save dialog. A proposed folder is opened as given, and an empty
// proposal opens the folder of the previous answer. The chosen filter's extension is added to a
// bare name, All Files adds none, and a name typed with its own extension keeps it. The last
// folder used is what RememberedDataFolder reports.
TEST_F(PatternDialog, TheSaveDialogAddsTheFiltersExtensionAndRemembersTheFolder) {
    QTemporaryDir first, second;
    struct Step {
        QString proposed;  // handed to the dialog
        QString filter;    // chosen by the operator; empty: the first
        QString typed;     // the file name typed
        QString openedIn;  // the folder the dialog must open in
        QString expected;  // the answer
    };
    const Step steps[] = {
        {first.path(), QString(), "scan1", first.path(), first.filePath("scan1.ncc")},
        // No proposal: the folder chosen last time.
        {QString(), "Text File (*.txt)", "points", first.path(), first.filePath("points.txt")},
        {second.path(), "All Files (*.*)", "raw", second.path(), second.filePath("raw")},
        {QString(), QString(), "kept.nc", second.path(), second.filePath("kept.nc")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.typed.toStdString());
        QString openedIn;
        // ShowSaveDialog blocks in the modal file dialog, so a timer finds the visible
        // QFileDialog, records its folder and fills it in.
        QTimer::singleShot(50, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* fileDialog = qobject_cast<QFileDialog*>(w);
                if (!fileDialog || !fileDialog->isVisible())
                    continue;
                openedIn = fileDialog->directory().absolutePath();
                if (!step.filter.isEmpty()) {
                    // Chosen in the dialog's type list, as the operator does.
                    auto* types = fileDialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                    const int index = types ? types->findText(step.filter) : -1;
                    if (index < 0) {
                        ADD_FAILURE() << "no filter " << step.filter.toStdString();
                        fileDialog->reject();
                        return;
                    }
                    types->setCurrentIndex(index);
                    // setCurrentIndex does not emit activated, the signal a user's choice emits,
                    // so the test emits it by hand.
                    emit types->activated(index);
                }
                // Typed into the dialog's file name box, as the operator does.
                auto* name = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (!name) {
                    ADD_FAILURE() << "no file name box";
                    fileDialog->reject();
                    return;
                }
                name->setText(step.typed);
                // accept is invoked by name through the meta-object, as a slot.
                QMetaObject::invokeMethod(fileDialog, "accept");
                return;
            }
            ADD_FAILURE() << "no file dialog";
        });
        EXPECT_EQ(frmMorvane::ShowSaveDialog(dialog.get(), step.proposed), step.expected);
        // Both sides are compared as absolute paths.
        EXPECT_EQ(openedIn, QDir(step.openedIn).absolutePath());
    }
    EXPECT_EQ(frmMorvane::RememberedDataFolder(), QDir(second.path()).absolutePath());
}
