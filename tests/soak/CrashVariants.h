#pragma once

#include "tests/soak/SampleDevice.h"

namespace soak {

// The two records the crash host alternates between: the same resources,
// a different host name and device tag. Large enough (many resources) that
// writing the files takes a measurable time.
inline SampleDevice CrashVariant(unsigned variant)
{
    SampleDevice sample(16);
    sample.general.host_name = variant == 0 ? "crash-host-even" : "crash-host-odd";
    sample.Device().tags["round"] = {variant == 0 ? "even" : "odd"};
    return sample;
}

} // namespace soak
