/*
 * LanguageCode maps a numeric language identifier to a three-letter code. Identifiers outside its
 * table, such as 0, 2048, -2 and the largest qint32, fall back to ENU, while -1 has a code of its
 * own.
 */
#include "support/LanguageCode.h"

#include <QList>
#include <gtest/gtest.h>

TEST(LanguageCode, MapsIdentifiersAndFallsBackToEnglish) {
    const QList<QPair<qint32, const char*>> cases = {
        {2052, "CHS"}, {1028, "CHT"}, {1030, "DAN"}, {1043, "NLD"}, {2067, "NLB"}, {1033, "ENU"},
        {2057, "ENG"}, {3081, "ENA"}, {4105, "ENC"}, {6153, "ENI"}, {5129, "ENZ"}, {1036, "FRA"},
        {2060, "FRB"}, {3084, "FRC"}, {4108, "FRS"}, {1031, "DEU"}, {3079, "DEA"}, {2055, "DES"},
        {1040, "ITA"}, {2064, "ITS"}, {1041, "JPN"}, {1042, "KOR"}, {1044, "NOR"}, {2068, "NON"},
        {-1, "PIG"},   {1046, "PTB"}, {2070, "PTG"}, {1034, "ESP"}, {2058, "ESM"}, {3082, "ESN"},
        {1053, "SVE"}, {0, "ENU"},    {2048, "ENU"}, {-2, "ENU"},   {0x7fffffff, "ENU"},
    };
    for (const auto& [id, code] : cases)
        EXPECT_EQ(LanguageCode(id), QString::fromLatin1(code)) << id;
}
