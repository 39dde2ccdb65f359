#include "plugin/VantoroNmosBroadcaster.h"

#include "config/ConfigFileSet.h"
#include "model/ConfigFileNames.h"

#include <nlohmann/json.hpp>

#include <malloc.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Nmos {
namespace {

// Open while the thirteen writers run; cleared on every way out.
class OpenSet {
public:
    OpenSet(ConfigFileSet*& slot, ConfigFileSet& set) : m_slot(slot) { m_slot = &set; }
    ~OpenSet() { m_slot = nullptr; }
    OpenSet(const OpenSet&) = delete;
    OpenSet& operator=(const OpenSet&) = delete;

private:
    ConfigFileSet*& m_slot;
};

} // namespace

// m_mutex held (StartNmos). Throws what a writer throws ("map::at"); the
// previous files then stay and no temporary file is left.
bool VantoroNmosBroadcaster::WriteConfigurationFiles()
{
    // Left by a start that died while writing; nobody else uses these names.
    if (!m_configDir.empty())
        RemoveLeftoverTemporaryFiles(m_configDir, ConfigFileNames());

    ConfigFileSet set(m_fileOps ? *m_fileOps : SystemFileOps());
    {
        OpenSet open(m_configFileSet, set);
        CreateNodeJson();
        CreateDeviceJson();
        CreateSourceJson();
        CreateFlowJson();
        CreateSenderJson();
        CreateReceiverJson();
        CreateIs11InputJson();
        CreateIs11OutputJson();
        CreateSenderStagedJson();
        CreateReceiverStagedJson();
        CreateConfigJson();
        CreateProductJson();
        CreateSystemJson();
    }
    // With no directory nothing was staged, but the listing still filled
    // the name maps. A directory that could not be synced holds the new
    // set all the same (Commit reported it).
    set.Commit();
    const bool written = set.Replaced() && !m_configDir.empty();
    // What writing a large device took goes back to the system before the
    // node reads the files, instead of staying with the heap where the
    // node's threads may not reuse it. A small device leaves too little to
    // be worth the pages' return, nor the walk of the heap that asks.
    constexpr std::size_t kWorthAsking = std::size_t(4) << 20;
    constexpr std::size_t kWorthReturning = std::size_t(16) << 20;
    if (set.StagedBytes() >= kWorthAsking && ::mallinfo2().fordblks >= kWorthReturning)
        ::malloc_trim(0);
    return written;
}

// m_mutex held. Inside WriteConfigurationFiles the file is only staged (true:
// its temporary file is written); on its own it is replaced at once. Throws
// only std::bad_alloc.
bool VantoroNmosBroadcaster::WriteJsonFile(const std::string& fileName, const nlohmann::json& document)
{
    if (m_configDir.empty())
        return false;
    // Host strings are bytes: invalid UTF-8 becomes U+FFFD instead of making
    // the document unwritable. Valid text is unchanged.
    const std::string text = document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
    return WriteJsonText(fileName, {text});
}

// m_mutex held. text is a document as WriteJsonFile dumps it, in parts that
// follow one another; staged or replaced as WriteJsonFile does. Throws only
// std::bad_alloc.
bool VantoroNmosBroadcaster::WriteJsonText(const std::string& fileName, const std::vector<std::string_view>& text)
{
    if (m_configDir.empty())
        return false;
    const std::string path = m_configDir + fileName;
    if (m_configFileSet)
        return m_configFileSet->Stage(path, text);

    ConfigFileSet single(m_fileOps ? *m_fileOps : SystemFileOps());
    return single.Stage(path, text) && single.Commit();
}

} // namespace Nmos
