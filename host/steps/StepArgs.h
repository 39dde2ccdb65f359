#pragma once

// nmos-host, steps: a scenario's steps read into calls, run one at a time, and the events they write.

// The arguments object of one step: required and optional members by the
// names of the interface, and an error for any other member.

#include "records/FieldReaders.h"
#include "records/JsonReader.h"
#include "host/steps/Scenario.h"

#include <functional>
#include <string>
#include <vector>

namespace nmoshost {

class StepArgs {
public:
    explicit StepArgs(const Value& args);

    const Value& Args() const { return m_args; }

    // read runs on the member's value; a missing required member is an error.
    void Required(const char* name, const std::function<void(const Value&)>& read);
    void Optional(const char* name, const std::function<void(const Value&)>& read);

    template <class T>
    void Required(const char* name, T& out)
    {
        Required(name, [&out](const Value& value) { ReadValue(value, out); });
    }
    template <class T>
    void Optional(const char* name, T& out)
    {
        Optional(name, [&out](const Value& value) { ReadValue(value, out); });
    }

    // Fails on the first member that was not asked for.
    void Done() const;

private:
    const Value* Find(const char* name) const;

    Value m_args;
    std::vector<std::pair<std::string, Value>> m_members;
    std::vector<const char*> m_known;
};

// The outcome of a host operation that returns a result.
inline CallOutcome Returned(bool result)
{
    CallOutcome outcome;
    outcome.result = result;
    return outcome;
}

// The key of a record in the broadcaster's maps: a device's, input's or
// output's name, a sender's or receiver's label.
inline const std::string& RecordName(const Nmos::Device_t& record) { return record.name; }
inline const std::string& RecordName(const Nmos::Input_t& record) { return record.name; }
inline const std::string& RecordName(const Nmos::Output_t& record) { return record.name; }
template <class R>
const std::string& RecordName(const R& record)
{
    return record.label;
}

// One table of step parsers: the name and how to read its arguments into
// the step's closure and subject.
struct StepKind {
    const char* name;
    const char* args; // the argument members, for --help ("" for none)
    void (*parse)(const Value& args, Step& step);
};

const std::vector<StepKind>& HostStepKinds();
const std::vector<StepKind>& ControllerStepKinds();

} // namespace nmoshost
