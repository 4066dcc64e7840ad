/*
 * Stores every monitor event the agent posts; scan events set the begun and ended flags or, in
 * state 2, become reported points tied to a touch, on the scan line that planeFromTouches counted.
 */
#include "host/RecordingHost.h"

void RecordingHost::AgentComplete(bool& cancelled) {
    agentCompletes << cancelled;
    if (onAgentComplete)
        onAgentComplete(cancelled);
}

void RecordingHost::MonitorEventPost(qint16 code, QVariantList& data) {
    events.append({code, data});
    if (code != kScanEvent || data.isEmpty())
        return;
    const int state = data[0].toInt();
    if (state == 0) {
        scanBegun = true;
    } else if (state == 1 && data.size() >= 8) {
        scanEnded = true;
    } else if (state == 2 && data.size() >= 8) {
        ReportedPoint p;
        p.scan = qMax(scanLines, 1);
        p.point = {data[1].toDouble(), data[2].toDouble(), data[3].toDouble()};
        p.normal = {data[4].toDouble(), data[5].toDouble(), data[6].toDouble()};
        p.compensated = data[7].toBool();
        p.touch = reportedTouch(p.scan);
        points << p;
        if (onPoint)
            onPoint(p);
    }
}

void RecordingHost::planeFromTouches() {
    ++planes;
    scanLines = traced ? (planes + 1) / 2 : planes;
}

int RecordingHost::reportedTouch(int scan) const {
    // The newest touches of the line that were not for a plane: the traced
    // scan's point is the newest, the contour scan's the one before it.
    int skip = traced ? 0 : 1;
    // Walks back from the newest touch; a touch of another line ends the search with -1.
    for (qsizetype i = touches.size() - 1; i >= 0; --i) {
        const MeasuredTouch& t = touches[i];
        if (t.scan != scan)
            return -1;
        if (t.construction)
            continue;
        if (skip-- == 0)
            return int(i);
    }
    return -1;
}
