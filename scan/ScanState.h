#pragma once

#include "scan/Vector.h"

#include <QString>

// The pattern the operator gives: three points, the point distance, the number
// of scans, the working plane and the probe-compensation switch. Zero, empty or
// False until set; nothing resets them.
struct PatternFields {
    Vector vStart;
    Vector vDirection;
    Vector vEnd;
    double dblPointDistance = 0;
    double dblNumScans = 0;
    QString sProbeCompensation;
    QString sActivePlane;
    bool bProbeComp = false;
};

// The state of the rectangle scans. It lives as long as the agent object, so
// values carry over from one run to the next.
struct ScanState {
    Vector vD;
    double dblLengthD = 0;
    Vector vDu;
    double dblDa = 0;
    Vector vA;
    Vector vB;
    double dblDb = 0;
    Vector vDb;
    Vector vScanInc;
    Vector vLastVector;
    Vector vClearPoint;
    Vector vScanNormal;
    Vector vPointDirection;
    double dblScanDirection = 0;
    Vector vP0, vP1, vP2, vP3;
    Vector vActP0, vActP1, vActP2, vActP3;
    Vector vNormalP1;
    Vector vStartSide, vEndSide;
    qint16 nScans = 0;
    qint16 nScan = 0;
    bool bFirstScan = false;
    bool bNextScanFromEnd = false;
    // The last run of either scan ended before its normal finish: stopped by
    // the operator or the host, refused, or failed. Such a task ends as cancelled.
    bool bRunStopped = false;
    // The traced scan's own fields.
    qint16 nPointsPerScan = 0;
    Vector vPointInc;
    Vector vNormalP2;
    Vector vNormalP3;
    qint16 nPoint = 0;
};
