// The longest texts the web service stores, written once for everyone who carries them on: the
// service checks a field in characters (code points) against these, and the conference server,
// which gets the same values back as connect parameters, checks them in bytes of UTF-8. A text
// the service has stored must never be too long for the conference, so the conference's bound for
// such a field is derived from the character limit here (utf8Bytes) and never set on its own.
#pragma once

#include <cstddef>

namespace quillo::text_limits {

inline constexpr std::size_t kUserNameChars = 40;
inline constexpr std::size_t kRoomNameChars = 100;
inline constexpr std::size_t kRoomTypeChars = 32;
inline constexpr std::size_t kRoomDescriptionChars = 1000;
inline constexpr std::size_t kPeerIdChars = 128;

// The most bytes `chars` characters take in UTF-8 (four for a code point above U+FFFF).
constexpr std::size_t utf8Bytes(std::size_t chars)
{
    return 4 * chars;
}

} // namespace quillo::text_limits
