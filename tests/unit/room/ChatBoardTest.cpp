// The chat board: conversations, sending, receiving, the notice, the title and the header.

#include "unit/room/ChatBoardFixture.h"

#include "display/Button.h"
#include "model/CallStateEvents.h"
#include "widgets/IphoneChatScroller.h"

namespace quillo::test {
namespace {

// Drives a chat board through the events it listens to and through taps and typing on its
// controls, then checks the text shown, the active conversation and the events the board raised.
// An incoming message goes to the public area or to the sender's private one, and a private one
// from outside the active conversation also puts up the notice. Sending takes receiver and mode
// from the active conversation and adds the own line locally. The list of raised events grows
// through a test, and performance() reads from it, so a test clears it just before the step whose
// events it wants to count.
const char* const kPublicChat = "Public chat";

TEST_F(ChatBoardTest, StartsOnThePublicConversationWithTheHangUpButtonHidden)
{
    EXPECT_EQ(ui.text("chatWhoTxt"), kPublicChat);
    EXPECT_TRUE(board->activeChat().isPublic);
    EXPECT_EQ(board->activeChat().id, "public");
    EXPECT_FALSE(ui.isShown("call_close_btn"));
    EXPECT_FALSE(noticeShown());
    EXPECT_EQ(board->find("scroller_mc.holder_mc")->x(), 2);
    EXPECT_EQ(shown(), "");
    // Building the board raises nothing, so a test that never clears the list counts only what its
    // own steps caused.
    EXPECT_TRUE(raised.empty());
}

// Nothing is received in this test, so the line on the screen can only come from the sending
// itself, not from an answer of the server.
TEST_F(ChatBoardTest, SendsOnTheButtonAndOnEnterAndShowsTheOwnLineAtOnceInBold)
{
    send("hello");
    ASSERT_EQ(raisedOf(QuilloEvent::SEND_TEXT_MESSAGE).size(), 1u);
    const Value message = raisedOf(QuilloEvent::SEND_TEXT_MESSAGE)[0].data;
    EXPECT_EQ(message["receiver"], "public");
    EXPECT_EQ(message["fromUser"], "anna");
    EXPECT_EQ(message["msg"], "hello");
    EXPECT_EQ(message["msgmode"], "public");
    EXPECT_EQ(shown(), "anna: hello");
    EXPECT_EQ(ui.text("inputField"), "");

    // The name with its colon is one run and the text another, so the bold of the name cannot
    // spill into the message.
    const TextField* output = &board->publicArea().outputField();
    ASSERT_EQ(output->runs().size(), 2u);
    EXPECT_EQ(output->runs()[0].text, "anna: ");
    EXPECT_TRUE(output->runs()[0].style.bold);
    EXPECT_EQ(output->runs()[1].text, "hello");
    EXPECT_FALSE(output->runs()[1].style.bold);
    EXPECT_EQ(output->runs()[1].style.color, 0x333333u);

    ui.type("inputField", "again");
    // Enter takes the same path as the button: one more event, one more line, and the first line
    // stays above it.
    ui.pressKey();
    EXPECT_EQ(raisedOf(QuilloEvent::SEND_TEXT_MESSAGE).size(), 2u);
    EXPECT_EQ(shown(), "anna: hello\nanna: again");

    // An empty input sends nothing, by button or by Enter.
    ui.type("inputField", "");
    ui.tap("send_btn");
    ui.pressKey();
    EXPECT_EQ(raisedOf(QuilloEvent::SEND_TEXT_MESSAGE).size(), 2u);
    // The line count is checked beside the event count, since an empty input must not leave a bare
    // "anna: " in the area either.
    EXPECT_EQ(board->publicArea().lineCount(), 2u);
}

TEST_F(ChatBoardTest, MessagesCarryTheConversationsReceiverModeAndTheLanguagePairs)
{
    room({ { "bob", "12" } });
    struct Step {
        std::function<void()> before;
        const char* receiver;
        const char* mode;
        const char* from;
        const char* fromKZ;
        const char* to;
        const char* toKZ;
    };
    const Step steps[] = {
        { [] {}, "public", "public", "ENGLISH", "en", "ENGLISH", "en" },
        { [this] { openChat("bob", "12"); }, "12", "private", "ENGLISH", "en", "ENGLISH", "en" },
        { [this] {
             raise(QuilloEvent::RECEIVE_TRANSLATE_FROM_LIST, Record { { "Language", "GERMAN" }, { "LanguageKZ", "de" } });
         },
            "12", "private", "GERMAN", "de", "ENGLISH", "en" },
        { [this] {
             raise(QuilloEvent::RECEIVE_TRANSLATE_TO_LIST, Record { { "Language", "SPANISH" }, { "LanguageKZ", "es" } });
         },
            "12", "private", "GERMAN", "de", "SPANISH", "es" },
        { [this] { ui.tap("public_chat_btn"); }, "public", "public", "GERMAN", "de", "SPANISH", "es" },
    };
    for (const Step& step : steps) {
        step.before();
        raised.clear();
        send("hi");
        auto sent = raisedOf(QuilloEvent::SEND_TEXT_MESSAGE);
        ASSERT_EQ(sent.size(), 1u) << step.receiver;
        const Value& m = sent[0].data;
        EXPECT_EQ(m["receiver"], step.receiver);
        EXPECT_EQ(m["msgmode"], step.mode);
        EXPECT_EQ(m["spracheFrom"], step.from);
        EXPECT_EQ(m["spracheFromKZ"], step.fromKZ);
        EXPECT_EQ(m["spracheTo"], step.to);
        EXPECT_EQ(m["spracheToKZ"], step.toKZ);
        EXPECT_EQ(m["fromUser"], "anna");
        EXPECT_EQ(m["msg"], "hi");
        EXPECT_EQ(m.asRecord().size(), 8u);
    }
    EXPECT_EQ(ui.text("language_txt"), "DE \u2192 ES");
}

// The own line was already added when it was sent, so a message from "anna" is dropped by its
// sender's name in either mode. Without that, the public copy would double the line and the
// private one would open an area for the own user and raise the notice.
TEST_F(ChatBoardTest, IgnoresTheServersCopyOfTheOwnMessages)
{
    send("hello");
    receive("anna", "hello", "public");
    receive("anna", "hello", "private");
    EXPECT_EQ(board->publicArea().lineCount(), 1u);
    EXPECT_EQ(board->privateAreaCount(), 0u);
    EXPECT_FALSE(noticeShown());
}

TEST_F(ChatBoardTest, PublicMessagesGoToThePublicAreaWithoutANotice)
{
    receive("bob", "hi all", "public");
    EXPECT_EQ(shown(), "bob: hi all");
    EXPECT_FALSE(noticeShown());
    // No notice means no request for the high frame rate either.
    EXPECT_TRUE(performance().empty());
}

TEST_F(ChatBoardTest, APrivateMessageFromAnyoneButTheActivePartnerRaisesTheNotice)
{
    room({ { "bob", "12" }, { "carl", "13" } });
    receive("bob", "psst", "private");
    EXPECT_TRUE(noticeShown());
    EXPECT_EQ(ui.text("chatWhoTxt"), "bob"); // the notice's own, on top
    EXPECT_EQ(performance(), (std::vector<std::string> { "up" }));
    EXPECT_EQ(shown(), ""); // still the public conversation
    // Private areas are looked up by the partner's name, while the active conversation's id is the
    // user id taken from the room's map, "12" for bob.
    ASSERT_NE(board->privateArea("bob"), nullptr);
    EXPECT_EQ(board->privateArea("bob")->plainText(), "bob: psst");

    ui.tap("accept_message_btn");
    EXPECT_FALSE(noticeShown());
    // The board's title and the notice's sender field share the name chatWhoTxt. The lookup gives
    // the notice's field while that is shown and the title once it is gone, so the same call reads
    // two different texts here.
    EXPECT_EQ(ui.text("chatWhoTxt"), "Privat chat with bob");
    EXPECT_EQ(board->activeChat().id, "12");
    EXPECT_EQ(shown(), "bob: psst");
    // The list is not cleared in this test, so it shows the whole history: each "up" of a notice
    // is answered by one "down" when it closes.
    EXPECT_EQ(performance(), (std::vector<std::string> { "up", "down" }));

    // From the active partner: no notice; the same area again.
    receive("bob", "second", "private");
    EXPECT_FALSE(noticeShown());
    EXPECT_EQ(board->privateAreaCount(), 1u);
    EXPECT_EQ(shown(), "bob: psst\nbob: second");

    // From someone else while a private conversation is open: the notice.
    receive("carl", "me too", "private");
    EXPECT_TRUE(noticeShown());
    EXPECT_EQ(ui.text("chatWhoTxt"), "carl");
    // Cancelling only takes the notice away: the conversation with bob stays active, and carl's
    // message waits in his own area.
    ui.tap("cancel_message_btn");
    EXPECT_FALSE(noticeShown());
    EXPECT_EQ(ui.text("chatWhoTxt"), "Privat chat with bob");
    EXPECT_EQ(board->privateArea("carl")->plainText(), "carl: me too");
    EXPECT_EQ(performance(), (std::vector<std::string> { "up", "down", "up", "down" }));
}

// Names and texts come from other users and must stay plain text. The sample mixes tags, a bare
// ampersand and a ready-made entity, so both reading it as markup and escaping it twice would
// change what is shown.
TEST_F(ChatBoardTest, ShowsMarkupInMessagesAndNamesLiterally)
{
    const std::string text = R"(<b>x</b> & <font color="red"> &amp; <br>)";
    receive("<b>eve</b>", text, "public");
    EXPECT_EQ(shown(), "<b>eve</b>: " + text);
    const TextField* output = &board->publicArea().outputField();
    // Still two runs, name and text: had the tags been read as markup, the text would have been
    // split or styled.
    ASSERT_EQ(output->runs().size(), 2u);
    EXPECT_FALSE(output->runs()[1].style.bold);
    send(text);
    EXPECT_EQ(raisedOf(QuilloEvent::SEND_TEXT_MESSAGE)[0].data["msg"].asText(), text); // sent as typed
}

TEST_F(ChatBoardTest, TheTitleNamesTheRoomAndCountsTheMapsEntries)
{
    auto map = room({ { "bob", "12" }, { "carl", "13" }, { "dora", "14" }, { "emil", "15" } });
    // Four partners are named but five are counted, because the title takes the size of the whole
    // map, which the own user is part of.
    EXPECT_EQ(ui.text("roomTxt"), "ROOM - Lobby  online: 5");

    // The map refreshes in place; ENTER_ROOM recounts it and reads nothing of its own payload.
    map->put("k16", std::make_shared<QuilloUser>("16", "fred"));
    // The board was handed this same map object, so it sees the added entry without another list
    // update: five and one make six. The room name in the payload must not reach the title.
    raise(QuilloEvent::ENTER_ROOM, Record { { "roomname", "Elsewhere" } });
    EXPECT_EQ(ui.text("roomTxt"), "ROOM - Lobby  online: 6");

    // The own record of the map names the room after a jump.
    auto jumped = std::make_shared<ParticipantMap>();
    auto own = std::make_shared<QuilloUser>("7", "anna");
    own->roomname = "Garden";
    jumped->put("k7", own);
    // This is a different map object, so the board has to let go of the old one; the count drops
    // to its single entry.
    raise(QuilloEvent::RECEIVE_USERLIST_UPDATE, jumped);
    EXPECT_EQ(ui.text("roomTxt"), "ROOM - Garden  online: 1");
}

TEST_F(ChatBoardTest, SwitchesByRequestByCallAndBackToPublic)
{
    room({ { "bob", "12" }, { "carl", "13" } });
    openChat("bob", "12");
    EXPECT_EQ(ui.text("chatWhoTxt"), "Privat chat with bob");
    EXPECT_FALSE(board->activeChat().isPublic);

    // The conversation already shown: nothing but the layout changes.
    openChat("bob", "other");
    // The request is matched by name first: bob is already shown, so the id "other" does not
    // replace "12".
    EXPECT_EQ(board->activeChat().id, "12");

    // A call's chat status looks the id up.
    raise(QuilloEvent::CHATSTATUS, Record { { "fromUser", "anna" }, { "receiver", "carl" } });
    // The event carries only carl's name, so "13" can only come from the room's map.
    EXPECT_EQ(board->activeChat().label, "carl");
    EXPECT_EQ(board->activeChat().id, "13");
    // Switching makes the area when there is none yet, so bob and carl have one each although
    // neither has sent anything.
    EXPECT_EQ(board->privateAreaCount(), 2u);

    // A request naming the own user means the public conversation, whatever the id.
    openChat("anna", "whatever");
    EXPECT_TRUE(board->activeChat().isPublic);
    EXPECT_EQ(ui.text("chatWhoTxt"), kPublicChat);

    // Back to bob first, so that the button has a private conversation to leave.
    openChat("bob", "12");
    raised.clear();
    ui.tap("public_chat_btn");
    EXPECT_TRUE(board->activeChat().isPublic);
    // Going public is announced as a private request naming the own user, the same convention that
    // openChat("anna", ...) relied on above.
    ASSERT_EQ(raisedOf(QuilloEvent::REQUEST_PRIVAT_CHAT_USER).size(), 1u);
    EXPECT_EQ(raisedOf(QuilloEvent::REQUEST_PRIVAT_CHAT_USER)[0].data["receiver"], "anna");

    // Only the active area is shown; the others keep their text.
    EXPECT_TRUE(board->publicArea().clip()->visible());
    EXPECT_FALSE(board->privateArea("bob")->clip()->visible());
}

TEST_F(ChatBoardTest, AJumpBringsTheNewRoomsPublicConversationWithALineForTheEntry)
{
    room({ { "bob", "12" } });
    raise(QuilloEvent::ENTER_ROOM, Record { { "id", "1" }, { "roomname", "Lobby" } });
    EXPECT_EQ(board->publicArea().lineCount(), 0u) << "the first room is no jump";
    openChat("bob", "12");
    send("psst");
    // The lists change within the room: the private conversation stays in front.
    raise(QuilloEvent::ENTER_ROOM, Record { { "id", "1" }, { "roomname", "Lobby" } });
    EXPECT_FALSE(board->activeChat().isPublic);

    raise(QuilloEvent::ENTER_ROOM, Record { { "id", "5" }, { "roomname", "Book <club>" } });
    EXPECT_TRUE(board->activeChat().isPublic);
    EXPECT_EQ(ui.text("chatWhoTxt"), kPublicChat);
    EXPECT_EQ(shown(), "you entered Book <club>");
    EXPECT_EQ(board->publicArea().lineCount(), 1u);
    raised.clear();
    send("hi");
    ASSERT_EQ(raisedOf(QuilloEvent::SEND_TEXT_MESSAGE).size(), 1u);
    EXPECT_EQ(raisedOf(QuilloEvent::SEND_TEXT_MESSAGE)[0].data["msgmode"], "public");
    EXPECT_EQ(raisedOf(QuilloEvent::SEND_TEXT_MESSAGE)[0].data["receiver"], "public");

    // The private conversation is kept and comes back as it was.
    openChat("bob", "12");
    EXPECT_EQ(shown(), "anna: psst");
    // Back to the first room: a jump like any other.
    openChat("anna", "7");
    raise(QuilloEvent::ENTER_ROOM, Record { { "id", "1" }, { "roomname", "Lobby" } });
    EXPECT_EQ(board->publicArea().lineCount(), 3u);
}

// The public conversation has the id "public", and here a user bears that name. The two are kept
// apart by mode and by isPublic; comparing the strings would mix them up, sending this user's
// private lines to everyone.
TEST_F(ChatBoardTest, AUserNamedPublicIsAPartnerLikeAnyOther)
{
    room({ { "public", "12" } });
    receive("public", "hello", "private");
    EXPECT_EQ(board->publicArea().lineCount(), 0u);
    ASSERT_NE(board->privateArea("public"), nullptr);
    EXPECT_TRUE(noticeShown());

    // While the public conversation is shown, a request for that user switches to them.
    ui.tap("cancel_message_btn");
    openChat("public", "12");
    EXPECT_FALSE(board->activeChat().isPublic);
    EXPECT_EQ(ui.text("chatWhoTxt"), "Privat chat with public");
    raised.clear();
    send("hi");
    ASSERT_EQ(raisedOf(QuilloEvent::SEND_TEXT_MESSAGE).size(), 1u);
    // The receiver is the user's id. Were it the name, "public", the message would be addressed
    // like one to the whole room.
    EXPECT_EQ(raisedOf(QuilloEvent::SEND_TEXT_MESSAGE)[0].data["receiver"], "12");
    EXPECT_EQ(raisedOf(QuilloEvent::SEND_TEXT_MESSAGE)[0].data["msgmode"], "private");
    // The own line went to the private area as well, so the public one is still empty.
    EXPECT_EQ(board->publicArea().lineCount(), 0u);
}

TEST_F(ChatBoardTest, ADepartureClosesTheActivePartnersConversationAndTheirNotice)
{
    room({ { "bob", "12" }, { "carl", "13" } });
    openChat("bob", "12");
    // Bob is the active partner, so a private message from carl raises the notice.
    receive("carl", "hey", "private");
    ASSERT_TRUE(noticeShown());
    // This drops the notice's "up" from the list, which is why only a "down" is expected further
    // on.
    raised.clear();

    raise(QuilloEvent::REMOVE_USER, Record {}); // no user named: nothing happens
    EXPECT_TRUE(noticeShown());
    EXPECT_FALSE(board->activeChat().isPublic);

    raise(QuilloEvent::REMOVE_USER, Record { { "id", "12" }, { "user", "bob" } });
    EXPECT_TRUE(board->activeChat().isPublic);
    EXPECT_EQ(ui.text("chatWhoTxt"), kPublicChat);
    // The notice was carl's, and he is still in the room, yet it closes together with bob's
    // conversation.
    EXPECT_FALSE(noticeShown());
    // The notice gives back the frame rate it asked for.
    EXPECT_EQ(performance(), (std::vector<std::string> { "down" }));

    // The notice of a sender who leaves goes with them.
    receive("carl", "bye", "private");
    // Carl was never the active partner, so this departure touches the notice and leaves the
    // public conversation as it is.
    raise(QuilloEvent::REMOVE_USER, Record { { "id", "13" }, { "user", "carl" } });
    EXPECT_FALSE(noticeShown());
    EXPECT_EQ(performance(), (std::vector<std::string> { "down", "up", "down" }));
    EXPECT_EQ(board->privateArea("carl")->lineCount(), 2u); // the messages stay
}

TEST_F(ChatBoardTest, APartnerWhoLeftGetsNothingAndTheAreaSaysSo)
{
    auto map = room({ { "bob", "12" } });
    receive("bob", "hi", "private");
    // The fixture's map keys a user as "k" and the id, so this takes bob out before the board gets
    // the shortened list.
    map->erase("k12");
    raise(QuilloEvent::RECEIVE_USERLIST_UPDATE, map);
    ui.tap("accept_message_btn"); // bob has left: the conversation opens without an id
    EXPECT_EQ(board->activeChat().label, "bob");
    // The name is known from the message, but the id has to come from the map, and bob is no
    // longer there.
    EXPECT_EQ(board->activeChat().id, "");
    raised.clear();

    send("are you there?");
    EXPECT_TRUE(raisedOf(QuilloEvent::SEND_TEXT_MESSAGE).empty());
    // The refusal is written into the area as a line of its own, without a sender's name, and
    // "anna: are you there?" is not added.
    EXPECT_EQ(shown(), "bob: hi\nbob is not in the room: the message was not sent.");
    EXPECT_EQ(ui.text("inputField"), "are you there?"); // nothing typed is lost

    // Back in the room (ids are the accounts'): the next message reaches them.
    map->put("k12", std::make_shared<QuilloUser>("12", "bob"));
    // No event announces bob's return. The id is looked up again when sending, so the text still
    // in the input goes out with the receiver "12".
    ui.tap("send_btn");
    ASSERT_EQ(raisedOf(QuilloEvent::SEND_TEXT_MESSAGE).size(), 1u);
    EXPECT_EQ(raisedOf(QuilloEvent::SEND_TEXT_MESSAGE)[0].data["receiver"], "12");
}

TEST_F(ChatBoardTest, TheInputHoldsAtMostTheServersLimitInBytesAndSaysSo)
{
    EXPECT_FALSE(ui.isShown("noteTxt"));
    EXPECT_TRUE(ui.isShown("inputHint_txt"));
    const std::string full(kMaxChatMessageBytes, 'a');
    ui.type("inputField", full);
    EXPECT_EQ(ui.text("inputField"), full);
    EXPECT_FALSE(ui.isShown("noteTxt"));

    fake.stage->inputText("b");
    EXPECT_EQ(ui.text("inputField"), full);
    EXPECT_TRUE(ui.isShown("noteTxt"));
    EXPECT_FALSE(ui.isShown("inputHint_txt"));
    // The note counts characters: here one a byte.
    EXPECT_EQ(ui.text("noteTxt"), "The message is full: 4096 characters is the most it holds.");

    // Characters of several bytes are cut whole; the caret follows the kept text.
    const std::string euro = "\xE2\x82\xAC"; // three bytes, one character
    std::string many;
    for (int i = 0; i < 2000; ++i)
        many += euro;
    ui.type("inputField", "ab");
    auto input = board->find<TextField>("inputField");
    input->setCaretIndex(1);
    fake.stage->inputText(many);
    const std::string kept = input->text();
    EXPECT_LE(kept.size(), kMaxChatMessageBytes);
    EXPECT_EQ(kept.front(), 'a');
    EXPECT_EQ(kept.back(), 'b');
    EXPECT_EQ((kept.size() - 2) % 3, 0u);
    EXPECT_GT(kept.size(), kMaxChatMessageBytes - 3);
    EXPECT_EQ(input->caretIndex(), kept.size() - 1);
    // Three bytes a character: a third as many.
    EXPECT_EQ(ui.text("noteTxt"),
        "The message is full: " + std::to_string((kept.size() - 2) / 3 + 2) + " characters is the most it holds.");

    ui.tap("send_btn");
    ASSERT_EQ(raisedOf(QuilloEvent::SEND_TEXT_MESSAGE).size(), 1u);
    EXPECT_TRUE(raisedOf(QuilloEvent::SEND_TEXT_MESSAGE)[0].data["msg"].asText() == kept);
    EXPECT_FALSE(ui.isShown("noteTxt"));
    EXPECT_TRUE(ui.isShown("inputHint_txt")); // sent: the input is empty again

    // Text put in by other means than typing is checked when sent.
    input->setText(std::string(kMaxChatMessageBytes + 1, 'c'));
    ui.tap("send_btn");
    EXPECT_EQ(raisedOf(QuilloEvent::SEND_TEXT_MESSAGE).size(), 1u);
    EXPECT_TRUE(ui.isShown("noteTxt"));
    EXPECT_EQ(ui.text("noteTxt"), "The message is full: 4096 characters is the most it holds.");
}

TEST_F(ChatBoardTest, TheHangUpButtonShowsDuringACallAndEndsIt)
{
    raise(QuilloEvent::RECEIVE_PRIVAT_CALL_ACSEPTED);
    EXPECT_TRUE(ui.isShown("call_close_btn"));
    raise(QuilloEvent::TELEFON_WEG);
    EXPECT_FALSE(ui.isShown("call_close_btn"));

    raise(QuilloEvent::RECEIVE_PRIVAT_CALL_ACSEPTED);
    // The button hides at once on the tap, without waiting for a TELEFON_WEG.
    ui.tap("call_close_btn");
    EXPECT_FALSE(ui.isShown("call_close_btn"));
    ASSERT_EQ(raisedOf(QuilloEvent::CALL_STOP).size(), 1u);
    // The stop names the own user as receiver, not the partner.
    EXPECT_EQ(raisedOf(QuilloEvent::CALL_STOP)[0].data, Value(Record { { "receiver", "anna" } }));
}

// The complete list of types is compared, so the order counts and an extra event fails too. The
// order differs between the buttons: USER_BUSY comes first for the private chat and last for the
// room's users.
TEST_F(ChatBoardTest, HeaderButtonsAskForTheirPanelsInOrder)
{
    struct Case {
        const char* button;
        std::vector<std::string> types;
    };
    const Case cases[] = {
        { "privat_chat_btn", { QuilloEvent::USER_BUSY, QuilloEvent::UPDATE_USER_LIST, QuilloEvent::SHOW_CHATER_LIST } },
        { "room_users_btn", { QuilloEvent::UPDATE_USER_LIST, QuilloEvent::SHOW_ROOMUSER_LIST, QuilloEvent::USER_BUSY } },
        { "room_wall_btn", { QuilloEvent::SHOW_ROOM_WALL } },
        { "language_btn", { QuilloEvent::SHOW_TRANSLATE_FROM_LIST } },
    };
    for (const Case& c : cases) {
        raised.clear();
        ui.tap(c.button);
        EXPECT_EQ(types(), c.types) << c.button;
        for (const auto& r : raised) {
            // The request to refresh the list goes out with an empty record; the other events name
            // the own user as receiver.
            if (r.type == QuilloEvent::UPDATE_USER_LIST)
                EXPECT_EQ(r.data, Value(Record {})) << c.button;
            else
                EXPECT_EQ(r.data, Value(Record { { "receiver", "anna" } })) << c.button << " " << r.type;
        }
    }
}

TEST_F(ChatBoardTest, TheInputAsksForTheHighFrameRateWhileItHasFocus)
{
    ui.tap("inputField");
    EXPECT_EQ(performance(), (std::vector<std::string> { "up" }));
    // Sending with the button leaves the focus (and the keyboard) where it is.
    fake.stage->inputText("hi");
    ui.tap("send_btn");
    EXPECT_EQ(raisedOf(QuilloEvent::SEND_TEXT_MESSAGE).size(), 1u);
    EXPECT_EQ(fake.stage->focus(), control("inputField"));
    // Still a single "up": neither typing nor sending asks again while the input keeps the focus.
    EXPECT_EQ(performance(), (std::vector<std::string> { "up" }));
    // A tap outside the input takes the focus away, and only then is the high frame rate given
    // back.
    ui.tap("roomTxt");
    EXPECT_EQ(performance(), (std::vector<std::string> { "up", "down" }));
}

TEST_F(ChatBoardTest, OverflowingMessagesLeaveTheViewOnTheLastLineAcrossASizeChange)
{
    for (int i = 0; i < 10; ++i)
        receive("bob", "message " + std::to_string(i), "public");
    const ChatArea& area = board->publicArea();
    // ASSERT macros need a function returning void and leave just that function, so a failed one
    // ends this check and not the test.
    auto check = [&](const char* when) {
        const IphoneChatScroller* scroller = board->scroller();
        ASSERT_NE(scroller, nullptr);
        double a = board->geometry().messageHeight;
        // The field is 10 higher than its text. With text 190 high the field is 200, and a view of
        // 73.23 would need an offset of -126.77 to show its end.
        double field = area.textHeight() + 10;
        ASSERT_GT(field, a) << when;
        EXPECT_NEAR(scroller->autoscrollHeight(), -(field - a), 1e-9) << when;
        EXPECT_NEAR(scroller->totalScrollHeight(), field, 1e-9) << when;
        EXPECT_EQ(scroller->heightView(), a) << when;
        EXPECT_EQ(scroller->y(), board->geometry().headerHeight) << when;
        EXPECT_TRUE(scroller->attached()) << when;
        // The view's bottom is the last line's bottom (plus the field's margin).
        EXPECT_NEAR(scroller->autoscrollHeight() + field, a, 1e-9) << when;
    };
    check("after the messages");
    // The size change replaces the scroller. Holding the old one here keeps it alive, so that its
    // being let go can be checked below.
    auto before = std::dynamic_pointer_cast<const IphoneChatScroller>(board->scroller()->shared_from_this());
    scale(540, 960);
    // At 540 × 960 the message area is 166.13 high, so eight more lines go in before the overflow
    // is checked again.
    receive("bob", "one more", "public");
    receive("bob", "and one more so that 540 wide overflows too", "public");
    for (int i = 0; i < 6; ++i)
        receive("bob", "filler " + std::to_string(i), "public");
    check("after a size change");
    // The old scroller has left the board and is detached, while the content's holder has moved
    // over to the new one.
    EXPECT_EQ(before->parent(), nullptr);
    EXPECT_FALSE(before->attached());
    EXPECT_EQ(board->find("scroller_mc.holder_mc")->parent(), board->scroller());
    // The notice stays on top of the new scroller.
    EXPECT_EQ(board->childAt(board->numChildren() - 1)->name(), "privatchatrequestwindow_mov");
}

TEST_F(ChatBoardTest, BadMessagesAreShownBoundedOrDropped)
{
    std::string huge(1 << 20, 'x');
    const Value payloads[] = {
        Value {},
        Value("text"),
        Record {},
        Record { { "fromUser", 5 }, { "msg", "x" }, { "msgMode", "public" } },
        Record { { "fromUser", "" }, { "msg", "x" }, { "msgMode", "private" } },
        Record { { "fromUser", "bob" }, { "msg", List {} }, { "msgMode", "public" } },
        Record { { "fromUser", "bob" }, { "msgMode", "public" } },
    };
    for (const Value& payload : payloads)
        raise(QuilloEvent::RECEIVE_MESSAGE, payload);
    EXPECT_EQ(board->publicArea().lineCount(), 0u);
    EXPECT_EQ(board->privateAreaCount(), 0u);

    receive("bob", huge, "public");
    receive("bob",
        std::string("a\x01\x7f"
                    "b\xff\xc3(\xed\xa0\x80\tc\nd"),
        "public");
    receive("stranger", "who am I?", "private"); // nobody in the map knows them: shown all the same
    EXPECT_EQ(board->publicArea().lineCount(), 2u);
    std::string text = board->publicArea().plainText();
    EXPECT_LT(text.size(), kMaxChatMessageBytes + 200);
    EXPECT_NE(text.find("x\xE2\x80\xA6"), std::string::npos); // cut, and says so
    EXPECT_NE(text.find("bob: a\xEF\xBF\xBD\xEF\xBF\xBD"
                        "b\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD c d"),
        std::string::npos);
    EXPECT_EQ(board->privateArea("stranger")->plainText(), "stranger: who am I?");

    // A board taken off the screen still takes messages.
    fake.stage->removeChild(*board);
    receive("bob", "late", "public");
    raise(QuilloEvent::SCALE_CHANGED, Record { { "xmore", "wide" }, { "ymore", -5 } });
    EXPECT_EQ(board->publicArea().lineCount(), 3u);
    EXPECT_FALSE(board->scroller()->attached());
}

} // namespace
} // namespace quillo::test

namespace quillo::test {

TEST_F(ChatBoardTest, ABoardLetGoWhileItRaisesStopsThere)
{
    // A private line from bert shows the notice, which asks for the high frame rate; the
    // listener takes the board away right then. The board must not go on (under the sanitizer
    // any touch of itself afterwards is an error).
    subscriptions += board->on<QuilloEvent>(QuilloEvent::PERFORMANCE, [this](const QuilloEvent&) {
        fake.stage->removeChild(*board);
        board.reset();
    });
    std::weak_ptr<QuilloChatBoard> weak = board;
    QuilloChatBoard* raw = board.get(); // nothing holds the board but the fixture
    raw->dispatchEvent(
        QuilloEvent(QuilloEvent::RECEIVE_MESSAGE, Record { { "fromUser", "bert" }, { "msg", "hi" }, { "msgMode", "private" } }));
    EXPECT_TRUE(weak.expired());
    ASSERT_FALSE(raisedOf(QuilloEvent::PERFORMANCE).empty());
}

} // namespace quillo::test

namespace quillo::test {

TEST_F(ChatBoardTest, AMissedCallLeavesALineInThePublicConversation)
{
    room({ { "bob", "12" } });
    raise(CallStateEvents::MISSED_CALL, Record { { "fromUser", "bob <b>" } });
    EXPECT_EQ(shown(), "missed call from bob <b>"); // the name as it is, no markup
    // Written into the room's conversation even while a private one is in front.
    openChat("bob", "12");
    raise(CallStateEvents::MISSED_CALL, Record { { "fromUser", "bob" } });
    EXPECT_EQ(board->publicArea().lineCount(), 2u);
    // A notice without a caller says nothing.
    raise(CallStateEvents::MISSED_CALL, Record {});
    raise(CallStateEvents::MISSED_CALL, Record { { "fromUser", List {} } });
    EXPECT_EQ(board->publicArea().lineCount(), 2u);
}

} // namespace quillo::test

namespace quillo::test {

TEST_F(ChatBoardTest, TheMuteSitsBesideTheHangUpDuringACallAndEndsWithIt)
{
    std::vector<Value> told;
    Subscription controller = board->on<QuilloEvent>(
        CallStateEvents::MUTE_MICROPHONE, [&told](const QuilloEvent& event) { told.push_back(event.data()["muted"]); });
    EXPECT_FALSE(ui.isShown("mute_btn"));
    raise(QuilloEvent::RECEIVE_PRIVAT_CALL_ACSEPTED);
    ASSERT_TRUE(ui.isShown("mute_btn"));
    const Rect mute = control("mute_btn")->getBounds(nullptr);
    const Rect hangUp = control("call_close_btn")->getBounds(nullptr);
    // Its neighbour on the left, in the header's slot of the same size (the face a little inset).
    EXPECT_NEAR(mute.right(), hangUp.x, 3);
    EXPECT_NEAR(mute.y, hangUp.y, 3);
    EXPECT_NEAR(mute.width, hangUp.width, 5);
    EXPECT_EQ(ui.text("mute_txt"), "mute");

    ui.tap("mute_btn");
    EXPECT_EQ(ui.text("mute_txt"), "unmute");
    ui.tap("mute_btn");
    EXPECT_EQ(ui.text("mute_txt"), "mute");
    EXPECT_EQ(told, (std::vector<Value> { true, false }));

    // Muted when the call ends: the mute ends with it, and the next call starts heard.
    ui.tap("mute_btn");
    told.clear();
    raise(QuilloEvent::TELEFON_WEG);
    EXPECT_FALSE(ui.isShown("mute_btn"));
    EXPECT_EQ(told, (std::vector<Value> { false }));
    raise(QuilloEvent::RECEIVE_PRIVAT_CALL_ACSEPTED);
    EXPECT_EQ(ui.text("mute_txt"), "mute");
    // Hanging up on the board takes both buttons away; an unmuted end tells nothing.
    told.clear();
    ui.tap("call_close_btn");
    EXPECT_FALSE(ui.isShown("mute_btn"));
    EXPECT_TRUE(told.empty());
}

} // namespace quillo::test
