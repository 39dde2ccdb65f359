#include "connection/NodeSpelling.h"

#include <nlohmann/json.hpp>

namespace Nmos {

std::string NodeSpelling(const std::string& name)
{
    bool ascii = true;
    for (unsigned char c : name)
        ascii = ascii && c < 0x80;
    if (ascii)
        return name;
    // The files' own writer decides what is replaced; read it back as the
    // node does.
    const std::string written = nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return nlohmann::json::parse(written).get<std::string>();
}

} // namespace Nmos
