/*
 * Turns a connect request into a room id, a profile and a token, or into a reason for the log. The
 * room comes first, then one check of the argument count makes the fixed indexes that follow
 * valid, then texts, flags and token are read in that order. The first failure ends the parse, so
 * the caller gets a complete result or none.
 */
#include "conference/ConnectParameters.h"

#include "conference/CallArguments.h"

#include "common/TextLimits.h"
#include "common/Token.h"

#include <algorithm>

namespace quillo::conference {

std::optional<std::string> roomFromAddress(std::string_view address)
{
    address = address.substr(0, address.find('?'));
    if (auto scheme = address.find("://"); scheme != std::string_view::npos) {
        const std::size_t path = address.find('/', scheme + 3);
        address = path == std::string_view::npos ? std::string_view {} : address.substr(path);
    }
    while (!address.empty() && address.back() == '/')
        address.remove_suffix(1);
    const std::size_t slash = address.rfind('/');
    const std::string_view segment = slash == std::string_view::npos ? address : address.substr(slash + 1);
    constexpr std::string_view prefix = "room";
    if (!segment.starts_with(prefix))
        return std::nullopt;
    const std::string_view id = segment.substr(prefix.size());
    const bool clean = std::ranges::all_of(id, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    });
    // The empty id needs its own test, because all_of holds for an empty range and "room" alone
    // would pass as clean.
    if (id.empty() || id.size() > 64 || !clean)
        return std::nullopt;
    return std::string(id);
}

std::optional<ConnectParameters> parseConnectParameters(std::string_view tcUrl, std::string_view app,
    const std::vector<rtmp::AmfView>& args, std::size_t maxFieldBytes, std::string& error)
{
    ConnectParameters out;
    auto room = roomFromAddress(tcUrl);
    // A room in tcUrl wins even when app names another one.
    if (!room)
        room = roomFromAddress(app);
    if (!room) {
        error = "the address names no room";
        return std::nullopt;
    }
    // This id comes from the address alone. Parameter 7 goes to the profile's room and is not
    // compared with it.
    out.roomId = std::move(*room);
    // Indexes 0 to 13 are read below; arguments beyond those are ignored.
    if (args.size() < 14) {
        error = "missing connect parameters or token";
        return std::nullopt;
    }
    Profile& p = out.profile;
    struct TextField {
        std::size_t index;
        std::string* target;
        const char* name;
        TextRule rule = TextRule::Line;
        // A value the web service stores: what it accepts (in characters) is accepted here too,
        // however low the general bound is set.
        std::size_t storedChars = 0;
    };
    using namespace text_limits;
    const TextField texts[] = {
        { 0, &p.id, "id" },
        { 1, &p.username, "username", TextRule::Line, kUserNameChars },
        { 2, &p.role, "role" },
        { 7, &p.room, "room" },
        { 8, &p.roomtype, "roomtype", TextRule::Line, kRoomTypeChars },
        { 9, &p.roomname, "roomname", TextRule::Line, kRoomNameChars },
        { 10, &p.roomowner, "roomowner", TextRule::Line, kUserNameChars },
        { 11, &p.roomdescription, "roomdescription", TextRule::Message, kRoomDescriptionChars },
        { 12, &p.peerId, "PeerID", TextRule::Line, kPeerIdChars },
    };
    for (const TextField& field : texts) {
        auto value = readText(args[field.index], std::max(maxFieldBytes, utf8Bytes(field.storedChars)), field.rule);
        if (!value) {
            error = std::string("bad connect parameter ") + field.name;
            return std::nullopt;
        }
        *field.target = std::move(*value);
    }
    struct FlagField {
        std::size_t index;
        bool* target;
        const char* name;
    };
    const FlagField flags[] = {
        { 3, &p.videoActive, "videoActive" },
        { 4, &p.audioActive, "audioActive" },
        { 5, &p.onlineStatus, "onlineStatus" },
        { 6, &p.streamrotation, "streamrotation" },
    };
    for (const FlagField& field : flags) {
        auto value = readFlag(args[field.index]);
        if (!value) {
            error = std::string("bad connect parameter ") + field.name;
            return std::nullopt;
        }
        *field.target = *value;
    }
    // Of the texts only these two must be filled; the others may be empty here.
    if (p.id.empty() || p.username.empty()) {
        error = "empty id or username";
        return std::nullopt;
    }
    const std::string_view token = args[13].asString();
    // The type is tested first, so the text of an argument that is no string is never judged.
    if (!args[13].isString() || token.empty() || token.size() > kMaxTokenBytes) {
        error = "missing token";
        return std::nullopt;
    }
    out.token = std::string(token);
    return out;
}

} // namespace quillo::conference
