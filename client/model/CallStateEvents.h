#pragma once
// The events that tell a person what a call is doing, beside the catalogue of QuilloEvent.
// Components that do not know them never see them.
//
// OUTGOING_CALL {receiver}: the shell to the participants controller — this user now calls the
//   participant with that id (the menu bar's request went out); the video row says so.
// MISSED_CALL {fromUser}: the participants controller to the shell, which hands it to the chat
//   board — a call rang here and nobody took it (it rang out or the caller gave up).
// MUTE_MICROPHONE {muted}: the chat board's mute button to the participants controller (through
//   the shell) — the own microphone sends silence (true) or is heard again (false).
// VIDEO_ROW_COMPACT {compact}: the participants controller to the shell, which hands it to the
//   chat board — the video row is (true) or is no longer (false) the compact strip a phone shows
//   while no picture is (RoomScreen).

namespace quillo::CallStateEvents {

inline constexpr const char* OUTGOING_CALL = "OUTGOING_CALL";
inline constexpr const char* MISSED_CALL = "MISSED_CALL";
inline constexpr const char* MUTE_MICROPHONE = "MUTE_MICROPHONE";
inline constexpr const char* VIDEO_ROW_COMPACT = "VIDEO_ROW_COMPACT";

} // namespace quillo::CallStateEvents
