// Profile (ini) files.
#include "support/modUtilities.h"

#include "platform/FileSearch.h"
#include "platform/NativePath.h"
#include "platform/ProfileFile.h"

#include <QFileInfo>

namespace {
// Length handed to GetPrivateProfileString; longer values are cut to the header's limit of 4095
// characters.
constexpr int kProfileBuffer = 4096;
}

QString GetProfileValue(const QString& sSection, const QString& sKey, const QString& sFile) {
    // The empty default makes a missing section or key answer an empty text.
    return Profile::GetPrivateProfileString(sSection, sKey, QString(), kProfileBuffer, sFile);
}

bool SetProfileValue(const QString& sSection, const QString& sKey, const QString& sValue,
                     const QString& sFile) {
    return Profile::WritePrivateProfileString(sSection, sKey, sValue, sFile);
}

QStringList GetProfileSections(const QString& sFile) {
    return Profile::SectionNames(sFile);
}

QStringList GetProfileKeys(const QString& sSection, const QString& sFile) {
    return Profile::KeyNames(sSection, sFile);
}

void ClearProfile(const QString& sFile) {
    const std::optional<QString> path = NativePath(sFile);
    // Returning before any write means a missing file is never created.
    if (!path || !QFileInfo(*path).isFile())
        return;
    for (const QString& section : Profile::SectionNames(sFile))
        Profile::WritePrivateProfileString(section, std::nullopt, std::nullopt, sFile);
}
