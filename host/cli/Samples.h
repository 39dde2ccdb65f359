#pragma once

// nmos-host, cli: the command line and the start-up: options, loading the plug-in or the recorder, the
// set-up, the node's account.

// The built-in sample device and scenario: the texts of
// examples/sample-device.json and examples/sample-scenario.json, built in.

namespace nmoshost {

const char* SampleDeviceText();
const char* SampleScenarioText();

// The names under which errors in them would be reported.
constexpr const char* kSampleDeviceName = "<built-in sample device>";
constexpr const char* kSampleScenarioName = "<built-in scenario>";

} // namespace nmoshost
