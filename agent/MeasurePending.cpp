// Members of _Measure whose work is not in this build yet. Each raises an
// error instead of answering a made-up result.
#include "agent/Measure.h"

#include "platform/AgentError.h"

bool Measure::MeasureRectangle() { throw NotAvailable(QStringLiteral("MeasureRectangle")); }

void Measure::OpenTraceFile() { throw NotAvailable(QStringLiteral("The debug trace file")); }
void Measure::CloseTraceFile() {}
