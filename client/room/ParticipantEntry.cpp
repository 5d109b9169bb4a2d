/*
 * Converts loosely typed server entries into user records through three small readers, one each
 * for flags, texts and integers. Both makeUser and refresh go through them, so a member reads the
 * same way on first sight and on later updates.
 */
#include "room/ParticipantEntry.h"

#include <cmath>
#include <limits>

namespace quillo::participant_entry {

bool flag(const Value& value)
{
    return value == "true";
}

std::string text(const Value& value)
{
    if (value.isText())
        return value.asText();
    if (value.isNumber() && std::isfinite(value.asNumber()))
        return value.toText();
    return {};
}

std::int32_t int32Of(const Value& value)
{
    double number = value.toNumber();
    // The range is tested before the cast because converting an out-of-range double to an integer
    // is undefined. 2147483648 therefore gives 0, while 3.7 passes and is truncated to 3.
    if (!std::isfinite(number) || number < std::numeric_limits<std::int32_t>::min()
        || number > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(number);
}

bool isEntry(const Value& entry)
{
    return entry.isRecord() && !text(entry["pseudo"]).empty();
}

UserPtr makeUser(const Value& entry)
{
    return std::make_shared<QuilloUser>(text(entry["id"]), text(entry["pseudo"]), text(entry["role"]), int32Of(entry["appId"]),
        flag(entry["audio"]), flag(entry["webcam"]), flag(entry["onlineStatus"]), flag(entry["streamrotation"]),
        text(entry["room"]), text(entry["roomtype"]), text(entry["roomname"]), text(entry["roomowner"]),
        text(entry["roomdescription"]), text(entry["PeerID"]));
}

// Writes into the existing object, so everyone holding this UserPtr sees the new values; `audio`,
// `room` and `PeerID` are not read again here.
void refresh(QuilloUser& user, const Value& entry)
{
    user.role = text(entry["role"]); // kept as the text, as for a new entry
    user.videoActive = flag(entry["webcam"]);
    user.onlineStatus = flag(entry["onlineStatus"]);
    user.streamrotation = flag(entry["streamrotation"]);
    user.roomtype = text(entry["roomtype"]);
    user.roomname = text(entry["roomname"]);
    user.roomowner = text(entry["roomowner"]);
    user.roomdescription = text(entry["roomdescription"]);
}

} // namespace quillo::participant_entry
