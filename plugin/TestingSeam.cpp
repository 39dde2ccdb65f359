// Test-only entry of libvantoro_plugin_testing.so: points a broadcaster at
// another configuration directory, so that tests of the host simulator
// never need root or touch /var/opt/vantoro. The production plug-in is
// built without this file and offers no way to change the directory.

#include "plugin/VantoroNmosBroadcaster.h"

#include <mutex>
#include <string>

namespace {
struct TestingSeamTag;
} // namespace

namespace Nmos {

template <>
class TestAccess<TestingSeamTag> {
public:
    // Host thread, before StartNmos; takes m_mutex, does not throw beyond
    // allocation failure.
    static bool SetConfigDir(NmosBroadcaster* broadcaster, const char* dir)
    {
        VantoroNmosBroadcaster* b = dynamic_cast<VantoroNmosBroadcaster*>(broadcaster);
        if (!b || !dir || !*dir)
            return false;
        std::string path(dir);
        if (path.back() != '/')
            path += '/';
        std::lock_guard<std::mutex> lock(b->m_mutex);
        b->m_configDir = path;
        return true;
    }
};

} // namespace Nmos

extern "C" __attribute__((visibility("default"))) bool vantoro_testing_set_config_dir(
    Nmos::NmosBroadcaster* broadcaster, const char* dir)
{
    return Nmos::TestAccess<TestingSeamTag>::SetConfigDir(broadcaster, dir);
}
