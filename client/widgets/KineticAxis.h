#pragma once
// KineticAxis: the vertical motion of a kinetic view, as numbers only — the drag range fixed at
// a press, the rubber band past either end, the spring-back and the glide after a release, and
// the opacity of the scroll indicator. The widgets own the display objects and feed the
// offsets in and out, so every figure can be checked without a display.
//
// Offsets follow the display: 0 shows the top of the content, negative values scroll it up.

#include "widgets/KineticTuning.h"

namespace quillo {

class KineticAxis {
public:
    explicit KineticAxis(KineticTuning tuning)
        : m_tuning(tuning)
    {
    }

    const KineticTuning& tuning() const { return m_tuning; }

    // ── dragging ──
    // A press with the content at `offset`: stops a glide and fixes the range of displacement
    // that keeps the offset between min(0, view − content) and 0.
    void press(double offset, double view, double content);
    bool passesThreshold(double displacement) const;
    // The displacement after the rubber band: beyond the range it grows only with the square
    // root of the excess.
    double band(double displacement) const;
    // Where the content stands for a pointer displacement since the press.
    double dragOffset(double displacement) const { return m_pressOffset + band(displacement); }
    double rangeMin() const { return m_min; }
    double rangeMax() const { return m_max; }

    // ── after the release ──
    double velocity() const { return m_velocity; }
    void setVelocity(double velocity) { m_velocity = velocity; }
    // One step while the content is not held: spring back past an end (which stops a glide),
    // then glide. Returns the new offset.
    double settle(double offset, double view, double content);

    // ── indicator ──
    // Kept in tenths so that ten fading steps reach exactly 0.
    double indicatorOpacity() const { return m_opacityTenths / 10.0; }
    void setIndicatorOpacity(double opacity);
    // One step of the indicator: brighter while the content moves, fainter otherwise.
    void fadeIndicator(bool moving);
    // Top of the indicator in a view `view` tall showing content `content` tall at `offset`.
    static double indicatorTop(double offset, double view, double content);

    // The rubber band on its own, for a displacement and its range.
    static double band(double displacement, double min, double max);

private:
    KineticTuning m_tuning;
    double m_pressOffset { 0 };
    double m_min { 0 };
    double m_max { 0 };
    double m_velocity { 0 };
    int m_opacityTenths { 10 };
};

} // namespace quillo
