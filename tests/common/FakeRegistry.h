/*
 * Swaps the process's registry access for an in-memory map while one FakeRegistry lives, and puts
 * the earlier factory back when it dies. Each Access the factory hands out holds a reference to
 * this object, so none may outlive it, and copying is deleted for the same reason. An Access keeps
 * one open key, which OpenKey and CreateKey set and clear before they check anything, so GetString
 * and Query read from whatever the last successful open left. Tests fill keys and unopenable first
 * and read log afterwards.
 */
#pragma once

// An in-memory registry for tests, installed as the process's registry access
// for the life of a FakeRegistry object.

#include "platform/AgentError.h"
#include "scan/RegistryAccess.h"

#include <QMap>

class FakeRegistry {
public:
    // Key path -> (value name -> text). A key exists when it is listed.
    QMap<QString, QMap<QString, QString>> keys;
    // Keys that exist but cannot be opened.
    QStringList unopenable;
    // Every operation, in order ("OpenKey K", "CreateKey K", ...).
    QStringList log;

    FakeRegistry() {
        previous = SetRegistryAccessFactory([this] { return std::make_unique<Access>(*this); });
    }
    ~FakeRegistry() { SetRegistryAccessFactory(std::move(previous)); }
    FakeRegistry(const FakeRegistry&) = delete;
    FakeRegistry& operator=(const FakeRegistry&) = delete;

private:
    class Access : public RegistryAccess {
    public:
        explicit Access(FakeRegistry& r) : r(r) {}
        void OpenKey(const QString& sKey) override {
            r.log << QStringLiteral("OpenKey ") + sKey;
            // Clearing first means a failed open leaves nothing open, so GetString then answers an
            // empty string and Query answers 0.
            open.clear();
            if (!r.keys.contains(sKey) || r.unopenable.contains(sKey))
                throw AgentError(5001, QStringLiteral("RegEntry.OpenInternal"), sKey);
            open = sKey;
        }
        void CreateKey(const QString& sKey) override {
            r.log << QStringLiteral("CreateKey ") + sKey;
            open.clear();
            // An unopenable key fails even when it is not listed; otherwise a missing key is added
            // with no values.
            if (r.unopenable.contains(sKey))
                throw AgentError(5000, QStringLiteral("RegEntry.CreateInternal"), sKey);
            if (!r.keys.contains(sKey))
                r.keys.insert(sKey, {});
            open = sKey;
        }
        bool TestKey(const QString& sKey) override {
            r.log << QStringLiteral("TestKey ") + sKey;
            return r.keys.contains(sKey) && !r.unopenable.contains(sKey);
        }
        QString GetString(const QString& sName) override {
            return open.isEmpty() ? QString() : r.keys.value(open).value(sName);
        }
        qint16 Query(QStringList& colKeys) override {
            if (open.isEmpty())
                return 0;
            // Only direct children are listed: with "A" open and keys "A\B" and "A\B\C", the
            // prefix "A\" yields "B" alone. The count returned also includes any names colKeys
            // already held.
            const QString prefix = open + u'\\';
            for (auto it = r.keys.constBegin(); it != r.keys.constEnd(); ++it)
                if (it.key().startsWith(prefix) && !it.key().mid(prefix.size()).contains(u'\\'))
                    colKeys << it.key().mid(prefix.size());
            return static_cast<qint16>(colKeys.size());
        }

    private:
        FakeRegistry& r;
        QString open;
    };

    RegistryAccessFactory previous;
};
