/*
 * Plays finger movements on the stage, moved on by repeated advance(nowMs) calls that must share
 * the clock of the start time. FingerMotion turns a path and a duration into one press, a series
 * of moves and one release. DragGesture is a single straight motion of that kind. ScrollToGesture
 * loops through finding the row, waiting for its list to rest and dragging, until the row is in
 * view or a limit is passed.
 */
#include "app/DriveGestures.h"

#include "display/ScrollView.h"
#include "display/Stage.h"

#include <algorithm>
#include <cmath>

namespace quillo {

// ── FingerMotion ──

FingerMotion::FingerMotion(Stage& stage, std::vector<Point> points, double startMs, double ms, Ending ending)
    : m_stage(stage)
    , m_points(std::move(points))
    , m_startMs(startMs)
    , m_ms(std::max(0.0, ms))
    , m_ending(ending)
{
    // Running lengths, one per point: (0,0), (3,4), (3,10) gives 0, 5, 11. at() relies on both
    // vectors having the same size.
    double length = 0;
    m_lengths.push_back(0);
    for (std::size_t i = 1; i < m_points.size(); ++i) {
        length += std::hypot(m_points[i].x - m_points[i - 1].x, m_points[i].y - m_points[i - 1].y);
        m_lengths.push_back(length);
    }
    m_stage.pointerDown(m_points.front().x, m_points.front().y);
    m_last = m_points.front();
}

// Maps a share of the time to a place on the path. With lengths 0, 5, 11 and a Still ending,
// progress 0.5 becomes 0.75, which is 8.25 along the path: the second segment, about 54 % of the
// way through it.
Point FingerMotion::at(double progress) const
{
    const double total = m_lengths.back();
    if (total <= 0 || m_points.size() == 1)
        return m_points.back();
    if (m_ending == Ending::Still) // slows down towards the end, as a hand that places something
        progress = progress * (2 - progress);
    const double along = std::clamp(progress, 0.0, 1.0) * total;
    std::size_t i = 1;
    // Stops at the last segment at the latest, so rounding cannot carry the index past the end.
    while (i + 1 < m_points.size() && m_lengths[i] < along)
        ++i;
    const double span = m_lengths[i] - m_lengths[i - 1];
    const double t = span > 0 ? (along - m_lengths[i - 1]) / span : 1;
    return { m_points[i - 1].x + (m_points[i].x - m_points[i - 1].x) * t,
        m_points[i - 1].y + (m_points[i].y - m_points[i - 1].y) * t };
}

bool FingerMotion::advance(double nowMs)
{
    if (m_released)
        return true;
    // A duration of 0 counts as finished, so the first tick moves to the end and lifts. A late
    // tick also ends exactly on the last point, because progress is capped at 1 before the
    // release.
    const double progress = m_ms > 0 ? (nowMs - m_startMs) / m_ms : 1;
    const Point now = at(std::min(1.0, progress));
    if (!m_last || now.x != m_last->x || now.y != m_last->y) {
        m_stage.pointerMove(now.x, now.y);
        m_last = now;
        ++m_moves;
    }
    if (progress < 1)
        return false;
    if (m_ending == Ending::Still) {
        // One more move where the finger already is: the last step seen is none, so nothing glides.
        m_stage.pointerMove(now.x, now.y);
        ++m_moves;
    }
    m_stage.pointerUp(now.x, now.y);
    m_released = true;
    return true;
}

// ── DragGesture ──

namespace {

std::vector<Point> dragPath(SceneDriver& driver, const std::string& name, double dx, double dy)
{
    const Point from = driver.centreOf(name);
    return { from, { from.x + dx, from.y + dy } };
}

} // namespace

// The path is worked out before the motion is constructed, so an error in finding the control
// comes before any press.
DragGesture::DragGesture(SceneDriver& driver, const std::string& name, double dx, double dy, double nowMs, double ms)
    : m_motion(driver.stage(), dragPath(driver, name, dx, dy), nowMs, ms, FingerMotion::Ending::Flick)
{
}

// ── ScrollToGesture ──

ScrollToGesture::ScrollToGesture(SceneDriver& driver, std::string text, double nowMs, double dragMs)
    : m_driver(driver)
    , m_text(std::move(text))
    , m_dragMs(dragMs)
    , m_phaseStart(nowMs)
{
}

std::string ScrollToGesture::describe() const
{
    return "the list holding \"" + m_text + "\"";
}

bool ScrollToGesture::advance(double nowMs)
{
    if (m_phase == Phase::Drag) {
        if (!m_motion->advance(nowMs))
            return false;
        // The motion exists only during the Drag phase. The code goes straight on to the settle
        // check in the same tick.
        m_motion.reset();
        m_phase = Phase::Settle;
        m_phaseStart = nowMs;
    }
    // Looked up again on every tick: an owner may replace its list at any time (a reload).
    const std::optional<ScrollRow> row = m_driver.findRowText(m_text);
    if (!row) {
        // Losing the row starts a fresh search time, but only on the change into Find; restarting
        // it on every tick would mean the search never timed out.
        if (m_phase != Phase::Find) {
            m_phase = Phase::Find;
            m_phaseStart = nowMs;
        }
        if (nowMs - m_phaseStart >= kFindMs)
            throw SceneDriverError("no shown list holds a row whose text contains \"" + m_text + "\" after "
                + std::to_string(static_cast<long long>(kFindMs)) + " ms");
        return false;
    }
    if (m_phase == Phase::Find) {
        m_phase = Phase::Settle;
        m_phaseStart = nowMs;
    }
    if (!row->view->scrollAtRest()) {
        if (nowMs - m_phaseStart >= kSettleMs)
            throw SceneDriverError(describe() + " (" + SceneDriver::pathOf(row->list.get()) + ") did not come to rest within "
                + std::to_string(static_cast<long long>(kSettleMs)) + " ms");
        return false;
    }
    const double rowY = SceneDriver::rowOnStage(*row).y;
    // Judged only once the list is at rest after a drag. A move of less than 1 pixel counts as
    // stuck, and any larger one sets the count back to 0.
    if (m_rowYBefore) {
        m_stuck = std::abs(rowY - *m_rowYBefore) < 1 ? m_stuck + 1 : 0;
        m_rowYBefore.reset();
    }
    // Tested before the limits, so a row already in view needs no drag and one brought in by the
    // last allowed drag still succeeds.
    if (m_driver.rowInView(*row))
        return true;
    if (m_stuck >= kStuckDrags)
        throw SceneDriverError(
            "dragging " + describe() + " (" + SceneDriver::pathOf(row->list.get()) + ") does not move its rows");
    if (m_drags >= kMaxDrags)
        throw SceneDriverError(
            "the row \"" + m_text + "\" is still outside its list's view after " + std::to_string(kMaxDrags) + " drags");
    startDrag(*row, nowMs);
    return false;
}

void ScrollToGesture::startDrag(const ScrollRow& row, double nowMs)
{
    const Rect view = m_driver.viewOnStage(row);
    const Rect place = SceneDriver::rowOnStage(row);
    // A quarter of the height at most, so low views keep room to drag: a view 40 high gets an
    // inset of 10 and a span of 20.
    const double inset = std::min(kInset, view.height / 4);
    const double span = view.height - 2 * inset;
    if (span <= 0)
        throw SceneDriverError(describe() + " shows no room to drag in");
    if (place.height > view.height + 0.5)
        throw SceneDriverError("the row \"" + m_text + "\" is taller than its list's view");
    // How far the rows must move: down (positive) to bring a row above the view in, up
    // (negative) for one below it; a row taller than the view shows from its top.
    double shift = 0;
    if (place.y < view.y || place.height > view.height)
        shift = view.y - place.y;
    else
        shift = (view.y + view.height) - (place.y + place.height);
    // One drag covers at most the span. In a view from 100 to 500, a row at 900 that is 50 high
    // needs -450 and gets -352, from 476 to 124; the next drag brings the other 98.
    shift = std::clamp(shift, -span, span);
    const double x = view.x + view.width / 2;
    const double fromY = shift < 0 ? view.y + view.height - inset : view.y + inset;
    const Point from { x, fromY };
    m_driver.checkReaches(row.list, from, describe());
    std::vector<Point> path { from };
    const double way = std::min(kThresholdWay, span);
    // A shift of -20 from 476 goes to 426 first and then back to 456.
    if (std::abs(shift) < way) // past the threshold first, then back to where the rows must go
        path.push_back({ x, fromY + (shift < 0 ? -way : way) });
    path.push_back({ x, fromY + shift });
    m_rowYBefore = place.y;
    ++m_drags;
    // Constructing the motion presses at once, so the checks above and the row's old place must
    // come before it.
    m_motion.emplace(m_driver.stage(), std::move(path), nowMs, m_dragMs, FingerMotion::Ending::Still);
    m_phase = Phase::Drag;
}

} // namespace quillo
