#pragma once

#include <QString>
#include <functional>
#include <memory>

// Base of every object that can be created by ProgID.
class AutomationObject {
public:
    virtual ~AutomationObject() = default;
};

// Stands in for creating an object from its ProgID: a host registers a creator
// under a ProgID; creating an unregistered ProgID fails with error 429.
namespace ClassRegistry {
using Creator = std::function<std::shared_ptr<AutomationObject>()>;

// Registers (or replaces, or with an empty creator removes) the creator of progID.
// ProgIDs compare without regard to case.
void Register(const QString& progID, Creator creator);
void Unregister(const QString& progID);

// REQUIRES: nothing. Returns the new object; raises AgentError 429 when no creator
// is registered or the creator gives nothing, and passes on whatever the creator raises.
std::shared_ptr<AutomationObject> Create(const QString& progID);
} // namespace ClassRegistry
