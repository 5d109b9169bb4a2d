// Log messages carry what clients sent (names, reasons): whatever their bytes, each event is one
// line, and a JSON line is one JSON object whose "msg" is the message (bytes that are no UTF-8
// as U+FFFD).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <spdlog/details/log_msg.h>

#include "startup/LogFormat.h"

namespace {

std::string formatted(quillo::startup::LogFormat format, std::string_view text)
{
    auto formatter = quillo::startup::makeLogFormatter(format, "quillo-fuzz");
    spdlog::details::log_msg msg("quillo-fuzz", spdlog::level::info, text);
    spdlog::memory_buf_t out;
    formatter->format(msg, out);
    return std::string(out.data(), out.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using quillo::startup::LogFormat;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (LogFormat format : { LogFormat::Text, LogFormat::Journal, LogFormat::Json }) {
        const std::string line = formatted(format, text);
        if (line.empty() || line.find('\n') != line.size() - 1)
            std::abort();
        if (format != LogFormat::Json)
            continue;
        const auto json = nlohmann::json::parse(line, nullptr, false);
        if (json.is_discarded() || !json.is_object() || !json["msg"].is_string())
            std::abort();
        // Valid UTF-8 comes back as it was.
        const std::string msg = json["msg"].get<std::string>();
        if (msg.find("\xef\xbf\xbd") == std::string::npos && msg != text)
            std::abort();
    }
    return 0;
}
