/*
 * Hands out registry-access objects, RegEntry-backed unless a caller installs a factory in its
 * place, and uses one to find a subkey by its ProgID value. Each lookup makes a fresh object,
 * lists the parent key's subkeys and opens each in turn. Any exception ends the search with the
 * empty text.
 */
#include "scan/RegistryAccess.h"

#include "platform/AgentError.h"
#include "support/RegEntry.h"

namespace {
// The agent's registry: RegEntry over the process's registry store.
class RegEntryAccess : public RegistryAccess {
public:
    void OpenKey(const QString& sKey) override { entry.OpenKey(sKey); }
    void CreateKey(const QString& sKey) override { entry.CreateKey(sKey); }
    bool TestKey(const QString& sKey) override { return entry.TestKey(sKey); }
    QString GetString(const QString& sName) override { return entry.GetString(sName); }
    qint16 Query(QStringList& colKeys) override { return entry.Query(colKeys); }

private:
    RegEntry entry;
};

// A function-local static, so the factory exists before first use; an empty function means none is
// installed.
RegistryAccessFactory& installed() {
    static RegistryAccessFactory factory;
    return factory;
}
} // namespace

std::unique_ptr<RegistryAccess> NewRegistryAccess() {
    if (installed())
        return installed()();
    return std::make_unique<RegEntryAccess>();
}

RegistryAccessFactory SetRegistryAccessFactory(RegistryAccessFactory factory) {
    RegistryAccessFactory previous = std::move(installed());
    installed() = std::move(factory);
    return previous;
}

QString FindSubkeyByProgID(const QString& sKey, const QString& sProgID) {
    try {
        std::unique_ptr<RegistryAccess> reg = NewRegistryAccess();
        // An installed factory may return null, which counts as no match.
        if (!reg)
            return QString();
        if (!reg->TestKey(sKey))
            reg->CreateKey(sKey);
        reg->OpenKey(sKey);
        QStringList colKeys;
        reg->Query(colKeys);
        const QString wanted = sProgID.toUpper();
        for (const QString& name : colKeys) {
            // OpenKey replaces the open key, so each subkey gets a full path; the first match in
            // Query order wins.
            reg->OpenKey(sKey + u'\\' + name);
            if (reg->GetString(QStringLiteral("ProgID")).toUpper() == wanted)
                return name;
        }
    } catch (const std::exception&) {
        // A registry that fails never fails the scan: no monitor is found.
    }
    return QString();
}
