/*
 * Finds a request header by name, ignoring case, taking the earliest match in sent order.
 */
#include "server/http_types.h"

#include <boost/beast/core/string.hpp>

namespace Server {

const std::string* Request::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (boost::beast::iequals(key, name)) {
            return &value;
        }
    }
    return nullptr;
}

}  // namespace Server
