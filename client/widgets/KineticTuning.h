#pragma once
// KineticTuning: the numbers that give a kinetic view its feel. The touch lists and the
// scrollers share one algorithm; only these figures differ between them.

namespace quillo {

struct KineticTuning {
    // The pointer must travel more than this from the press before the content follows it.
    double dragThreshold { 40 };
    // Share of the offset kept per step while the content is pulled down past its top.
    double topSpring { 0.3 };
    // Share of the remaining gap closed per step while tall content is pulled up past its end.
    double endSpring { 0.1 };
    // Share of the offset kept per step while content shorter than the view is pulled up.
    double shortSpring { 0.8 };
    // Share of the glide speed kept per step after a flick.
    double glideDecay { 0.9 };

    // The touch lists, stepped by their tick timer.
    static constexpr KineticTuning touchList() { return { 40, 0.3, 0.1, 0.8, 0.9 }; }
    // The scrollers, stepped once per frame.
    static constexpr KineticTuning scroller() { return { 10, 0.8, 0.2, 0.8, 0.95 }; }
};

} // namespace quillo
