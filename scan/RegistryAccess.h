#pragma once

// The registry as the scan sees it: one open key below the maker's root, as
// the registry-access class offers it. Keys are paths relative to that root.
// One object serves one lookup and is dropped after it.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class RegistryAccess {
public:
    virtual ~RegistryAccess() = default;
    // Opens the key (closing the one open). Raises AgentError 5001 when it cannot.
    virtual void OpenKey(const QString& sKey) = 0;
    // Opens the key, creating every missing level. Raises AgentError 5000 on failure.
    virtual void CreateKey(const QString& sKey) = 0;
    // Whether the key can be opened; the open key is not touched.
    virtual bool TestKey(const QString& sKey) = 0;
    // The open key's string value; the empty text when absent or on any failure.
    virtual QString GetString(const QString& sName) = 0;
    // Appends the open key's subkey names to colKeys; answers its new count (0 on failure).
    virtual qint16 Query(QStringList& colKeys) = 0;
};

using RegistryAccessFactory = std::function<std::unique_ptr<RegistryAccess>()>;

// A new registry-access object from the installed factory; without one, a
// RegEntry over the process's registry store.
std::unique_ptr<RegistryAccess> NewRegistryAccess();
// Installs the process's factory (an empty one restores the default); answers the previous one.
RegistryAccessFactory SetRegistryAccessFactory(RegistryAccessFactory factory);

// The name of the subkey of sKey whose value "ProgID" equals sProgID without
// regard to case; sKey is created when missing. Any registry error, or no
// match, answers the empty text.
QString FindSubkeyByProgID(const QString& sKey, const QString& sProgID);
