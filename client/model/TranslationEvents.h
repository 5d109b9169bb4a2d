#pragma once
// The two events of chat translation, beside the catalogue of QuilloEvent: the web-service
// client's QuilloTranslator raises them, the shell forwards MESSAGE_TRANSLATED to the chat board
// and TRANSLATABLE_LANGUAGES to the menu bar. Components that do not know them never see them.
//
// MESSAGE_TRANSLATED {fromUser, msg, msgMode, spracheFrom, spracheFromKZ, translation, note}:
//   a received message (as RECEIVE_MESSAGE carried it) and its translation into the user's
//   language; `note` reads "translated from " + spracheFrom, to be shown with it.
// TRANSLATABLE_LANGUAGES {LanguageKZ, sources}: the user's language and the list of language
//   codes that can be translated to it.

namespace quillo::TranslationEvents {

inline constexpr const char* MESSAGE_TRANSLATED = "MESSAGE_TRANSLATED";
inline constexpr const char* TRANSLATABLE_LANGUAGES = "TRANSLATABLE_LANGUAGES";

} // namespace quillo::TranslationEvents
