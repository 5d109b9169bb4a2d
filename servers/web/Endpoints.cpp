#include "web/Endpoints.h"

namespace quillo::web {

std::optional<Endpoint> endpointAt(std::string_view path)
{
    for (const auto& endpoint : kEndpoints) {
        if (endpoint.path == path)
            return endpoint.id;
    }
    return std::nullopt;
}

} // namespace quillo::web
