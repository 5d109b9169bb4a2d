/*
 * Turns request events raised on this object into form POSTs and raises the answers as result
 * events on the same object. The constructor binds event types to operations, which differ mainly
 * in the configuration attribute, the field mapping and the reply callback they give to send().
 * That function looks up the address, builds the form and posts it; the callback then usually goes
 * through emit() or emitList(). Addresses come only from RECEIVE_DATA_BASE, so a request raised
 * before the first one ends in send() without a post.
 */
#include "webservice/QuilloDataBase.h"

namespace quillo {

namespace {

using Operation = void (QuilloDataBase::*)(const Record&);

// The confirmation text of an add: the name the reply echoes (the requested one if it echoes
// none) and the text of its status.
std::string confirmation(const Record& reply, const char* nameField, const Record& request, const char* requestField,
    const char* added, const char* already)
{
    // With a request for "ann" and the suffixes of addFriendDatabase, status "ok" and no echoed
    // name give "ann is added to contacts."; any other status, or none, gives "ann is in your
    // contacts."
    const Value& echoed = reply[nameField];
    std::string name = echoed.isText() ? echoed.asText() : request[requestField].toText();
    return name + (reply["status"] == "ok" ? added : already);
}

} // namespace

QuilloDataBase::QuilloDataBase(Http& http)
    : m_poster(http)
{
    // An operation is reachable by event only through a row here; the public methods without a row
    // run only when called directly.
    const std::pair<const char*, Operation> requests[] = {
        { QuilloEvent::LOAD_ROOMS, &QuilloDataBase::loadRooms },
        { QuilloEvent::ADD_ROOM, &QuilloDataBase::createRoom },
        { QuilloEvent::DELETE_ROOM, &QuilloDataBase::deleteRoom },
        { QuilloEvent::SET_ROOM_VIDEO, &QuilloDataBase::setRoomVideo },
        { QuilloEvent::LOAD_ROOM_WALL, &QuilloDataBase::loadRoomWall },
        { QuilloEvent::ADD_ROOM_WALL, &QuilloDataBase::addRoomWall },
        { QuilloEvent::DELETE_ROOM_WALL, &QuilloDataBase::deleteRoomWall },
        { QuilloEvent::LOAD_FRIENDS, &QuilloDataBase::findFriend },
        { QuilloEvent::ADD_FRIEND, &QuilloDataBase::addFriendDatabase },
        { QuilloEvent::DELETE_FRIEND, &QuilloDataBase::deleteFriendDatabase },
        { QuilloEvent::SEARCH_USERS, &QuilloDataBase::searchContact },
        { QuilloEvent::ADD_BANN_USER, &QuilloDataBase::addBannedUser },
        { QuilloEvent::DELETE_BANN_USER, &QuilloDataBase::deleteBannedUser },
        { QuilloEvent::LOAD_BANN_USER, &QuilloDataBase::loadBannedUsers },
        { QuilloEvent::GET_BANN_USER, &QuilloDataBase::getBannedUser },
    };
    // The listener keeps its own copy of the member pointer, because this table is gone once the
    // constructor returns while the subscriptions in m_own last as long as the object.
    for (const auto& [type, operation] : requests) {
        m_own += on<QuilloEvent>(
            type, [this, serve = operation](const QuilloEvent& event) { (this->*serve)(event.data().asRecord()); });
    }
    m_own += on<QuilloEvent>(
        QuilloEvent::RECEIVE_DATA_BASE, [this](const QuilloEvent& event) { storeUrls(event.data().asRecord()); });
    m_own
        += on<QuilloEvent>(QuilloEvent::RECEIVE_USERLIST_UPDATE, [this](const QuilloEvent& event) { m_userList = event.data(); });
}

std::string QuilloDataBase::url(const std::string& attribute) const
{
    // Looked up with find, so asking for an unknown attribute adds no entry; an unknown attribute
    // and one stored empty both come back as "", which send() treats alike.
    auto it = m_urls.find(attribute);
    return it == m_urls.end() ? std::string() : it->second;
}

void QuilloDataBase::storeUrls(const Record& configuration)
{
    // Every delivery replaces every address: what the new document lacks is gone.
    m_urls.clear();
    for (const auto& [name, value] : configuration)
        m_urls[name] = value.toText();
}

void QuilloDataBase::send(
    const std::string& attribute, const Record& payload, const std::vector<FieldMap>& fields, FormPoster::ReplyHandler onReply)
{
    // The address is read anew for each request, so a configuration that arrives later applies
    // from the next request on.
    std::string endpoint = url(attribute);
    if (endpoint.empty())
        return; // the configuration names no endpoint: nothing to ask, nothing to report
    FormFields form;
    form.reserve(fields.size() + 1);
    // Each pair reads form field first, payload field second: findFriend with username "ann" sends
    // pseudo=ann. A payload field that is absent still goes out, with empty text.
    for (const auto& field : fields)
        form.emplace_back(field.formField, payload[field.payloadField].toText());
    // The token goes last, which is the extra place reserved above; it is the value held at this
    // moment, empty until setToken() has been called.
    form.emplace_back("token", m_token);
    // No failure handler is passed, so a failed post ends silently and callers must not count on a
    // result event. The callbacks may capture this because m_poster is a member and drops its
    // pending posts when destroyed.
    m_poster.post(endpoint, form, std::move(onReply));
}

void QuilloDataBase::emit(const char* type, Value payload)
{
    // Results leave through the dispatcher that also hears the requests, so a result type must
    // never equal a request type in the constructor's table, or the result would be served as a
    // new request.
    dispatchEvent(QuilloEvent(type, std::move(payload)));
}

void QuilloDataBase::emitList(
    const char* type, const char* key, const Record& reply, const std::vector<FormPoster::Column>& columns)
{
    // The list is wrapped in a record under `key`, where listeners look for it. The event is
    // raised for an empty list too, so a reply without a usable count tells listeners that there
    // are no entries.
    emit(type, Record { { key, FormPoster::countedList(reply, columns) } });
}

// ── rooms ──

void QuilloDataBase::loadRooms(const Record& payload)
{
    send("loadAllRoomsURL", payload, { { "owner", "owner" }, { "searchword", "searchword" } }, [this](const Record& reply) {
        // Columns read the other way round from the form fields: the entry's field comes first,
        // the reply's base name second. It shows only where the two differ, as in findFriend.
        emitList(QuilloEvent::FIND_ROOMS, "allRooms", reply,
            { { "id", "id" }, { "type", "type" }, { "privacy", "privacy" }, { "owner", "owner" },
                { "description", "description" }, { "roomname", "roomname" }, { "video", "video" } });
    });
}

void QuilloDataBase::createRoom(const Record& payload)
{
    send("addRoomURL", payload,
        { { "type", "type" }, { "privacy", "privacy" }, { "owner", "owner" }, { "description", "description" },
            { "roomname", "roomname" } },
        [this](const Record& reply) {
            // Raised for any decoded reply, not just a successful one, so the listener has to
            // check the status.
            emit(QuilloEvent::ROOM_CREATED, Record { { "status", reply["status"] }, { "roomname", reply["roomname"] } });
        });
}

void QuilloDataBase::deleteRoom(const Record& payload)
{
    // The service names the room by owner and name; its id is not sent.
    send("deleteRoomURL", payload,
        { { "type", "type" }, { "privacy", "privacy" }, { "owner", "owner" }, { "description", "description" },
            { "roomname", "roomname" } },
        [this](const Record& reply) { emit(QuilloEvent::ROOM_DELETED, reply); });
}

void QuilloDataBase::setRoomVideo(const Record& payload)
{
    // The room's id travels under another name here: payload "id" becomes form field "roomid".
    send("roomVideoURL", payload, { { "roomid", "id" }, { "video", "video" } },
        [this](const Record& reply) { emit(QuilloEvent::ROOM_VIDEO_SET, reply); });
}

// ── room wall ──

void QuilloDataBase::loadRoomWall(const Record& payload)
{
    // The attribute is a lookup key and must match the configuration letter for letter, its
    // spelling included; changed here alone, url() would return "" and the wall would never be
    // requested.
    send("loadRoomWallMesaageURL", payload,
        { { "roomID", "roomID" }, { "nachrichtID", "nachrichtID" }, { "searchword", "searchword" } },
        [this](const Record& reply) {
            emitList(QuilloEvent::ROOM_WALL_LOADED, "allMessages", reply,
                { { "id", "nachrichtID" }, { "user", "user" }, { "roomID", "roomID" }, { "roomname", "roomname" },
                    { "roomowner", "roomowner" }, { "nachricht", "nachricht" }, { "time", "time" },
                    { "messageart", "messageart" }, { "totalcomments", "totalcomments" } });
        });
}

void QuilloDataBase::addRoomWall(const Record& payload)
{
    send("addRoomWallMesaageURL", payload,
        { { "roomID", "roomID" }, { "roomname", "roomname" }, { "roomowner", "roomowner" }, { "user", "user" },
            { "nachrichtID", "nachrichtID" }, { "nachricht", "nachricht" } },
        [this](const Record& reply) {
            emit(QuilloEvent::ROOM_WALL_ADDED, Record { { "status", reply["status"] } });
        });
}

void QuilloDataBase::deleteRoomWall(const Record& payload)
{
    send("deleteRoomWallMesaageURL", payload,
        { { "roomID", "roomID" }, { "roomowner", "roomowner" }, { "nachrichtID", "nachrichtID" }, { "nachricht", "nachricht" },
            { "messageart", "messageart" } },
        [this](const Record& reply) { emit(QuilloEvent::POSTING_DELETED, reply); });
}

// ── contacts and user search ──

void QuilloDataBase::findFriend(const Record& payload)
{
    // The names swap sides: the payload's username is the owner of the contacts, while username in
    // each resulting entry is the contact, taken from the reply's friend column.
    send("contactsURL", payload, { { "pseudo", "username" } }, [this](const Record& reply) {
        emitList(QuilloEvent::FIND_FRIENDS, "allFriends", reply, { { "username", "friend" }, { "PeerID", "PeerID" } });
    });
}

void QuilloDataBase::addFriendDatabase(const Record& payload)
{
    // The payload is captured by copy because the reply arrives after this call has returned, and
    // confirmation() may still need the requested name.
    send("addFriendDatabaseURL", payload, { { "user", "username" }, { "friend", "friend" } },
        [this, payload](const Record& reply) {
            emit(QuilloEvent::RECEIVE_ADD_FRIEND,
                Record { { "resultat",
                    confirmation(reply, "friend", payload, "friend", " is added to contacts.", " is in your contacts.") } });
        });
}

void QuilloDataBase::deleteFriendDatabase(const Record& payload)
{
    // Completion whatever the status: the menu bar reloads the contacts either way.
    send("deleteFriendDatabaseURL", payload, { { "user", "username" }, { "friend", "friend" } },
        [this](const Record&) { emit(QuilloEvent::RECEIVE_DELETE_FRIEND, Record {}); });
}

void QuilloDataBase::searchContact(const Record& payload)
{
    send("searchURL", payload, { { "searchword", "searchword" } }, [this](const Record& reply) {
        // Read directly instead of through emitList(), which would raise the event for an empty
        // list as well.
        List found = FormPoster::countedList(
            reply, { { "username", "pseudo" }, { "realname", "realname" }, { "adr", "adr" }, { "PeerID", "PeerID" } });
        // No hit: nothing is raised, so the search panel keeps its previous rows.
        if (!found.empty())
            emit(QuilloEvent::FIND_SEARCHED_USERS, Record { { "findedUsers", std::move(found) } });
    });
}

// ── bans ──

void QuilloDataBase::addBannedUser(const Record& payload)
{
    send("addBannUserURL", payload, { { "pseudo", "pseudo" }, { "bannuser", "bannuser" }, { "PeerID", "PeerID" } },
        [this, payload](const Record& reply) {
            emit(QuilloEvent::RECEIVE_ADD_BANNED_USERS,
                Record { { "resultat",
                    confirmation(
                        reply, "bannuser", payload, "bannuser", " is added to banned list.", " is in your banned list.") } });
        });
}

void QuilloDataBase::deleteBannedUser(const Record& payload)
{
    // The reply is ignored and the result carries an empty record, so this event says that the
    // service answered, not that the ban was lifted.
    send("deleteBannUserURL", payload, { { "pseudo", "pseudo" }, { "bannuser", "bannuser" } },
        [this](const Record&) { emit(QuilloEvent::RECEIVE_DELETE_BANNED_USER, Record {}); });
}

void QuilloDataBase::loadBannedUsers(const Record& payload)
{
    send("loadBannUserURL", payload, { { "pseudo", "pseudo" } }, [this](const Record& reply) {
        emitList(QuilloEvent::RECEIVE_LOAD_BANNED_USERS, "allBannedUsers", reply,
            { { "username", "bannuser" }, { "PeerID", "PeerID" } });
    });
}

void QuilloDataBase::getBannedUser(const Record& payload)
{
    // The menu bar asks with PeerID alone; pseudo then goes out empty.
    send("getBannUserURL", payload, { { "pseudo", "pseudo" }, { "PeerID", "PeerID" } }, [this](const Record& reply) {
        emitList(QuilloEvent::RECEIVE_GET_BANNED_USER, "allBannedUsers", reply,
            { { "username", "bannuser" }, { "banner", "banner" } });
    });
}

// ── profile endpoints ──

void QuilloDataBase::changeDatabase(const Record& payload)
{
    // The callback does nothing, so the caller gets no sign of success or failure.
    send("changeDatabaseURL", payload,
        { { "pseudo", "username" }, { "pass", "pass" }, { "realname", "realname" }, { "tel", "tel" }, { "adr", "adr" } },
        [](const Record&) {});
}

void QuilloDataBase::goProfile(const Record& payload)
{
    send("searchProfileURL", payload, { { "pseudo", "username" } }, [this](const Record& reply) {
        // A refused lookup raises nothing, so whoever waits for PROFILE_COMPLETE must cope with it
        // never coming.
        if (reply["status"] != "ok")
            return;
        emit(QuilloEvent::PROFILE_COMPLETE,
            Record { { "username", reply["pseudo"] }, { "realname", reply["realname"] }, { "tel", reply["tel"] },
                { "adr", reply["adr"] } });
    });
}

void QuilloDataBase::deleteUserProfile(const Record& payload)
{
    send("deleteUserDatabaseURL", payload, { { "pseudo", "username" } }, [](const Record&) {});
}

void QuilloDataBase::deleteUserFriendDatabase(const Record& payload)
{
    // Separate from deleteUserProfile(): neither calls the other, and as posts are independent,
    // calling both guarantees no order at the service.
    send("deleteUserFriendDatabaseURL", payload, { { "user", "username" } }, [](const Record&) {});
}

} // namespace quillo
