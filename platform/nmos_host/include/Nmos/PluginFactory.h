#pragma once

#include "Nmos/Export.h"
#include "XP/Uncopyable.h"

#include <map>
#include <string>

namespace Nmos {

// Registrar interface for the abstract type T. Not copyable, no virtual
// destructor: registrars live as statics of the library that made them.
template <class T>
class IPluginRegistrar : private XP::CUncopyable {
public:
    virtual T* GetPlugin() = 0;

protected:
    IPluginRegistrar() = default;
    ~IPluginRegistrar() = default;
};

class NmosBroadcaster;

// One table per process and interface type, shared by the host and every
// plug-in it loads: Instance() is defined once, in the host interface
// library, so every module that links it sees the same table.
template <class T>
class PluginFactory {
public:
    typedef std::map<std::string, IPluginRegistrar<T>*> Registry;

    static PluginFactory& Instance();

    // A later registration under the same name replaces the earlier one.
    void Register(const std::string& name, IPluginRegistrar<T>* registrar) { m_registry[name] = registrar; }

    // Null when no registrar has the name.
    IPluginRegistrar<T>* Find(const std::string& name) const
    {
        typename Registry::const_iterator it = m_registry.find(name);
        return it == m_registry.end() ? nullptr : it->second;
    }

    const Registry& Registrars() const { return m_registry; }

    ~PluginFactory() = default; // releases the names, never the registrars

private:
    PluginFactory() = default;
    PluginFactory(const PluginFactory&) = delete;
    PluginFactory& operator=(const PluginFactory&) = delete;

    Registry m_registry;
};

template <>
NMOS_API PluginFactory<NmosBroadcaster>& PluginFactory<NmosBroadcaster>::Instance();

// Concrete registrar: registers itself under a name at construction.
template <class TInterface, class TImpl>
class PluginRegistrar final : private IPluginRegistrar<TInterface> {
public:
    explicit PluginRegistrar(std::string name) { PluginFactory<TInterface>::Instance().Register(name, this); }
    ~PluginRegistrar() = default; // stays in the table, as the host expects

    TInterface* GetPlugin() override { return new TImpl(); }
};

} // namespace Nmos
