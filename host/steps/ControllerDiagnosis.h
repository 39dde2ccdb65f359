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

// A host resource the listing leaves out (the check's "left_out").
struct LeftOutResource {
    std::string kind; // "video_sender"
    std::string name; // the host's
};

// The plug-in's lookup messages of one host step ("Error finding sender
// ..."), each as a diagnostic; asked is the host name the step named.
// leftOut: what a lookup that names nothing (the start's format pushes) is
// told to have looked for.
std::vector<Json> DiagnoseLookups(const std::string& op, const std::string& asked,
                                  const std::vector<std::string>& stepMessages,
                                  const std::vector<LeftOutResource>& leftOut = {});

} // namespace nmoshost
