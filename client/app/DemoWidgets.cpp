/*
 * Fills the stage with generated content to scroll and select. A single status line is kept
 * throughout, while layOut() rebuilds the list and the scroller when the screen is made and at
 * every RESIZE event. Row and message texts depend only on their index, so a rebuild brings the
 * same content back. A selection in the list travels through its ITEM_SELECTED event to the status
 * line. The destructor takes all three controls off the stage.
 */
#include "app/DemoWidgets.h"

#include "display/Markup.h"
#include "display/TextField.h"
#include "widgets/IphoneChatScroller.h"
#include "widgets/TouchList.h"
#include "widgets/TouchListItemRenderer.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace quillo {

namespace {

constexpr int kUsers = 200;
constexpr int kMessages = 60;
constexpr double kStatusHeight = 48;

class DemoWidgetsScreen final : public Object {
public:
    explicit DemoWidgetsScreen(AppContext& context)
        : m_stage(context.stage)
        , m_timers(context.timers)
    {
        m_status->setFontSize(22);
        m_status->setColor(0xFFFFFF);
        m_status->setText("Drag, flick, or hold a row to select it.");
        m_stage.addChild(m_status);
        // The handler captures `this`, so it must not outlive the screen. m_resize is declared
        // last and is therefore the first member destroyed, before the controls layOut() works on.
        m_resize = m_stage.addEventListener(DisplayEventType::RESIZE, [this](const Event&) { layOut(); });
        layOut();
    }

    ~DemoWidgetsScreen() override
    {
        if (m_list)
            m_list->removeFromParent();
        if (m_scroller)
            m_scroller->removeFromParent();
        m_status->removeFromParent();
    }

private:
    // The list takes the upper 60 % of the screen, the status line sits below it and the chat
    // scroller takes the rest. Like the room screen, the demo builds a new list and scroller for
    // every size.
    void layOut()
    {
        // At least 1 each way, so a stage without a size yet still gives the arithmetic below
        // positive values.
        const double w = std::max(1.0, m_stage.stageWidth());
        const double h = std::max(1.0, m_stage.stageHeight());
        const double listHeight = std::floor(h * 0.6);

        if (m_list)
            m_list->removeFromParent(); // tears the old list down
        m_list = std::make_shared<TouchList>(m_timers, w, listHeight);
        m_stage.addChild(m_list);
        for (int i = 0; i < kUsers; ++i)
            m_list->addListItem(makeUser(i));
        m_selecting = m_list->on<ListItemEvent>(ListItemEvent::ITEM_SELECTED,
            [this](const ListItemEvent& event) { m_status->setText("selected: " + event.renderer()->username()); });

        // On a stage 960 high the list takes 576, the status line lies at 584 with a height of 40,
        // and the scroller begins at 624 with 336 left for it.
        m_status->setPosition(10, listHeight + 8);
        m_status->setWidth(w - 20);
        m_status->setHeight(kStatusHeight - 8);

        if (m_scroller)
            m_scroller->removeFromParent();
        const double top = listHeight + kStatusHeight;
        const double viewHeight = std::max(1.0, h - top);
        auto [content, contentHeight] = makeChat(w);
        const bool fits = contentHeight <= viewHeight;
        // When the chat is taller than the view, the last two arguments are minus the overflow and
        // the full content height: 2000 in a view of 336 gives -1664 and 2000. A chat that fits
        // gives 0 and the view height.
        m_scroller = std::make_shared<IphoneChatScroller>(
            content, w, viewHeight, fits ? 0 : -(contentHeight - viewHeight), fits ? viewHeight : contentHeight);
        m_scroller->setY(top);
        m_stage.addChild(m_scroller);
    }

    // The periods 3, 5, 7, 11 and 17 share no factor, so the traits meet in many combinations.
    // Index 22 becomes "user 23" with status "false", room 2, owner 3, and both privatchat and
    // label "true". Rows with status "off" get no room, owner or description.
    static std::shared_ptr<TouchListItemRenderer> makeUser(int i)
    {
        static const char* const statuses[] = { "true", "false", "off" };
        auto row = std::make_shared<TouchListItemRenderer>();
        row->setUsername("user " + std::to_string(i + 1));
        row->setOnlinestatus(statuses[i % 3]);
        if (i % 3 != 2) {
            row->setRoomname("room " + std::to_string(i % 7 + 1));
            row->setOwner("owner " + std::to_string(i % 5 + 1));
            row->setDescription("a demo room");
        }
        row->setPrivatchat(i % 11 == 0 ? "true" : "false");
        row->setLabel(i % 17 == 5 ? "true" : "false");
        row->setItemHeight(96);
        return row;
    }

    struct Chat {
        std::shared_ptr<Container> content;
        double height;
    };
    static Chat makeChat(double width)
    {
        auto content = std::make_shared<Container>();
        double y = 8;
        for (int i = 0; i < kMessages; ++i) {
            auto line = std::make_shared<TextField>();
            line->setFontSize(22);
            line->setMultiline(true);
            line->setWordWrap(true);
            line->setWidth(std::max(0.0, width - 30));
            std::string sender = "user " + std::to_string(i % 9 + 1);
            std::string text = i % 4 ? "message " + std::to_string(i + 1) + " of the demo conversation"
                                     : "a longer message that wraps over more than one line, number " + std::to_string(i + 1);
            line->setHtmlText("<font color=\"#1c3a78\"><b>" + escapeMarkup(sender) + ":</b></font> " + escapeMarkup(text));
            // The height can be measured only now, since wrapping depends on the font, width and
            // text set above.
            line->setHeight(line->textHeight() + 2 * TextField::kGutter);
            line->setPosition(10, y);
            y += line->height() + 6;
            content->addChild(line);
        }
        // Drawn after the loop because the background must cover the final y, which is known only
        // once all lines are stacked.
        content->graphics().beginFill(0xFFFFFF);
        content->graphics().drawRect(0, 0, width, y);
        content->graphics().endFill();
        return { content, y };
    }

    // Held by reference: the context's stage and timers must outlive this screen.
    Stage& m_stage;
    Timers& m_timers;
    std::shared_ptr<TextField> m_status { std::make_shared<TextField>() };
    std::shared_ptr<TouchList> m_list;
    std::shared_ptr<IphoneChatScroller> m_scroller;
    Subscription m_selecting;
    Subscription m_resize;
};

} // namespace

// The caller must keep the returned object for as long as the demo is to be seen, since destroying
// it removes the controls.
std::unique_ptr<Object> makeDemoWidgets(AppContext& context)
{
    return std::make_unique<DemoWidgetsScreen>(context);
}

} // namespace quillo
