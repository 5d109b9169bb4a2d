// What the four touch lists share and where they differ: tick period, row gap, passing a
// row's PrivatChatUser on, the wall list's re-stacking resize, and the item event class.

#include "widgets/TouchList.h"
#include "widgets/TouchListItemRenderer.h"
#include "widgets/TouchRoomList.h"
#include "widgets/TouchRoomListItemRenderer.h"
#include "widgets/TouchTranslateList.h"
#include "widgets/TouchTranslateListItemRenderer.h"
#include "widgets/TouchWallList.h"
#include "widgets/TouchWallListItemRenderer.h"

#include "display/Stage.h"
#include "support/client/ManualClock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace quillo {
namespace {

// The row at `index` of a list; a missing one fails the test loudly.
template <typename List> auto& rowOf(const List& list, std::size_t index)
{
    auto row = list.itemAt(index);
    if (!row)
        throw std::out_of_range("no row " + std::to_string(index));
    return *row;
}

// Compile-time description of one list for the typed tests: its list and row classes and the
// values in which the lists differ. A further list needs such a struct and an entry in Kinds.
struct UserKind {
    using List = TouchList;
    using Row = TouchListItemRenderer;
    // Six ticks decide when the highlight comes: 6 × 23 = 138 ms here, 6 × 33 = 198 ms for the
    // slower lists.
    static constexpr double tickMs = 23, gap = 1;
    static constexpr bool passesPrivatChat = true;
};
struct RoomKind {
    using List = TouchRoomList;
    using Row = TouchRoomListItemRenderer;
    static constexpr double tickMs = 33, gap = 1;
    static constexpr bool passesPrivatChat = false;
};
struct WallKind {
    using List = TouchWallList;
    using Row = TouchWallListItemRenderer;
    static constexpr double tickMs = 33, gap = 1;
    static constexpr bool passesPrivatChat = false;
};
struct LanguageKind {
    using List = TouchTranslateList;
    using Row = TouchTranslateListItemRenderer;
    // The one list with a wider gap: two rows of 96 would start 99 apart instead of 97.
    static constexpr double tickMs = 23, gap = 3;
    static constexpr bool passesPrivatChat = true;
};

template <typename Kind> class TouchListFamily : public ::testing::Test {
protected:
    using List = typename Kind::List;
    using Row = typename Kind::Row;
    using ItemEvent = typename List::ItemEventType;

    void SetUp() override
    {
        // The list goes on the stage before it gets rows, because being put there is what sets it
        // up.
        list = std::make_shared<List>(clock, 480, 400);
        stage->addChild(list);
        // Twenty rows of 96 or more far exceed the 400 view, so the tests work on a list that can
        // scroll.
        for (int i = 0; i < 20; ++i) {
            auto row = std::make_shared<Row>();
            row->setItemHeight(96);
            list->addListItem(row);
        }
    }

    // Declared first and so destroyed last, after the stage and the list that was built on it.
    test::ManualClock clock;
    std::shared_ptr<Stage> stage = std::make_shared<Stage>(480, 800);
    std::shared_ptr<List> list;
};

using Kinds = ::testing::Types<UserKind, RoomKind, WallKind, LanguageKind>;
TYPED_TEST_SUITE(TouchListFamily, Kinds);

TYPED_TEST(TouchListFamily, RowsStackByTheirHeightPlusTheGap)
{
    // Adds up each row's own rowHeight() instead of assuming 96, since wall rows work out their
    // height from the message.
    double y = 0;
    for (std::size_t i = 0; i < this->list->numItems(); ++i) {
        auto& row = rowOf(*this->list, i);
        EXPECT_EQ(row.rowView().y(), y);
        y += row.rowHeight() + TypeParam::gap;
    }
    // The gap after the last row counts as content too, which is why the running sum matches
    // without a correction.
    EXPECT_EQ(this->list->contentHeight(), y);
}

TYPED_TEST(TouchListFamily, HighlightComesOnTheSixthTickOfItsPeriod)
{
    auto first = this->list->itemAt(0);
    std::vector<std::shared_ptr<typename TestFixture::Row>> selected;
    Subscription watching
        = this->list->template on<typename TestFixture::ItemEvent>("itemSelected", [&selected](const auto& event) {
              selected.push_back(std::dynamic_pointer_cast<typename TestFixture::Row>(event.renderer()));
          });
    this->stage->pointerDown(100, 20);
    this->clock.advance(TypeParam::tickMs * 6 - 1);
    EXPECT_FALSE(first->isSelected());
    this->clock.advance(1);
    EXPECT_TRUE(first->isSelected());
    this->stage->pointerUp(100, 20);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].get(), dynamic_cast<typename TestFixture::Row*>(first.get()));
}

TYPED_TEST(TouchListFamily, PassesPrivatChatUserOnOnlyWhereItShould)
{
    int passed = 0;
    Subscription watching = this->list->addEventListener("PrivatChatUser", [&passed](const Event&) { ++passed; });
    auto row = std::dynamic_pointer_cast<typename TestFixture::Row>(this->list->itemAt(3));
    // Raised on the row itself, so the list's listener hears it only if the list passes it on. A
    // count of exactly 1 also rules out passing it on twice.
    row->dispatchEvent(typename TestFixture::ItemEvent("PrivatChatUser", row));
    EXPECT_EQ(passed, TypeParam::passesPrivatChat ? 1 : 0);
    // The other item events of the rows stop at the list.
    int others = 0;
    Subscription pressed = this->list->addEventListener("itemPressed", [&others](const Event&) { ++others; });
    this->stage->pointerDown(100, 20);
    this->stage->pointerUp(100, 20);
    EXPECT_EQ(others, 0);
}

TEST(TouchWallList, ResizeStacksTheRowsAgainFromTheTop)
{
    test::ManualClock clock;
    auto stage = std::make_shared<Stage>(480, 800);
    auto list = std::make_shared<TouchWallList>(clock, 480, 400);
    stage->addChild(list);
    for (int i = 0; i < 5; ++i) {
        auto row = std::make_shared<TouchWallListItemRenderer>();
        row->setItemHeight(96);
        row->setNachricht("a message long enough to wrap over more lines when the row gets narrow");
        list->addListItem(row);
    }
    // Taken before the list gets narrower, to show below that the rows really wrapped and grew.
    const double wide = list->contentHeight();
    list->resize(160, 400);
    double y = 0;
    for (std::size_t i = 0; i < list->numItems(); ++i) {
        // A row left at its old place would overlap the grown row above it, so each must start
        // where the previous one ends plus the gap of 1.
        EXPECT_EQ(rowOf(*list, i).rowView().y(), y);
        y += rowOf(*list, i).rowHeight() + 1;
    }
    EXPECT_EQ(list->contentHeight(), y);
    EXPECT_GT(list->contentHeight(), wide);
    // The bar's share of the view equals the view's share of the content: a content height of 1000
    // would give 400 / 1000 × 400 = 160.
    EXPECT_NEAR(list->indicator()->height(), 400 / y * 400, 1e-9); // measured after the re-stack
}

TEST(TouchRoomList, ResizeKeepsThePlacesOfTheRows)
{
    test::ManualClock clock;
    auto stage = std::make_shared<Stage>(480, 800);
    auto list = std::make_shared<TouchRoomList>(clock, 480, 400);
    stage->addChild(list);
    for (int i = 0; i < 3; ++i) {
        auto row = std::make_shared<TouchRoomListItemRenderer>();
        row->setItemHeight(96);
        list->addListItem(row);
    }
    // Leaves a hole of one row at the top, which a re-stack would close. That makes it visible
    // whether resize() moves the rows.
    list->removeListItem(0);
    list->resize(200, 400);
    EXPECT_EQ(rowOf(*list, 0).rowView().y(), 97);
    // The removed row's 97 stays in the content height, 291 in all, even though two rows are left.
    EXPECT_EQ(list->contentHeight(), 3 * 97);
}

} // namespace
} // namespace quillo
