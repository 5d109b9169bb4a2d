#pragma once
// QuilloEvent: the one message type between the client's components: a type text plus an
// untyped payload. Every type is a constant whose text equals its name.

#include "model/Event.h"
#include "model/Value.h"

#include <array>
#include <string_view>

// X(NAME, "NAME") for every event type. The first group travels between components; the
// second is defined for completeness and travels nowhere.
#define QUILLO_EVENT_TYPES(X)                                                                                                    \
    X(DEVICE_PEERID, "DEVICE_PEERID")                                                                                            \
    X(INTERNETCONNECTION_YES, "INTERNETCONNECTION_YES")                                                                          \
    X(RECEIVE_DATA_BASE, "RECEIVE_DATA_BASE")                                                                                    \
    X(LOGINSUCCESS, "LOGINSUCCESS")                                                                                              \
    X(REGISTER, "REGISTER")                                                                                                      \
    X(REGISTERSUCCESS, "REGISTERSUCCESS")                                                                                        \
    X(CANCELREGISTER, "CANCELREGISTER")                                                                                          \
    X(SERVERCON_COMPLETE, "SERVERCON_COMPLETE")                                                                                  \
    X(NO_NET_CONNECTION, "NO_NET_CONNECTION")                                                                                    \
    X(SCALE_CHANGED, "SCALE_CHANGED")                                                                                            \
    X(PERFORMANCE, "PERFORMANCE")                                                                                                \
    X(ADD_TO_STAGE, "ADD_TO_STAGE")                                                                                              \
    X(REMOVE_FROM_STAGE, "REMOVE_FROM_STAGE")                                                                                    \
    X(SLEEP_VIDEOS, "SLEEP_VIDEOS")                                                                                              \
    X(WAKE_VIDEOS, "WAKE_VIDEOS")                                                                                                \
    X(REMOVE_VIDEOWINDOWS, "REMOVE_VIDEOWINDOWS")                                                                                \
    X(USER_BUSY, "USER_BUSY")                                                                                                    \
    X(USER_FREE, "USER_FREE")                                                                                                    \
    X(UPDATE_USER_LIST, "UPDATE_USER_LIST")                                                                                      \
    X(UPDATE_ROOMUSER_LIST, "UPDATE_ROOMUSER_LIST")                                                                              \
    X(USERLIST_UPDATED, "USERLIST_UPDATED")                                                                                      \
    X(RECEIVE_USERLIST_UPDATE, "RECEIVE_USERLIST_UPDATE")                                                                        \
    X(ALLUSERLIST_UPDATED, "ALLUSERLIST_UPDATED")                                                                                \
    X(RECEIVE_ALLUSERLIST_UPDATE, "RECEIVE_ALLUSERLIST_UPDATE")                                                                  \
    X(ENTER_ROOM, "ENTER_ROOM")                                                                                                  \
    X(SEND_CHANGE_PROFIL, "SEND_CHANGE_PROFIL")                                                                                  \
    X(REMOVE_USER, "REMOVE_USER")                                                                                                \
    X(CLOSECALL, "CLOSECALL")                                                                                                    \
    X(CAMERA_ACTIV, "CAMERA_ACTIV")                                                                                              \
    X(PUBLISH_STREAM, "PUBLISH_STREAM")                                                                                          \
    X(NET_STREAM_PUBLISHED, "NET_STREAM_PUBLISHED")                                                                              \
    X(UNPUBLISH_STREAM, "UNPUBLISH_STREAM")                                                                                      \
    X(ADD_USER_STREAM, "ADD_USER_STREAM")                                                                                        \
    X(SWITCH_CAM, "SWITCH_CAM")                                                                                                  \
    X(SEND_TEXT_MESSAGE, "SEND_TEXT_MESSAGE")                                                                                    \
    X(RECEIVE_MESSAGE, "RECEIVE_MESSAGE")                                                                                        \
    X(REQUEST_PRIVAT_CHAT_USER, "REQUEST_PRIVAT_CHAT_USER")                                                                      \
    X(CHATSTATUS, "CHATSTATUS")                                                                                                  \
    X(SHOW_CHATER_LIST, "SHOW_CHATER_LIST")                                                                                      \
    X(SHOW_ROOMUSER_LIST, "SHOW_ROOMUSER_LIST")                                                                                  \
    X(SHOW_ROOM_WALL, "SHOW_ROOM_WALL")                                                                                          \
    X(SHOW_TRANSLATE_FROM_LIST, "SHOW_TRANSLATE_FROM_LIST")                                                                      \
    X(RECEIVE_TRANSLATE_FROM_LIST, "RECEIVE_TRANSLATE_FROM_LIST")                                                                \
    X(RECEIVE_TRANSLATE_TO_LIST, "RECEIVE_TRANSLATE_TO_LIST")                                                                    \
    X(CALL_STOP, "CALL_STOP")                                                                                                    \
    X(TELEFON_WEG, "TELEFON_WEG")                                                                                                \
    X(REQUEST_PRIVAT_CALL_USER, "REQUEST_PRIVAT_CALL_USER")                                                                      \
    X(RECEIVE_PRIVAT_REQUEST_CALL, "RECEIVE_PRIVAT_REQUEST_CALL")                                                                \
    X(SEND_PRIVAT_CALL_ACSEPTED, "SEND_PRIVAT_CALL_ACSEPTED")                                                                    \
    X(SEND_PRIVAT_CALL_NOT_ACSEPTED, "SEND_PRIVAT_CALL_NOT_ACSEPTED")                                                            \
    X(RECEIVE_PRIVAT_CALL_ACSEPTED, "RECEIVE_PRIVAT_CALL_ACSEPTED")                                                              \
    X(RECEIVE_PRIVAT_CALL_NOT_ACSEPTED, "RECEIVE_PRIVAT_CALL_NOT_ACSEPTED")                                                      \
    X(SEND_PRIVAT_CALL_START, "SEND_PRIVAT_CALL_START")                                                                          \
    X(RECEIVE_PRIVAT_CALL_START, "RECEIVE_PRIVAT_CALL_START")                                                                    \
    X(SEND_PRIVAT_CALL_STOP, "SEND_PRIVAT_CALL_STOP")                                                                            \
    X(SEND_CALL_STOPED, "SEND_CALL_STOPED")                                                                                      \
    X(RECEIVE_PRIVAT_CALL_STOP, "RECEIVE_PRIVAT_CALL_STOP")                                                                      \
    X(TELEPHON_CLOSE, "TELEPHON_CLOSE")                                                                                          \
    X(TELEPHON_CLOSE_MENUE, "TELEPHON_CLOSE_MENUE")                                                                              \
    X(CLOSECALLMY, "CLOSECALLMY")                                                                                                \
    X(SEND_UPDATE_PARTNER, "SEND_UPDATE_PARTNER")                                                                                \
    X(SEND_CAMERA_CLOSED, "SEND_CAMERA_CLOSED")                                                                                  \
    X(SEND_CAMERA_ON, "SEND_CAMERA_ON")                                                                                          \
    X(SEND_CAMERA_OFF, "SEND_CAMERA_OFF")                                                                                        \
    X(RECEIVE_CAMERA_CLOSED, "RECEIVE_CAMERA_CLOSED")                                                                            \
    X(RECEIVE_CAMERA_STARTED, "RECEIVE_CAMERA_STARTED")                                                                          \
    X(RECEIVE_CAMERA_ON, "RECEIVE_CAMERA_ON")                                                                                    \
    X(RECEIVE_CAMERA_OFF, "RECEIVE_CAMERA_OFF")                                                                                  \
    X(LOAD_FRIENDS, "LOAD_FRIENDS")                                                                                              \
    X(FIND_FRIENDS, "FIND_FRIENDS")                                                                                              \
    X(RECEIVE_FRIENDS, "RECEIVE_FRIENDS")                                                                                        \
    X(SEARCH_USERS, "SEARCH_USERS")                                                                                              \
    X(FIND_SEARCHED_USERS, "FIND_SEARCHED_USERS")                                                                                \
    X(ADD_FRIEND, "ADD_FRIEND")                                                                                                  \
    X(RECEIVE_ADD_FRIEND, "RECEIVE_ADD_FRIEND")                                                                                  \
    X(DELETE_FRIEND, "DELETE_FRIEND")                                                                                            \
    X(RECEIVE_DELETE_FRIEND, "RECEIVE_DELETE_FRIEND")                                                                            \
    X(ADD_BANN_USER, "ADD_BANN_USER")                                                                                            \
    X(RECEIVE_ADD_BANNED_USERS, "RECEIVE_ADD_BANNED_USERS")                                                                      \
    X(DELETE_BANN_USER, "DELETE_BANN_USER")                                                                                      \
    X(RECEIVE_DELETE_BANNED_USER, "RECEIVE_DELETE_BANNED_USER")                                                                  \
    X(LOAD_BANN_USER, "LOAD_BANN_USER")                                                                                          \
    X(RECEIVE_LOAD_BANNED_USERS, "RECEIVE_LOAD_BANNED_USERS")                                                                    \
    X(GET_BANN_USER, "GET_BANN_USER")                                                                                            \
    X(RECEIVE_GET_BANNED_USER, "RECEIVE_GET_BANNED_USER")                                                                        \
    X(LOAD_ROOMS, "LOAD_ROOMS")                                                                                                  \
    X(FIND_ROOMS, "FIND_ROOMS")                                                                                                  \
    X(ADD_ROOM, "ADD_ROOM")                                                                                                      \
    X(ROOM_CREATED, "ROOM_CREATED")                                                                                              \
    X(DELETE_ROOM, "DELETE_ROOM")                                                                                                \
    X(ROOM_DELETED, "ROOM_DELETED")                                                                                              \
    X(SET_ROOM_VIDEO, "SET_ROOM_VIDEO")                                                                                          \
    X(ROOM_VIDEO_SET, "ROOM_VIDEO_SET")                                                                                          \
    X(JUMP_TO_ROOM, "JUMP_TO_ROOM")                                                                                              \
    X(LOAD_ROOM_WALL, "LOAD_ROOM_WALL")                                                                                          \
    X(ROOM_WALL_LOADED, "ROOM_WALL_LOADED")                                                                                      \
    X(ROOM_WALL_UPDATE, "ROOM_WALL_UPDATE")                                                                                      \
    X(ADD_ROOM_WALL, "ADD_ROOM_WALL")                                                                                            \
    X(ROOM_WALL_ADDED, "ROOM_WALL_ADDED")                                                                                        \
    X(DELETE_ROOM_WALL, "DELETE_ROOM_WALL")                                                                                      \
    X(POSTING_DELETED, "POSTING_DELETED")                                                                                        \
    /* defined, unused */                                                                                                        \
    X(INITSERVER, "INITSERVER")                                                                                                  \
    X(CHAT_TAB_CLICKED, "CHAT_TAB_CLICKED")                                                                                      \
    X(UNPUBLISH_STREAM_PARTNER, "UNPUBLISH_STREAM_PARTNER")                                                                      \
    X(SEND_SNAPSHOT_DATA, "SEND_SNAPSHOT_DATA")                                                                                  \
    X(RECEIVE_DATA, "RECEIVE_DATA")                                                                                              \
    X(SEND_LOAD_PRESENTATION, "SEND_LOAD_PRESENTATION")                                                                          \
    X(LOAD_PRESENTATION_URL, "LOAD_PRESENTATION_URL")                                                                            \
    X(REMOVE_PRESENTATION, "REMOVE_PRESENTATION")                                                                                \
    X(SEND_REMOVE_PRESENTATION, "SEND_REMOVE_PRESENTATION")                                                                      \
    X(SEND_GOTO_PAGE, "SEND_GOTO_PAGE")                                                                                          \
    X(RECEIVE_GOTO_PAGE, "RECEIVE_GOTO_PAGE")                                                                                    \
    X(REMOVE_CHAT_ITEM, "REMOVE_CHAT_ITEM")                                                                                      \
    X(ACTIVATE_PTT, "ACTIVATE_PTT")                                                                                              \
    X(DEACTIVATE_PTT, "DEACTIVATE_PTT")                                                                                          \
    X(LOGOUT, "LOGOUT")                                                                                                          \
    X(KEY_DOWN, "KEY_DOWN")                                                                                                      \
    X(KEY_UP, "KEY_UP")                                                                                                          \
    X(ADD_STATUS_MESSAGE, "ADD_STATUS_MESSAGE")                                                                                  \
    X(SHOW_ALL_USER, "SHOW_ALL_USER")                                                                                            \
    X(GET_USER_LIST, "GET_USER_LIST")                                                                                            \
    X(SEND_CAMERA_STARTED, "SEND_CAMERA_STARTED")                                                                                \
    X(STOP_CALL_SOUND, "STOP_CALL_SOUND")                                                                                        \
    X(STOP_WAIT_SOUND, "STOP_WAIT_SOUND")                                                                                        \
    X(CHANGE_PROFIL_USER_LIST, "CHANGE_PROFIL_USER_LIST")                                                                        \
    X(ROOM_LIST_SELECT, "ROOM_LIST_SELECT")                                                                                      \
    X(DATA_BASE, "DATA_BASE")                                                                                                    \
    X(DELETE_FRIEND_DATABASE, "DELETE_FRIEND_DATABASE")                                                                          \
    X(RECEIVE_DELETE_FRIEND_DATABASE, "RECEIVE_DELETE_FRIEND_DATABASE")                                                          \
    X(GET_PROFILE, "GET_PROFILE")                                                                                                \
    X(PROFILE_COMPLETE, "PROFILE_COMPLETE")                                                                                      \
    X(UPDATE_ROOM, "UPDATE_ROOM")                                                                                                \
    X(DELETE_USER_ROOMS, "DELETE_USER_ROOMS")                                                                                    \
    X(CAMERA_ON_OFF, "CAMERA_ON_OFF")                                                                                            \
    X(PAUSE_AUDIO, "PAUSE_AUDIO")                                                                                                \
    X(RESUME_AUDIO, "RESUME_AUDIO")                                                                                              \
    X(LOGIN_NO_CONNECTION, "LOGIN_NO_CONNECTION")                                                                                \
    X(SHOW_TRANSLATE_TO_LIST, "SHOW_TRANSLATE_TO_LIST")                                                                          \
    X(LOST_CONNECTION, "LOST_CONNECTION")                                                                                        \
    X(NO_SUCCES_DATA, "NO_SUCCES_DATA")

namespace quillo {

class QuilloEvent : public Event {
public:
#define QUILLO_DECLARE_TYPE(name, text) static constexpr const char* name = text;
    QUILLO_EVENT_TYPES(QUILLO_DECLARE_TYPE)
#undef QUILLO_DECLARE_TYPE

    struct TypeName {
        std::string_view name; // the constant's identifier
        std::string_view text; // its value
    };
    // Every type constant, in catalogue order.
    static const std::array<TypeName, 140>& allTypes();

    explicit QuilloEvent(std::string type, Value data = {})
        : Event(std::move(type))
        , m_data(std::move(data))
    {
    }

    const Value& data() const
    {
        return m_data;
    }

private:
    Value m_data;
};

} // namespace quillo
