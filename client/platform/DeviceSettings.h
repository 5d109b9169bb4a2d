#pragma once
// The settings every camera and microphone gets before it is used in the room: when the devices
// are prepared, and (the camera) again on every camera switch. One table, so the participants
// controller and the shell cannot drift apart.

#include "platform/Media.h"

namespace quillo {

namespace room_camera {
inline constexpr int kBandwidth = 0; // no limit: quality decides
inline constexpr int kQuality = 80;
inline constexpr int kWidth = 320;
inline constexpr int kHeight = 240;
inline constexpr double kFps = 12;
inline constexpr bool kCompressedLoopback = false;
} // namespace room_camera

namespace room_microphone {
inline constexpr const char* kCodec = "Speex";
inline constexpr int kEncodeQuality = 10;
inline constexpr bool kLoopBack = false;
inline constexpr bool kEchoSuppression = true;
inline constexpr double kGain = 50;
inline constexpr int kRate = 12; // kHz setting
inline constexpr double kSilenceLevel = 0;
inline constexpr double kMonitorVolume = 0;
} // namespace room_microphone

inline void applyRoomSettings(Camera& camera)
{
    camera.setQuality(room_camera::kBandwidth, room_camera::kQuality);
    camera.setMode(room_camera::kWidth, room_camera::kHeight, room_camera::kFps);
    camera.setLoopback(room_camera::kCompressedLoopback);
}

inline void applyRoomSettings(Microphone& microphone)
{
    microphone.setCodec(room_microphone::kCodec);
    microphone.setEncodeQuality(room_microphone::kEncodeQuality);
    microphone.setLoopBack(room_microphone::kLoopBack);
    microphone.setEchoSuppression(room_microphone::kEchoSuppression);
    microphone.setGain(room_microphone::kGain);
    microphone.setRate(room_microphone::kRate);
    microphone.setSilenceLevel(room_microphone::kSilenceLevel);
    microphone.setMonitorVolume(room_microphone::kMonitorVolume);
}

} // namespace quillo
