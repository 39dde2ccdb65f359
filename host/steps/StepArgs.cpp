// nmos-host, steps: a scenario's steps read into calls, run one at a time, and the events they write.

#include "host/steps/StepArgs.h"

namespace nmoshost {

StepArgs::StepArgs(const Value& args) : m_args(args), m_members(args.Object()) {}

const Value* StepArgs::Find(const char* name) const
{
    for (const auto& member : m_members) {
        if (member.first == name)
            return &member.second;
    }
    return nullptr;
}

void StepArgs::Required(const char* name, const std::function<void(const Value&)>& read)
{
    m_known.push_back(name);
    const Value* value = Find(name);
    if (!value)
        m_args.Fail("missing member \"" + std::string(name) + "\"");
    read(*value);
}

void StepArgs::Optional(const char* name, const std::function<void(const Value&)>& read)
{
    m_known.push_back(name);
    if (const Value* value = Find(name))
        read(*value);
}

void StepArgs::Done() const
{
    for (const auto& member : m_members) {
        bool known = false;
        for (const char* name : m_known)
            known = known || member.first == name;
        if (known)
            continue;
        m_args.Fail("unknown member \"" + member.first + "\"; accepted members: " +
                    (m_known.empty() ? std::string("none") : AcceptedNames(m_known)));
    }
}

} // namespace nmoshost
