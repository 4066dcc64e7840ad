/*
 * Maps language identifiers to three-letter codes through one fixed table searched in order, and
 * lists the table's identifiers in that same order.
 */
#include "support/LanguageCode.h"

#include <array>
#include <utility>

namespace {
// Tested in this order.
constexpr std::array<std::pair<qint32, const char*>, 31> kLanguages{{
    {2052, "CHS"}, {1028, "CHT"}, {1030, "DAN"}, {1043, "NLD"}, {2067, "NLB"}, {1033, "ENU"},
    {2057, "ENG"}, {3081, "ENA"}, {4105, "ENC"}, {6153, "ENI"}, {5129, "ENZ"}, {1036, "FRA"},
    {2060, "FRB"}, {3084, "FRC"}, {4108, "FRS"}, {1031, "DEU"}, {3079, "DEA"}, {2055, "DES"},
    {1040, "ITA"}, {2064, "ITS"}, {1041, "JPN"}, {1042, "KOR"}, {1044, "NOR"}, {2068, "NON"},
    {-1, "PIG"},   {1046, "PTB"}, {2070, "PTG"}, {1034, "ESP"}, {2058, "ESM"}, {3082, "ESN"},
    {1053, "SVE"},
}};
} // namespace

QString LanguageCode(qint32 lLanguageID) {
    // A linear search answers the first matching entry; any identifier not in the table falls back
    // to "ENU", the same code identifier 1033 maps to.
    for (const auto& [id, code] : kLanguages)
        if (id == lLanguageID)
            return QString::fromLatin1(code);
    return QStringLiteral("ENU");
}

QList<qint32> LanguageIdentifiers() {
    QList<qint32> ids;
    for (const auto& entry : kLanguages)
        ids << entry.first;
    return ids;
}
