#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// One input of each fuzz target; every invariant they check aborts on a
// finding. Always return 0.
int RunHostOperations(const uint8_t* data, size_t size);
// The host operations of RunHostOperations without a node: where that
// starts one, this writes one configuration file (the registry, the listing
// and the file writers).
int RunHostRegistry(const uint8_t* data, size_t size);
int RunNodeMessages(const uint8_t* data, size_t size);
int RunHttpRequests(const uint8_t* data, size_t size);
int RunRegistryAnswers(const uint8_t* data, size_t size);
int RunRegistryHttp(const uint8_t* data, size_t size);
int RunRecordingReader(const uint8_t* data, size_t size);

// What the last input of either target did, so that a replayed seed can be
// held to what it was written for.
struct Tally {
    unsigned long steps = 0;        // decoded and run
    unsigned long raised = 0;       // host calls that raised a documented exception
    unsigned long refused = 0;      // registry updates that returned false
    unsigned long starts = 0;       // StartNmos and ReRegister calls, or files written in their place
    unsigned long running = 0;      // of them, those after which the node ran
    unsigned long deliveries = 0;   // statuses the subscribers received during the steps
};
const Tally& LastTally();

} // namespace fuzz
