#pragma once

// A machine command text taken apart. Numbers are read as the agent writes
// them ("12.5", ".25", "-.25", "0", "1500.0"), independent of any locale.

#include "host/Vec3.h"

#include <QString>
#include <array>
#include <optional>

struct HostCommand {
    enum class Kind {
        ProbeDiameter,  // "PR"
        Clearance,      // "CL"
        BeginBlock,     // "B0"
        EndBlock,       // "B1"
        Prompt,         // "PM @text@"
        OperatorWait,   // "OW @text@"
        AxisMove,       // "AM X..,Y.." (one to three axes)
        Position,       // "IM"
        BeginPlane,     // "CB INTERNAL"
        PlanePoint,     // "BM INTERNAL,x,y,z"
        BuildPlane,     // "BP INTERNAL"
        OrientVector,   // "CV i,j,k"
        VectorTouch,    // "VT x,y,z,i,j,k,FLAG"
        Move,           // "WM X..,Y..,Z.." (one to three axes)
        Touch,          // "TC XI..,YI..,ZI.."
        OperatorTouch,  // "QU @text@,$C" or "QU @text@,$CQ"
        ProbeDirection, // "CP"
        SoftProbe,      // "PB"
        Manual,         // "MN"
    };

    Kind kind = Kind::Manual;
    // The point or vector of the command.
    Vec3 point;
    Vec3 vector;
    // For the axis moves: which of X, Y, Z the command gives.
    std::array<bool, 3> axes{};
    // "NO", "NV" or "CO" for "VT"; "$C" or "$CQ" for "QU".
    QString flag;
    // The text between the "@" characters.
    QString text;
};

// Why a command text was refused.
struct HostCommandFault {
    bool unknown = false; // the keyword is not in the vocabulary
    QString reason;
};

// Takes a command apart; on a fault answers nullopt and fills `fault`.
std::optional<HostCommand> ParseHostCommand(const QString& command, HostCommandFault& fault);

// Reads one number as the agent writes it: optional "-", digits and ".", no
// exponent, no blanks; finite. Answers nullopt for anything else.
std::optional<double> ParseCommandNumber(QStringView text);
