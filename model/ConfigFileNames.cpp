/*
 * Hands out one shared list of names, built on the first call; the returned reference stays valid
 * until static objects are destroyed.
 */
#include "model/ConfigFileNames.h"

namespace Nmos {

const std::vector<std::string>& ConfigFileNames()
{
    static const std::vector<std::string> names = {
        "node.json",     "device.json", "source.json",  "flow.json",          "sender.json",
        "receiver.json", "input.json",  "output.json",  "sender_staged.json", "receiver_staged.json",
        "config.json",   "product.json", "system.json"};
    return names;
}

} // namespace Nmos
