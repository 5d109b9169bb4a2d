// A budget for log lines of one kind (refusals, abuse): a client that is refused in a loop must
// not fill the disk. Lines beyond the budget are counted, and the next line that goes out says
// how many were left out.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillo::conference {

// Text from a client as it may appear in a log line: short, and no control characters that
// could fake further lines.
inline std::string logSafe(std::string_view text)
{
    std::string out(text.substr(0, 64));
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    return out;
}

class LogThrottle {
public:
    LogThrottle(double linesPerSecond, double burst)
        : m_rate(linesPerSecond)
        , m_burst(burst)
        , m_tokens(burst)
    {
    }

    // True when a line may be written at `now`; `skipped` is then the number of lines left out
    // since the last one written.
    bool allow(std::chrono::steady_clock::time_point now, std::uint64_t& skipped)
    {
        if (m_started) {
            const double seconds = std::chrono::duration<double>(now - m_last).count();
            m_tokens = std::min(m_burst, m_tokens + std::max(0.0, seconds) * m_rate);
        }
        m_started = true;
        m_last = now;
        if (m_tokens < 1) {
            ++m_skipped;
            return false;
        }
        m_tokens -= 1;
        skipped = m_skipped;
        m_skipped = 0;
        return true;
    }

private:
    double m_rate;
    double m_burst;
    double m_tokens;
    bool m_started = false;
    std::chrono::steady_clock::time_point m_last {};
    std::uint64_t m_skipped = 0;
};

} // namespace quillo::conference
