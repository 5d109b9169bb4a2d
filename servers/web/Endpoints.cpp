#include "web/Endpoints.h"

namespace quillo::web {

std::optional<Endpoint> endpointAt(std::string_view path)
{
    // The name health checks use on both servers' status listeners; "health" stays for the
    // callers that know it.
    if (path == "healthz")
        return Endpoint::Health;
    for (const auto& endpoint : kEndpoints) {
        if (endpoint.path == path)
            return endpoint.id;
    }
    return std::nullopt;
}

} // namespace quillo::web
