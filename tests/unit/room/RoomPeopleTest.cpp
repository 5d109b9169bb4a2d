// The people beside the video row: where a wide screen has ground for them, what each line says
// and shows, and how a room larger than the place is told.

#include "room/RoomPeople.h"

#include "display/Shape.h"
#include "display/TextField.h"
#include "widgets/Looks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillo {
namespace {

ParticipantMapPtr room(std::size_t count)
{
    auto map = std::make_shared<ParticipantMap>();
    for (std::size_t i = 0; i < count; ++i) {
        auto user = std::make_shared<QuilloUser>(std::to_string(i), "user" + std::to_string(i));
        user->onlineStatus = i != 1; // the second is in a call
        map->put("k" + std::to_string(i), user);
    }
    return map;
}

std::vector<std::string> names(const RoomPeople& strip)
{
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < strip.numChildren(); ++i) {
        auto text = std::dynamic_pointer_cast<TextField>(strip.childAt(i));
        if (text && text->name() != "people_title_txt")
            shown.push_back(text->text());
    }
    return shown;
}

TEST(RoomPeople, TakesTheGroundAWideScreenLeavesAndNoneOnAPhone)
{
    struct Case {
        double width, height;
        bool listed;
    };
    const Case cases[] = {
        { 480, 800, false }, // a phone: the column has no ground to spare
        { 1280, 800, true }, // below the bar, beside the banner
        { 1024, 768, true }, // the same: the band between the row and the bar is lower
        { 800, 480, false }, // below the bar too little beside the banner
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const RoomScreen screen = RoomScreen::of(c.width, c.height);
        const Rect place = RoomPeople::placeOn(screen);
        EXPECT_EQ(!place.isEmpty(), c.listed);
        RoomPeople strip;
        strip.setPeople(room(2));
        strip.layout(screen, { screen.chatX, screen.chatY });
        EXPECT_EQ(strip.visible(), c.listed);
        if (!c.listed)
            continue;
        EXPECT_EQ(names(strip), (std::vector<std::string> { "user0", "user1" }));
        // On the stage where the board (its parent) puts it.
        EXPECT_NEAR(strip.x() + screen.chatX, place.x, 1e-9);
        EXPECT_NEAR(strip.y() + screen.chatY, place.y, 1e-9);
    }
}

TEST(RoomPeople, EachLineShowsThePresenceAndALargeRoomEndsInMore)
{
    const RoomScreen screen = RoomScreen::of(1280, 800);
    RoomPeople strip;
    strip.layout(screen, { 0, 0 });
    EXPECT_FALSE(strip.visible()) << "nothing to list before the first participant list";
    strip.setPeople(room(2));
    std::vector<std::uint32_t> dots;
    for (std::size_t i = 0; i < strip.numChildren(); ++i) {
        if (auto dot = std::dynamic_pointer_cast<Shape>(strip.childAt(i)))
            dots.push_back(dot->graphics().commands().front().fill.color.rgb);
    }
    EXPECT_EQ(dots, (std::vector<std::uint32_t> { looks::kPresenceFree, looks::kPresenceBusy }));

    strip.setPeople(room(200));
    const std::vector<std::string> shown = names(strip);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.size() - 1, strip.linesShown());
    EXPECT_EQ(shown.back(), "+" + std::to_string(200 - strip.linesShown()) + " more");
    // An empty room again: the lines go, the title stays.
    strip.setPeople(room(0));
    EXPECT_TRUE(names(strip).empty());
}

} // namespace
} // namespace quillo
