#pragma once
// RoomPeople: on a wide screen, the people in the room with their presence, in the ground the
// left pane leaves free (between the video row and the menu bar, or below the bar beside the
// banner). A line each: a dot (free, or in a call) and the name, cut with an ellipsis where it is
// too long; as many lines as the place holds, and "+N more" for the rest. It holds no control:
// the room users panel is where a person is chosen.
//
// The chat board owns it and feeds it the participant lists and the screen size; the strip
// places itself on the stage (its parent, the board, is at `parentOrigin`).

#include "display/Container.h"
#include "display/Geometry.h"
#include "model/ParticipantMap.h"
#include "model/RoomScreen.h"

#include <memory>
#include <string>
#include <vector>

namespace quillo {

class TextField;

class RoomPeople final : public Container {
public:
    static constexpr double kLineHeight = 28;
    static constexpr double kLeastWidth = 160;
    static constexpr double kColumnWidth = 200; // a column of names at least this wide
    static constexpr double kLeastHeight = 3 * kLineHeight + 4; // the title and two lines

    RoomPeople();

    // Where the strip goes on this screen; empty where there is no room for it (and on phones).
    static Rect placeOn(const RoomScreen& screen);

    void setPeople(const ParticipantMapPtr& people);
    // Lays the strip out for the screen; `parentOrigin` is where its parent lies on the stage.
    void layout(const RoomScreen& screen, Point parentOrigin);

    std::size_t linesShown() const { return m_linesShown; }

private:
    void redraw();

    ParticipantMapPtr m_people;
    Rect m_place;
    std::shared_ptr<TextField> m_title;
    std::vector<std::shared_ptr<DisplayObject>> m_lines;
    std::size_t m_linesShown { 0 };
};

} // namespace quillo
