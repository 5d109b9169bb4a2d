// The kinetic figures on numbers alone: rubber band, spring-back, glide and indicator fade, for
// the touch lists' tuning and the scrollers'.

#include "widgets/KineticAxis.h"
#include "widgets/KineticScroller.h"
#include "widgets/TouchListBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quillo {
namespace {

// Offsets after each of `steps` settle steps.
std::vector<double> settleSteps(KineticAxis& axis, double offset, double view, double content, int steps)
{
    std::vector<double> out;
    for (int i = 0; i < steps; ++i) {
        // The offset is fed back into the next step, while the velocity lives on inside `axis`
        // between steps.
        offset = axis.settle(offset, view, content);
        out.push_back(offset);
    }
    return out;
}

void expectSteps(const std::vector<double>& actual, const std::vector<double>& expected)
{
    // A fatal assertion leaves this helper at once, which keeps the loop below from indexing past
    // a shorter vector. It does not stop the calling test.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << "step " << i;
}

TEST(KineticAxis, ListPulledPastTopReturnsInFourSteps)
{
    KineticAxis axis(KineticTuning::touchList());
    axis.setVelocity(12); // a release hands over a velocity; past the top it is dropped
    // Three tenths of the offset remain after each step: 50, 15, 4.5, 1.35. The next value would
    // be 0.405, which is below 1 and becomes 0 in that same step.
    expectSteps(settleSteps(axis, 50, 400, 2000, 5), { 15, 4.5, 1.35, 0, 0 });
    EXPECT_EQ(axis.velocity(), 0);
}

TEST(KineticAxis, ScrollerPulledPastTopLosesAFifthPerStep)
{
    KineticAxis axis(KineticTuning::scroller());
    // Twelve steps reach beyond the snap: 10 × 0.8^10 is still above 1, and the eleventh step ends
    // the spring.
    std::vector<double> steps = settleSteps(axis, 10, 400, 2000, 12);
    EXPECT_NEAR(steps[0], 8, 1e-9);
    EXPECT_NEAR(steps[1], 6.4, 1e-9);
    EXPECT_NEAR(steps[9], 10 * std::pow(0.8, 10), 1e-9); // 1.07…
    EXPECT_EQ(steps[10], 0); // 0.86 is below 1: snapped
}

TEST(KineticAxis, PulledPastTheEndClosesAShareOfTheGapThenSnaps)
{
    // `share` is the part of the remaining gap that one step closes at the far end. For the touch
    // list it differs from the factor used past the top.
    struct Case {
        KineticTuning tuning;
        double share;
    };
    for (const Case& c : { Case { KineticTuning::touchList(), 0.1 }, Case { KineticTuning::scroller(), 0.2 } }) {
        KineticAxis axis(c.tuning);
        // View 400, content 1000: the end is at offset −600; pulled 20 beyond it.
        double y = -620;
        double gap = 20;
        // `gap` is a separate model of the same movement. With a share of 0.1 it falls from 20 to
        // about 0.94 in 29 steps, with 0.2 to about 0.88 in 14. That last step is not snapped yet,
        // unlike at the top, where a result below 1 becomes 0 at once.
        while (gap > 1) {
            y = axis.settle(y, 400, 1000);
            gap -= gap * c.share;
            EXPECT_NEAR(y, -600 - gap, 1e-9);
        }
        // The gap is now 1 or less before the step, so this step lands on the end itself.
        EXPECT_NEAR(axis.settle(y, 400, 1000), -600, 1e-9);
    }
}

TEST(KineticAxis, ShortContentPulledUpSpringsBackWithPointEight)
{
    KineticAxis axis(KineticTuning::touchList());
    // Content of 194 in a view of 400 has no scroll range, so its resting place is 0. The factor
    // is 0.8 here even with the touch list tuning, which uses 0.3 past the top.
    std::vector<double> steps = settleSteps(axis, -10, 400, 194, 12);
    EXPECT_NEAR(steps[0], -8, 1e-9);
    EXPECT_NEAR(steps[1], -6.4, 1e-9);
    EXPECT_NEAR(steps[2], -5.12, 1e-9);
    EXPECT_NEAR(steps[9], -10 * std::pow(0.8, 10), 1e-9);
    EXPECT_EQ(steps[10], 0);
}

TEST(KineticAxis, GlideDecaysUntilTheStepIsOneOrLess)
{
    struct Case {
        KineticTuning tuning;
        double decay;
    };
    // The content is long enough that the glide meets no end: starting at −1000, it travels less
    // than 300 with decay 0.9 and less than 600 with 0.95.
    for (const Case& c : { Case { KineticTuning::touchList(), 0.9 }, Case { KineticTuning::scroller(), 0.95 } }) {
        KineticAxis axis(c.tuning);
        axis.setVelocity(-30);
        double y = -1000;
        double expectedStep = -30;
        int steps = 0;
        // The step is applied first and decayed afterwards, so the first movement is the full −30.
        while (std::abs(expectedStep) > 1) {
            double next = axis.settle(y, 400, 100000);
            EXPECT_NEAR(next - y, expectedStep, 1e-9) << "step " << steps;
            y = next;
            expectedStep *= c.decay;
            ++steps;
        }
        // Once the velocity has decayed to 1 or less, the next step moves nothing and clears it.
        EXPECT_EQ(axis.settle(y, 400, 100000), y);
        EXPECT_EQ(axis.velocity(), 0);
        // 30 × 0.9^n first drops to 1 or less at n = 33, and 30 × 0.95^n at n = 67.
        EXPECT_EQ(steps, c.decay == 0.9 ? 33 : 67);
    }
}

TEST(KineticAxis, GlideIntoAnEndHandsOverToTheSpring)
{
    KineticAxis axis(KineticTuning::touchList());
    axis.setVelocity(30);
    double y = axis.settle(-10, 400, 2000); // glides to +20, past the top
    EXPECT_NEAR(y, 20, 1e-9);
    // Past the top the spring takes over: 20 × 0.3 = 6, and what was left of the glide is dropped.
    y = axis.settle(y, 400, 2000);
    EXPECT_NEAR(y, 6, 1e-9);
    EXPECT_EQ(axis.velocity(), 0);
}

TEST(KineticAxis, RubberBandGrowsWithTheSquareRootOfTheExcess)
{
    KineticAxis axis(KineticTuning::touchList());
    // The range is how far the finger may move from the press before the band starts: from the end
    // at 400 − 1000 = −600 up to the top at 0, both measured from the offset at the press.
    axis.press(0, 400, 1000); // range −600 … 0
    EXPECT_EQ(axis.rangeMin(), -600);
    EXPECT_EQ(axis.rangeMax(), 0);
    EXPECT_EQ(axis.band(100), 10);
    EXPECT_EQ(axis.band(-300), -300);
    // The range ends at −600, so 25 are in excess and the band lets through their root, 5.
    EXPECT_EQ(axis.band(-625), -605);
    EXPECT_EQ(axis.dragOffset(2500), 50);

    axis.press(-200, 400, 1000); // scrolled: range −400 … 200
    EXPECT_EQ(axis.rangeMin(), -400);
    EXPECT_EQ(axis.rangeMax(), 200);
    // One beyond the range of 200 gives a band of 200 + 1, and adding the press offset of −200
    // makes 1.
    EXPECT_EQ(axis.dragOffset(201), 1);

    axis.press(0, 400, 194); // short content has no free range
    EXPECT_EQ(axis.rangeMin(), 0);
    EXPECT_EQ(axis.dragOffset(-100), -10);
}

TEST(KineticAxis, PressStopsAGlide)
{
    KineticAxis axis(KineticTuning::scroller());
    axis.setVelocity(25);
    axis.press(0, 400, 1000);
    EXPECT_EQ(axis.velocity(), 0);
}

TEST(KineticAxis, ThresholdIsStrictlyMore)
{
    KineticAxis list(KineticTuning::touchList());
    EXPECT_FALSE(list.passesThreshold(40));
    EXPECT_FALSE(list.passesThreshold(-40));
    EXPECT_TRUE(list.passesThreshold(41));
    // The half pixel counts: cutting the distance to a whole number would give 40 and fail to
    // pass.
    EXPECT_TRUE(list.passesThreshold(-40.5));
    KineticAxis scroller(KineticTuning::scroller());
    EXPECT_FALSE(scroller.passesThreshold(10));
    EXPECT_TRUE(scroller.passesThreshold(-11));
    EXPECT_EQ(TouchListBase::kScrollRatio, 40);
    EXPECT_EQ(KineticScroller::kScrollRatio, 10);
}

TEST(KineticAxis, IndicatorFadesInTenExactSteps)
{
    KineticAxis axis(KineticTuning::touchList());
    // Opacity starts full. Subtracting 0.1 ten times in floating point leaves a tiny remainder, so
    // the exact comparisons with 0 below demand a step count or a similar correction.
    EXPECT_EQ(axis.indicatorOpacity(), 1);
    for (int i = 0; i < 9; ++i)
        axis.fadeIndicator(false);
    EXPECT_GT(axis.indicatorOpacity(), 0);
    axis.fadeIndicator(false);
    EXPECT_EQ(axis.indicatorOpacity(), 0);
    axis.fadeIndicator(false);
    EXPECT_EQ(axis.indicatorOpacity(), 0);
    // Two more steps than needed, to show that the opacity stops at 1.
    for (int i = 0; i < 12; ++i)
        axis.fadeIndicator(true);
    EXPECT_EQ(axis.indicatorOpacity(), 1);
}

TEST(KineticAxis, IndicatorTopFollowsTheOffsetAndStaysFinite)
{
    EXPECT_EQ(KineticAxis::indicatorTop(0, 400, 2000), 0);
    // The indicator's top is the view height times the scrolled share: 400 × 1000 / 2000 = 200.
    EXPECT_EQ(KineticAxis::indicatorTop(-1000, 400, 2000), 200);
    EXPECT_EQ(KineticAxis::indicatorTop(-5000, 400, 2000), 400); // capped at the view
    EXPECT_EQ(KineticAxis::indicatorTop(-10, 400, 0), 0); // nothing to measure against
}

} // namespace
} // namespace quillo
