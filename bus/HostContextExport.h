#pragma once

// The host's side of its context object: an IHostContext of the host,
// exported at a path of the host's connection behind the generated adaptor of
// AgentMorvane.HostContext. An AgentError raised by the host goes back to the
// agent as the error kAgentErrorName.

#include "agent/HostContract.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <functional>
#include <memory>

class HostContextExport : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    HostContextExport(const QDBusConnection& connection, const QString& path,
                      std::shared_ptr<IHostContext> host, QObject* parent = nullptr);
    ~HostContextExport() override;
    QString Path() const { return path; }
    // When set, only this unique bus name may call (others get AccessDenied).
    void setPeer(const QString& name) { peer = name; }
    // Calls served so far by every context object of this process.
    static qint64 CallsServed();
    // Called after the host took a command, before CommandPost answers.
    std::function<void(const QString& command)> onCommandPost;

public: // as the adaptor calls them
    QDBusVariant Language();
    QDBusVariant CommandPost(const QString& command, bool post, bool flag, bool& flagOut);
    int CommandAbort(int id);
    bool AgentComplete(bool cancelled);
    QVariantList MonitorEventPost(short code, const QVariantList& data);
    QString MonitorMessagePost(const QString& key, short kind, const QString& text);
    QDBusVariant CommonDataProcess();
    QDBusVariant CommonDataHandle();
    QString MachineKey();
    QString UserKey();

private:
    template <typename F> auto guarded(F body) -> decltype(body());

    QDBusConnection connection;
    QString path;
    QString peer;
    std::shared_ptr<IHostContext> host;
};
