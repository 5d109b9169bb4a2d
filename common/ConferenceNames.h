// The names the client and the conference server call each other by, written once for both:
// the remote calls the client makes (call::), the callbacks the server makes on the client
// (callback::), and the call signals the server relays from one partner to the other (the
// call's name in, the callback's name out).
#pragma once

#include <array>
#include <string_view>

namespace quillo::conference {

namespace call {
// The string is what the two programs have to agree on, while the constant's name is for our code
// alone. Two names, this one and changeProfilGlobal, exist with the same text in both namespaces,
// so the namespace tells which direction is meant.
inline constexpr std::string_view changeProfil = "changeProfil";
inline constexpr std::string_view changeProfilGlobal = "changeProfilGlobal";
inline constexpr std::string_view send_public = "send_public";
inline constexpr std::string_view send_private = "send_private";
inline constexpr std::string_view request_private_call = "request_private_call";
// The spelling is part of the agreed name, here as in call_stoped and the matching callbacks.
// Correcting it in one program alone would stop the names from matching.
inline constexpr std::string_view private_call_acsepted = "private_call_acsepted";
inline constexpr std::string_view private_call_not_acsepted = "private_call_not_acsepted";
inline constexpr std::string_view start_private_call = "start_private_call";
// A different signal from call_stoped below: each has its own callback in kCallSignals, so they
// can't stand in for one another.
inline constexpr std::string_view stop_private_call = "stop_private_call";
inline constexpr std::string_view call_stoped = "call_stoped";
inline constexpr std::string_view update_partner = "update_partner";
inline constexpr std::string_view camera_closed = "camera_closed";
inline constexpr std::string_view camera_on = "camera_on";
inline constexpr std::string_view camera_off = "camera_off";
inline constexpr std::string_view banned_user = "banned_user";
// This and getAllUserList are calls without an entry in kCallSignals, as are the two profile
// changes and the two send calls. The other eleven are relayed to a partner.
inline constexpr std::string_view getUserList = "getUserList";
inline constexpr std::string_view getAllUserList = "getAllUserList";
} // namespace call

namespace callback {
inline constexpr std::string_view receivePublicMsg = "receivePublicMsg";
inline constexpr std::string_view receivePrivateMsg = "receivePrivateMsg";
inline constexpr std::string_view removeuser = "removeuser";
inline constexpr std::string_view changeProfil = "changeProfil";
inline constexpr std::string_view changeProfilGlobal = "changeProfilGlobal";
inline constexpr std::string_view receivePrivate_request_call = "receivePrivate_request_call";
inline constexpr std::string_view receivePrivate_call_acsepted = "receivePrivate_call_acsepted";
inline constexpr std::string_view receivePrivate_call_not_acsepted = "receivePrivate_call_not_acsepted";
inline constexpr std::string_view receivePrivate_call_start = "receivePrivate_call_start";
inline constexpr std::string_view receivePrivate_call_stop = "receivePrivate_call_stop";
inline constexpr std::string_view receive_call_stoped = "receive_call_stoped";
inline constexpr std::string_view receiveCamera_closed = "receiveCamera_closed";
// No call is paired with this one in kCallSignals, unlike the closed, off and on callbacks around
// it.
inline constexpr std::string_view receiveCamera_started = "receiveCamera_started";
inline constexpr std::string_view receiveCamera_off = "receiveCamera_off";
inline constexpr std::string_view receiveCamera_on = "receiveCamera_on";
inline constexpr std::string_view receive_update_partner = "receive_update_partner";
inline constexpr std::string_view receive_banneduser = "receive_banneduser";
// The three presentation callbacks have no counterpart among the calls either.
inline constexpr std::string_view loadPresentationData = "loadPresentationData";
inline constexpr std::string_view removePresentation = "removePresentation";
inline constexpr std::string_view gotoPresentationPage = "gotoPresentationPage";
} // namespace callback

// Every call the client may make, and every callback the server may make on it.
inline constexpr std::array<std::string_view, 17> kCalls {
    call::changeProfil,
    call::changeProfilGlobal,
    call::send_public,
    call::send_private,
    call::request_private_call,
    call::private_call_acsepted,
    call::private_call_not_acsepted,
    call::start_private_call,
    call::stop_private_call,
    call::call_stoped,
    call::update_partner,
    call::camera_closed,
    call::camera_on,
    call::camera_off,
    call::banned_user,
    call::getUserList,
    call::getAllUserList,
};
// The size is written out, so a name added without raising 20 fails to compile. Raising it without
// adding a name does compile and leaves an empty name at the end. A new constant above does not
// get in here by itself.
inline constexpr std::array<std::string_view, 20> kCallbacks {
    callback::receivePublicMsg,
    callback::receivePrivateMsg,
    callback::removeuser,
    callback::changeProfil,
    callback::changeProfilGlobal,
    callback::receivePrivate_request_call,
    callback::receivePrivate_call_acsepted,
    callback::receivePrivate_call_not_acsepted,
    callback::receivePrivate_call_start,
    callback::receivePrivate_call_stop,
    callback::receive_call_stoped,
    callback::receiveCamera_closed,
    callback::receiveCamera_started,
    callback::receiveCamera_off,
    callback::receiveCamera_on,
    callback::receive_update_partner,
    callback::receive_banneduser,
    callback::loadPresentationData,
    callback::removePresentation,
    callback::gotoPresentationPage,
};

// A call signal between two partners (fromUser, receiver): the server hands `call` on to the
// receiver as `callback` with the sender's name.
struct CallSignal {
    // Both are views of string literals, which live as long as the program, so a CallSignal can be
    // copied and kept freely.
    std::string_view call;
    std::string_view callback;
};
// The callback's name can't be worked out from the call's by a fixed rule: stop_private_call
// becomes receivePrivate_call_stop, but banned_user becomes receive_banneduser. That is why the
// pairs are listed. A new signal needs a constant in each namespace, an entry in kCalls and in
// kCallbacks, and a pair here, with all three sizes raised by one.
inline constexpr std::array<CallSignal, 11> kCallSignals { {
    { call::request_private_call, callback::receivePrivate_request_call },
    { call::private_call_acsepted, callback::receivePrivate_call_acsepted },
    { call::private_call_not_acsepted, callback::receivePrivate_call_not_acsepted },
    { call::start_private_call, callback::receivePrivate_call_start },
    { call::stop_private_call, callback::receivePrivate_call_stop },
    { call::call_stoped, callback::receive_call_stoped },
    { call::update_partner, callback::receive_update_partner },
    { call::camera_closed, callback::receiveCamera_closed },
    { call::camera_on, callback::receiveCamera_on },
    { call::camera_off, callback::receiveCamera_off },
    { call::banned_user, callback::receive_banneduser },
} };

} // namespace quillo::conference
