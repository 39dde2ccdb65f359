#pragma once

// nmos-host, steps: a scenario's steps read into calls, run one at a time, and the events they write.

// Why a simulated controller event or a plug-in lookup failed, told from
// the running node's resources and the plug-in's messages of the step.

#include "records/JsonReader.h"

#include <string>
#include <vector>

namespace nmoshost {

// A delivery that returned false. op: the step ("activate"); resource: the
// node resource it named, empty for events without one. Host thread.
Json DiagnoseDelivery(const std::string& op, const std::string& resource,
                      const std::vector<std::string>& stepMessages);

// The plug-in's lookup messages of one host step ("Error finding sender
// ..."), each as a diagnostic; asked is the host name the step named.
std::vector<Json> DiagnoseLookups(const std::string& op, const std::string& asked,
                                  const std::vector<std::string>& stepMessages);

} // namespace nmoshost
