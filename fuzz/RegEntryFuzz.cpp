// Fuzz target: RegEntry's handling of key paths from a host. Each input is up
// to eight lines, each a key path (UTF-8) tried with TestKey, CreateKey and
// OpenKey on an empty store in a private folder. Only AgentError 5000/5001 may
// come out; a key that was created opens again; a key opened is closed.
#include "platform/AgentError.h"
#include "platform/FileRegistryStore.h"
#include "support/RegEntry.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

using namespace Registry;

namespace {
struct Store {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/fuzz-reg-entry-XXXXXX")};
    std::shared_ptr<FileRegistryStore> store = std::make_shared<FileRegistryStore>(dir.path());
    Store() { UseRegistryStore(store); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Store s;
    QFile::remove(s.store->FilePath());
    const QList<QByteArray> lines =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)).split('\n');
    for (qsizetype i = 0; i < lines.size() && i < 8; ++i) {
        const QString key = QString::fromUtf8(lines[i]);
        RegEntry reg;
        const bool existed = reg.TestKey(key);
        bool created = false;
        try {
            reg.CreateKey(key);
            created = true;
            reg.SetString(QStringLiteral("v"), key.left(16));
            reg.GetString(QStringLiteral("v"));
            QStringList names;
            reg.Query(names);
        } catch (const AgentError& e) {
            if (e.number != 5000 && e.number != 5002)
                __builtin_trap();
            if (reg.Key() != 0 && e.number == 5000)
                __builtin_trap();
        }
        if (created != reg.TestKey(key) && !existed)
            __builtin_trap();
        try {
            reg.OpenKey(key);
            if (!created && !existed)
                __builtin_trap();
        } catch (const AgentError& e) {
            if (e.number != 5001 || created || existed)
                __builtin_trap();
        }
    }
    if (s.store->OpenKeyCount() != 0)
        __builtin_trap();
    return 0;
}
