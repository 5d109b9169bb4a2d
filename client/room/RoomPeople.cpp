/*
 * Finds a free rectangle on a wide screen and fills it with a title and one line per person, made
 * of a presence dot and a name. placeOn() works out the rectangle from the screen's measures
 * alone; layout() stores it and setPeople() stores the map. Both end in redraw(), which drops the
 * old lines and builds new ones from those two stored values. The two calls may come in either
 * order, because the strip stays hidden until it has both a place and a list.
 */
#include "room/RoomPeople.h"

#include "display/Shape.h"
#include "display/TextField.h"
#include "widgets/FittedText.h"
#include "widgets/Looks.h"

#include <algorithm>

namespace quillo {

namespace {

const char* const kTitle = "in this room";
constexpr double kMargin = 10;
constexpr double kTitleSize = 15;
constexpr double kNameSize = 16;
constexpr double kDot = 10;

std::shared_ptr<TextField> label(double size, std::uint32_t colour, bool bold)
{
    auto field = std::make_shared<TextField>();
    field->setFontSize(size);
    field->setColor(colour);
    field->setBold(bold);
    field->setMouseEnabled(false);
    return field;
}

} // namespace

RoomPeople::RoomPeople()
{
    setName("room_people");
    setMouseChildren(false);
    setMouseEnabled(false);
    m_title = label(kTitleSize, looks::kPeopleTitle, true);
    m_title->setName("people_title_txt");
    addChild(m_title);
    setVisible(false);
}

Rect RoomPeople::placeOn(const RoomScreen& s)
{
    if (!s.wide)
        return {};
    const double pane = s.videoWidth;
    // Between the video row and the bar (where the chat pane is at its least width), or below
    // the bar beside the banner: the larger.
    const Rect between { kMargin, s.videoHeight + kMargin, pane - 2 * kMargin, s.barY - s.videoHeight - 2 * kMargin };
    // The lower place starts a sixth of the bar's width and a margin below barY: with barY 600 and
    // barWidth 480 that is 600 + 80 + 10 = 690.
    const double belowTop = s.barY + s.barWidth / 6 + kMargin;
    const double besideBanner = RoomScreen::kBannerX + RoomScreen::kBannerWidth + kMargin;
    const Rect below { besideBanner, belowTop, pane - besideBanner - kMargin, s.height - belowTop - kMargin };
    const auto fits = [](const Rect& r) { return r.width >= kLeastWidth && r.height >= kLeastHeight; };
    const auto area = [](const Rect& r) { return r.width * r.height; };
    // Areas are compared only once both places fit, so two negative sides can't pass as a positive
    // area. A tie goes to the upper place. With 380 × 120 above and 200 × 300 below, both fit, and
    // 45600 < 60000 picks the lower one.
    if (fits(between) && (!fits(below) || area(between) >= area(below)))
        return between;
    if (fits(below))
        return below;
    return {};
}

void RoomPeople::setPeople(const ParticipantMapPtr& people)
{
    // The lines are a snapshot: a change inside the same map shows only after the next setPeople()
    // or layout().
    m_people = people;
    redraw();
}

void RoomPeople::layout(const RoomScreen& screen, Point parentOrigin)
{
    m_place = placeOn(screen);
    // The place is in stage coordinates while a child's position counts from its parent, hence the
    // subtraction.
    setPosition(m_place.x - parentOrigin.x, m_place.y - parentOrigin.y);
    redraw();
}

void RoomPeople::redraw()
{
    // The old lines must leave the container before the vector forgets them, or they would stay on
    // display under the new ones. The title is not in m_lines and so survives.
    for (const auto& line : m_lines)
        removeChild(*line);
    m_lines.clear();
    m_linesShown = 0;
    const bool shown = !m_place.isEmpty() && m_people;
    setVisible(shown);
    if (!shown)
        return;
    const double width = m_place.width;
    m_title->setPosition(0, 0);
    m_title->setWidth(width);
    m_title->setHeight(kLineHeight);
    fitOneLine(*m_title, kTitle, kTitleSize);

    // Lines below the title, in as many columns as the width takes.
    const std::size_t rows = static_cast<std::size_t>(std::max(0.0, (m_place.height - kLineHeight) / kLineHeight));
    // A width of 640 gives 3 columns of about 213 each; 380 gives a single column of the full 380.
    const std::size_t columns = std::max<std::size_t>(1, static_cast<std::size_t>(width / kColumnWidth));
    const double columnWidth = width / static_cast<double>(columns);
    const std::size_t room = rows * columns;
    // With 2 rows and 3 columns there is room for 6: six people are all named, while of nine
    // people five are named and the last line says "+4 more".
    const std::size_t people = m_people->size();
    // When not everyone fits, the last line says how many more there are.
    const std::size_t named = people <= room ? people : (room > 0 ? room - 1 : 0);
    auto at = [&](std::size_t line) {
        return Point { static_cast<double>(line / std::max<std::size_t>(1, rows)) * columnWidth,
            kLineHeight * static_cast<double>(1 + line % std::max<std::size_t>(1, rows)) };
    };
    for (std::size_t i = 0; i < named; ++i) {
        const auto [x, y] = at(i);
        const auto& user = m_people->entries()[i].user;
        // An entry without a user leaves its line blank, since the position comes from the index,
        // and is not counted in m_linesShown.
        if (!user)
            continue;
        auto dot = std::make_shared<Shape>();
        dot->graphics().beginFill(user->onlineStatus ? looks::kPresenceFree : looks::kPresenceBusy);
        dot->graphics().drawCircle(kDot / 2, kDot / 2, kDot / 2);
        dot->graphics().endFill();
        dot->setPosition(x + 2, y + (kLineHeight - kDot) / 2);
        dot->setMouseEnabled(false);
        auto name = label(kNameSize, looks::kPeopleName, false);
        name->setName("person_txt");
        name->setPosition(x + kDot + 8, y + 2);
        name->setWidth(std::max(0.0, columnWidth - kDot - 16));
        name->setHeight(kLineHeight - 2);
        fitOneLine(*name, user->username, kNameSize);
        for (const std::shared_ptr<DisplayObject>& part :
            { std::shared_ptr<DisplayObject>(dot), std::shared_ptr<DisplayObject>(name) }) {
            addChild(part);
            m_lines.push_back(part);
        }
        ++m_linesShown;
    }
    if (named < people && room > 0) {
        const auto [x, y] = at(named);
        auto more = label(kNameSize, looks::kPeopleTitle, false);
        more->setName("people_more_txt");
        more->setPosition(x + kDot + 8, y + 2);
        more->setWidth(std::max(0.0, columnWidth - kDot - 16));
        more->setHeight(kLineHeight - 2);
        fitOneLine(*more, "+" + std::to_string(people - named) + " more", kNameSize);
        addChild(more);
        m_lines.push_back(more);
    }
}

} // namespace quillo
