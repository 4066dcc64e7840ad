/*
 * Maps uppercased ProgIDs to creator functions in one process-wide table, so Create() finds a
 * creator whatever case the ID was registered or asked in.
 */
#include "platform/ClassRegistry.h"

#include "platform/AgentError.h"

#include <QHash>

namespace {
QHash<QString, ClassRegistry::Creator>& creators() {
    // This is a function-local static built on first use, so a registration made from another
    // static's initializer still finds the table.
    static QHash<QString, ClassRegistry::Creator> map;
    return map;
}
} // namespace

namespace ClassRegistry {
void Register(const QString& progID, Creator creator) {
    if (!creator) {
        Unregister(progID);
        return;
    }
    creators().insert(progID.toUpper(), std::move(creator));
}

void Unregister(const QString& progID) { creators().remove(progID.toUpper()); }

std::shared_ptr<AutomationObject> Create(const QString& progID) {
    auto it = creators().constFind(progID.toUpper());
    if (it != creators().constEnd()) {
        // A creator that gives a null pointer falls through to error 429, as an unknown ID does.
        if (auto obj = (*it)())
            return obj;
    }
    throw AgentError(429, QStringLiteral("ClassRegistry"),
                     QStringLiteral("Cannot create object '%1'").arg(progID));
}
} // namespace ClassRegistry
