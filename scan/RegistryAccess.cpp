#include "scan/RegistryAccess.h"

#include "platform/AgentError.h"

namespace {
// Stands in until a registry store is installed: nothing can be opened or created.
class NoRegistry : public RegistryAccess {
public:
    void OpenKey(const QString& sKey) override {
        throw AgentError(5001, QStringLiteral("RegEntry.OpenInternal"),
                         QStringLiteral("No registry store: ") + sKey);
    }
    void CreateKey(const QString& sKey) override {
        throw AgentError(5000, QStringLiteral("RegEntry.CreateInternal"),
                         QStringLiteral("No registry store: ") + sKey);
    }
    bool TestKey(const QString&) override { return false; }
    QString GetString(const QString&) override { return QString(); }
    qint16 Query(QStringList&) override { return 0; }
};

RegistryAccessFactory& installed() {
    static RegistryAccessFactory factory;
    return factory;
}
} // namespace

std::unique_ptr<RegistryAccess> NewRegistryAccess() {
    if (installed())
        return installed()();
    return std::make_unique<NoRegistry>();
}

RegistryAccessFactory SetRegistryAccessFactory(RegistryAccessFactory factory) {
    RegistryAccessFactory previous = std::move(installed());
    installed() = std::move(factory);
    return previous;
}

QString FindSubkeyByProgID(const QString& sKey, const QString& sProgID) {
    try {
        std::unique_ptr<RegistryAccess> reg = NewRegistryAccess();
        if (!reg)
            return QString();
        if (!reg->TestKey(sKey))
            reg->CreateKey(sKey);
        reg->OpenKey(sKey);
        QStringList colKeys;
        reg->Query(colKeys);
        const QString wanted = sProgID.toUpper();
        for (const QString& name : colKeys) {
            reg->OpenKey(sKey + u'\\' + name);
            if (reg->GetString(QStringLiteral("ProgID")).toUpper() == wanted)
                return name;
        }
    } catch (const std::exception&) {
        // A registry that fails never fails the scan: no monitor is found.
    }
    return QString();
}
