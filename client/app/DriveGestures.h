#pragma once
// DriveGestures: the finger of `quillo --drive` — steps that last, moved on by the script
// runner's ticks. A drag presses, moves the pointer in many small real moves over its time and
// releases, so that whatever follows the finger (a touch list, a kinetic scroller) sees a drag
// as a person makes it: the threshold passed, the rubber band, the glide after the release.
// scroll-to drags the list that holds a row, a screen at a time, until the row is wholly in
// view and the list has come to rest.
//
// Every gesture is bounded: a control that is gone, a list that never settles, a row no list
// holds and a list that does not move under the finger end in SceneDriverError with the reason.

#include "display/SceneDriver.h"

#include <optional>
#include <string>
#include <vector>

namespace quillo {

// A pointer that goes down at the first point and through the others over `ms`, then lifts.
class FingerMotion {
public:
    enum class Ending {
        Flick, // released while moving, as a finger that swipes (the list glides on)
        Still, // held still at the end before the release (the list stays where it was put)
    };

    // Presses at once. `points` has at least one point.
    FingerMotion(Stage& stage, std::vector<Point> points, double startMs, double ms, Ending ending);
    // Moves the pointer to where it is at `nowMs`; lifts it at the end. Returns whether it is up.
    bool advance(double nowMs);
    bool released() const { return m_released; }
    // The moves sent so far.
    int moves() const { return m_moves; }

private:
    Point at(double progress) const;

    Stage& m_stage;
    std::vector<Point> m_points;
    std::vector<double> m_lengths; // of the path up to each point
    double m_startMs;
    double m_ms;
    Ending m_ending;
    std::optional<Point> m_last;
    bool m_released { false };
    int m_moves { 0 };
};

// drag NAME DX DY [MS]
class DragGesture {
public:
    // Throws SceneDriverError when NAME cannot be pressed (gone, covered, off the stage).
    DragGesture(SceneDriver& driver, const std::string& name, double dx, double dy, double nowMs, double ms);
    bool advance(double nowMs) { return m_motion.advance(nowMs); }

private:
    FingerMotion m_motion;
};

// scroll-to TEXT [MS]
class ScrollToGesture {
public:
    static constexpr double kFindMs = 10000; // rows still loading may arrive meanwhile
    static constexpr double kSettleMs = 5000; // a list left alone comes to rest well within
    static constexpr int kMaxDrags = 400; // some 250 screens of rows
    static constexpr int kStuckDrags = 3; // drags in a row that move nothing
    // Keeps the finger this far inside the view's top and bottom edges.
    static constexpr double kInset = 24;
    // More than any list's drag threshold: a shorter way is taken by going past it and back.
    static constexpr double kThresholdWay = 50;

    ScrollToGesture(SceneDriver& driver, std::string text, double nowMs, double dragMs);
    // Returns whether the row is in view and the list at rest; throws when it cannot get there.
    bool advance(double nowMs);
    int drags() const { return m_drags; }

private:
    enum class Phase { Find, Settle, Drag };
    std::string describe() const;
    void startDrag(const ScrollRow& row, double nowMs);

    SceneDriver& m_driver;
    std::string m_text;
    double m_dragMs;
    Phase m_phase { Phase::Find };
    double m_phaseStart;
    std::optional<FingerMotion> m_motion;
    std::optional<double> m_rowYBefore; // the row's place when the drag began
    int m_drags { 0 };
    int m_stuck { 0 };
};

} // namespace quillo
