// nmos-host, steps: a scenario's steps read into calls, run one at a time, and the events they write.

#include "host/steps/Scenario.h"

#include "host/steps/StepArgs.h"

namespace nmoshost {

namespace {

// Turns a scenario's JSON, from text or from a file, into Step values without running them. Both
// entry points meet in one conversion that walks the top-level array. An element must hold exactly
// one member, whose name is looked up in the host table and then in the controller table, and the
// parser found there fills in the rest of the step. The first fault ends the reading, so a caller
// gets the whole list or none of it.
const StepKind* FindKind(const std::string& name)
{
    for (const auto* kinds : {&HostStepKinds(), &ControllerStepKinds()}) {
        for (const StepKind& kind : *kinds) {
            if (name == kind.name)
                return &kind;
        }
    }
    return nullptr;
}

Step ReadStep(const Value& element, std::size_t number)
{
    const auto members = element.Object();
    // Fail does not return, so members.front() below can rely on there being one entry.
    if (members.size() != 1) {
        std::vector<const char*> names;
        for (const auto& member : members)
            names.push_back(member.first.c_str());
        element.Fail("a step is an object with exactly one member, the operation; found " +
                     std::to_string(members.size()) +
                     (names.empty() ? std::string(": add one, for example {\"get_nmos_status\": {}}")
                                    : " (" + AcceptedNames(names) + "): give each operation its own step"));
    }
    const std::string& name = members.front().first;
    const StepKind* kind = FindKind(name);
    if (!kind) {
        std::string names;
        for (const std::string& known : StepNames())
            names += (names.empty() ? "" : ", ") + known;
        element.Fail("unknown operation \"" + name + "\"; " + DidYouMean(name, StepNames(), "operations: " + names));
    }
    Step step;
    step.index = number;
    step.op = name;
    // The operation is appended to the place, "step 2" becoming "step 2: update_video_sender".
    // StepArgs::Required cuts at the last ": " to find the operation again, so both must keep the
    // same separator.
    kind->parse(Value(members.front().second.json(), element.File(), element.Path() + ": " + name), step);
    return step;
}

std::vector<Step> FromJson(const Json& json, const std::string& fileName)
{
    const Value root(json, fileName);
    if (!json.is_array())
        root.Fail("expected a list of steps, found " + KindOf(json));
    std::vector<Step> steps;
    for (std::size_t i = 0; i < json.size(); ++i)
        steps.push_back(ReadStep(Value(json.at(i), fileName, "step " + std::to_string(i + 1)), i + 1));
    return steps;
}

} // namespace

std::vector<Step> ParseScenarioText(const std::string& text, const std::string& fileName)
{
    return FromJson(ParseJsonText(text, fileName), fileName);
}

std::vector<Step> ReadScenarioFile(const std::string& path) { return FromJson(ReadJsonFile(path), path); }

std::vector<std::string> StepNames()
{
    std::vector<std::string> names;
    // Same table order as in FindKind, so the first of two equal names listed is also the one that
    // runs.
    for (const auto* kinds : {&HostStepKinds(), &ControllerStepKinds()}) {
        for (const StepKind& kind : *kinds)
            names.push_back(kind.name);
    }
    return names;
}

} // namespace nmoshost
