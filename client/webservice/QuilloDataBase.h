#pragma once
// QuilloDataBase: the web-service client of the conference room. Each request event raised on
// it starts one independent form POST to the endpoint that the configuration names for that
// operation; each reply becomes one result event raised on it (replies that fail, do not
// decode, or would go to an empty address raise nothing). Every request carries the signed-in
// user's token, which the shell hands over after login or registration.

#include "model/EventDispatcher.h"
#include "model/QuilloEvent.h"
#include "webservice/FormPoster.h"

#include <map>
#include <string>

namespace quillo {

class QuilloDataBase final : public EventDispatcher, public Object {
public:
    explicit QuilloDataBase(Http& http);

    // The signed-in user's token, sent as the form field `token` from now on.
    void setToken(std::string token) { m_token = std::move(token); }

    // The stored endpoint of a configuration attribute ("" when none).
    std::string url(const std::string& attribute) const;
    // What RECEIVE_USERLIST_UPDATE last carried (kept, not read).
    const Value& userList() const { return m_userList; }

    // Operations the events reach (public so that each can be driven on its own).
    void loadRooms(const Record& payload);
    void createRoom(const Record& payload);
    void deleteRoom(const Record& payload);
    void setRoomVideo(const Record& payload);
    void loadRoomWall(const Record& payload);
    void addRoomWall(const Record& payload);
    void deleteRoomWall(const Record& payload);
    void findFriend(const Record& payload);
    void addFriendDatabase(const Record& payload);
    void deleteFriendDatabase(const Record& payload);
    void searchContact(const Record& payload);
    void addBannedUser(const Record& payload);
    void deleteBannedUser(const Record& payload);
    void loadBannedUsers(const Record& payload);
    void getBannedUser(const Record& payload);
    // Carried for the service's profile endpoints; no event reaches them.
    void changeDatabase(const Record& payload);
    void goProfile(const Record& payload);
    void deleteUserProfile(const Record& payload);
    void deleteUserFriendDatabase(const Record& payload);

private:
    // Form field ← payload field.
    struct FieldMap {
        std::string formField;
        std::string payloadField;
    };
    void send(const std::string& attribute, const Record& payload, const std::vector<FieldMap>& fields,
        FormPoster::ReplyHandler onReply);
    void emit(const char* type, Value payload);
    void emitList(const char* type, const char* key, const Record& reply, const std::vector<FormPoster::Column>& columns);
    void storeUrls(const Record& configuration);

    FormPoster m_poster;
    std::map<std::string, std::string> m_urls;
    std::string m_token;
    Value m_userList;
    Subscriptions m_own;
};

} // namespace quillo
