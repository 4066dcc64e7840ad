#pragma once

#include <QString>
#include <exception>
#include <string>

// The one error type of the agent: a raised error carries a number, the source
// that raised it and a description, and is caught only where the design says so.
class AgentError : public std::exception {
public:
    AgentError(qint32 number, QString source, QString description)
        : number(number), source(std::move(source)), description(std::move(description)),
          what_(QStringLiteral("%1 (%2): %3").arg(number).arg(this->source, this->description).toStdString()) {}

    const char* what() const noexcept override { return what_.c_str(); }

    qint32 number;
    QString source;
    QString description;

private:
    std::string what_;
};

// Raised by a member that exists in the interface but is not available in this build.
inline AgentError NotAvailable(const QString& member) {
    return AgentError(445, member, QStringLiteral("%1 is not available in this build").arg(member));
}
