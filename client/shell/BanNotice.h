#pragma once
// BanNotice: what a client sees when someone bans it (the server's receive_banneduser) — the
// banned_win window with "from <banning user>", centred on the stage in front of everything,
// taken away on the first tick of bannTimer (4000 ms). The client does nothing else; it stays
// connected.
//
// A second notice while one is showing replaces it and starts the 4000 ms afresh, so no
// window is ever left behind without a timer to take it away.

#include "display/Container.h"
#include "display/Stage.h"
#include "platform/Timers.h"

#include <memory>
#include <string>

namespace quillo {

class BanNotice {
public:
    static constexpr double kShowMs = 4000;
    static constexpr const char* kLayout = "banned_win";

    BanNotice(Stage& stage, Timers& timers);
    ~BanNotice();
    BanNotice(const BanNotice&) = delete;
    BanNotice& operator=(const BanNotice&) = delete;

    void show(const std::string& bannerName);
    // Takes a showing window away now and stops the timer (the room view's teardown).
    void hide();
    bool showing() const { return m_window != nullptr; }
    // The window while it shows (null otherwise).
    const std::shared_ptr<Container>& window() const { return m_window; }

private:
    void takeAway();

    Stage& m_stage;
    Timer m_bannTimer;
    Subscription m_tick;
    std::shared_ptr<Container> m_window;
};

} // namespace quillo
