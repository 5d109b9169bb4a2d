#pragma once
// MicrophoneSettings: what a microphone's settings mean for the sound it sends, carried with
// every block of samples so that a change reaches the encoder with the next block.

namespace quillo::media {

struct MicrophoneSettings {
    double gain { 50 }; // 0–100, 50 = unchanged
    double silenceLevel { 0 }; // 0–100; sound quieter than this is not sent; 0 = always send
    bool echoSuppression { true };
    int encodeQuality { 10 }; // Speex 0–10
};

} // namespace quillo::media
