/*
 * Covers the pattern helpers. CoincidentPointText names the message for exactly equal points, and
 * ValidateVectors shows it through the replaceable message-box handler. ClearDirectionOf maps a
 * working plane to the axis across it, StorePointDistance enforces a half-millimetre floor in the
 * machine's unit, and VectorArray turns a Vector into a variant list. The handler is swapped in
 * for one test and the previous one is restored at its end.
 */
#include "scan/Pattern.h"
#include "scan/ScanTexts.h"
#include "support/modMessageBox.h"

#include "common/QtPrinters.h"

#include <gtest/gtest.h>

TEST(Pattern, CoincidentPointsNameTheDirectionPointFirst) {
    struct Case {
        Vector start, direction, end;
        qint32 text;
    };
    // Comparison is exact: a 1e-12 offset already counts as distinct and gives 0. Direction equal
    // to start is reported before end equal to start, and direction equal to end is not among the
    // checked pairs. The all-zero default counts as coincident.
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, ScanText::DirectionPoint}, // all three equal
        {{1, 2, 3}, {4, 5, 6}, {1, 2, 3}, ScanText::EndingPoint},
        {{1, 2, 3}, {4, 5, 6}, {4, 5, 6}, 0}, // direction on end: not tested
        {{1, 2, 3}, {1, 2, 3 + 1e-12}, {1 + 1e-12, 2, 3}, 0},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, ScanText::DirectionPoint}, // never set
    };
    for (const Case& c : cases) {
        PatternFields p;
        p.vStart = c.start;
        p.vDirection = c.direction;
        p.vEnd = c.end;
        EXPECT_EQ(CoincidentPointText(p), c.text);
    }
}

TEST(Pattern, ValidateVectorsWarnsOnceWithAPlainBox) {
    QList<qint16> shown;
    // Records the options argument of each box and answers OK at once, so no dialog waits for
    // input; the returned previous handler is put back below.
    const MessageBoxHandler previous =
        SetMessageBoxHandler([&](const QString&, qint16 options, const QString&) {
            shown << options;
            return qint16(MessageBoxButtons::OK);
        });
    PatternFields p;
    ValidateVectors(p); // all zero
    p.vDirection = {1, 0, 0};
    ValidateVectors(p); // start on end
    p.vEnd = {1, 1, 0};
    ValidateVectors(p); // nothing to say
    SetMessageBoxHandler(previous);
    // One box each for the two faulty states, both shown with options 0, and none for the valid
    // third state.
    EXPECT_EQ(shown, (QList<qint16>{0, 0}));
}

TEST(Pattern, ClearDirectionFollowsThePlaneExactly) {
    // Only the three exact upper-case names map to an axis; lower case, the reversed order "XZ", a
    // leading space and the empty string all give an empty result.
    const char* cases[][2] = {{"XY", "Z"}, {"YZ", "X"}, {"ZX", "Y"}, {"xy", ""},
                              {"", ""},    {"XZ", ""},  {" XY", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(ClearDirectionOf(QString::fromLatin1(c[0])), QString::fromLatin1(c[1])) << c[0];
}

TEST(Pattern, PointDistanceHasAMinimumOfHalfAMillimetre) {
    struct Case {
        double distance;
        bool inches;
        double stored;
    };
    // Distances below 0.5 mm are raised to 0.5, including zero and negatives. In inches the floor
    // is 0.5 / 25.4 ≈ 0.0197, so 0.01 is raised while 0.02 is kept.
    const Case cases[] = {
        {0.5, false, 0.5},        {0.4, false, 0.5},  {-3, false, 0.5},      {0.51, false, 0.51},
        {0.01, true, 0.5 / 25.4}, {0.02, true, 0.02}, {0, true, 0.5 / 25.4}, {2.5, false, 2.5},
    };
    for (const Case& c : cases) {
        PatternFields p;
        StorePointDistance(p, c.distance, c.inches);
        // Exact equality, so the inch floor that is stored must be the double 0.5 / 25.4 itself.
        EXPECT_EQ(p.dblPointDistance, c.stored) << c.distance << (c.inches ? " in" : " mm");
    }
}

TEST(Pattern, VectorArrayIsACopyOfThreeDoubles) {
    const QVariantList list = VectorArray({1, 2, 3}).toList();
    ASSERT_EQ(list.size(), 3);
    // Each element must be held as a double, not as some other numeric type.
    EXPECT_EQ(list[2].typeId(), QMetaType::Double);
    EXPECT_EQ(list[0].toDouble(), 1);
    EXPECT_EQ(list[2].toDouble(), 3);
}
