/*
 * Computes scroll offsets, limits and indicator values from plain numbers. A press fixes the range
 * that later drag displacements are banded against; after the release, settle is called once per
 * frame and carries the velocity from one step to the next.
 */
#include "widgets/KineticAxis.h"

#include <algorithm>
#include <cmath>

namespace quillo {

void KineticAxis::press(double offset, double view, double content)
{
    m_velocity = 0;
    m_pressOffset = offset;
    // With offset -100, view 300 and content 1000 the range is -600 to 100, which keeps the offset
    // between -700 and 0.
    m_min = std::min(-offset, view - content - offset);
    m_max = -offset;
}

bool KineticAxis::passesThreshold(double displacement) const
{
    return std::abs(displacement) > m_tuning.dragThreshold;
}

double KineticAxis::band(double displacement) const
{
    return band(displacement, m_min, m_max);
}

double KineticAxis::band(double displacement, double min, double max)
{
    // With a maximum of 100, a displacement of 125 exceeds it by 25 and yields 105.
    if (displacement < min)
        return min - std::sqrt(min - displacement);
    if (displacement > max)
        return max + std::sqrt(displacement - max);
    return displacement;
}

double KineticAxis::settle(double offset, double view, double content)
{
    double y = offset;
    // Scaling alone would never quite reach the end, so the last unit is closed in one step.
    if (y > 0) {
        m_velocity = 0;
        y *= m_tuning.topSpring;
        if (y < 1)
            y = 0;
    } else if (content >= view && y < view - content) {
        m_velocity = 0;
        double gap = view - content - y;
        if (gap > 1)
            gap *= m_tuning.endSpring;
        y += gap;
    } else if (content < view && y < 0) {
        m_velocity = 0;
        y *= m_tuning.shortSpring;
        if (y > -1)
            y = 0;
    }
    if (std::abs(m_velocity) > 1) {
        y += m_velocity;
        m_velocity *= m_tuning.glideDecay;
    } else {
        m_velocity = 0;
    }
    return y;
}

void KineticAxis::setIndicatorOpacity(double opacity)
{
    m_opacityTenths = std::clamp(static_cast<int>(std::lround(opacity * 10)), 0, 10);
}

void KineticAxis::fadeIndicator(bool moving)
{
    // Whole tenths avoid the rounding error that repeated adding of 0.1 would build up.
    m_opacityTenths = std::clamp(m_opacityTenths + (moving ? 1 : -1), 0, 10);
}

double KineticAxis::indicatorTop(double offset, double view, double content)
{
    // No content to measure against (an empty or torn-down list): the bar stays at the top.
    if (!(content > 0))
        return 0;
    // Offset -350 in content 1000 with view 300 puts the bar at 105.
    return view * std::min(1.0, -offset / content);
}

} // namespace quillo
