#pragma once
// SpeexEchoCanceller: speexdsp's adaptive echo canceller with its residual echo suppressor,
// used where the WebRTC module cannot start.

#include "media/EchoCanceller.h"

namespace quillo::media {

class SpeexEchoCanceller final : public EchoCanceller {
public:
    SpeexEchoCanceller();
    ~SpeexEchoCanceller() override;

    std::string backend() const override { return "speexdsp"; }

protected:
    void farFrame(std::int16_t* frame) override;
    void nearFrame(std::int16_t* frame) override;

private:
    void* m_echo { nullptr };
    void* m_preprocess { nullptr };
};

} // namespace quillo::media
