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
        points << p;
        if (onPoint)
            onPoint(p);
    }
}
