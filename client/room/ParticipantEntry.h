#pragma once
// ParticipantEntry: reading one entry of the conference server's participant lists into a
// QuilloUser. Entries come from the server and may hold anything: every reading is total —
// absent or wrongly typed members read as "" (or false, or 0), never as a crash or an
// undefined conversion.
//
// A flag member ("webcam", "audio", "onlineStatus", "streamrotation") is set exactly when it is
// the text "true".

#include "model/QuilloUser.h"
#include "model/Value.h"

#include <cstdint>
#include <string>

namespace quillo::participant_entry {

// Whether the entry names a user (a record with a non-empty `pseudo`); others are skipped as if
// the server had not listed them.
bool isEntry(const Value& entry);
// A new record from the entry.
UserPtr makeUser(const Value& entry);
// Refreshes a known participant's record in place: role, the video, presence and rotation
// flags and the room texts. What names the participant (id, name, device) stays.
void refresh(QuilloUser& user, const Value& entry);

bool flag(const Value& value);
// Texts as they are; a finite number as its digits; anything else "".
std::string text(const Value& value);
// An integral number (or its text) within 32 bits; anything else 0.
std::int32_t int32Of(const Value& value);

} // namespace quillo::participant_entry
