// A host process for the crash-safety test: it drives a broadcaster that
// writes into the directory given as its argument, re-registering the node
// in a loop, and is killed with SIGKILL somewhere in the middle. Between
// rounds it switches the general configuration and the device between two
// variants, so every round rewrites config.json and product.json.
//
//   soak_crash_host <config-dir/> <seconds>
//
// Prints "ready" once the first start has written every file, then one
// line per finished round; exits by itself after <seconds> (0: as soon as
// it is ready).

#include "tests/soak/CrashVariants.h"
#include "tests/support/BroadcasterTestPeer.h"

#include "XP/Printf.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <config-dir/> <seconds>\n", argv[0]);
        return 2;
    }
    XP::SetPrintHandler([](const std::string&) {});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));

    std::unique_ptr<Nmos::VantoroNmosBroadcaster> broadcaster = Nmos::BroadcasterTestPeer::Make(argv[1]);
    Nmos::NmosBroadcaster& host = *broadcaster;
    if (!soak::CrashVariant(0).AddTo(host))
        return 1;
    host.StartNmos();
    std::printf("ready\n");
    std::fflush(stdout);

    for (unsigned round = 1; std::chrono::steady_clock::now() < deadline; ++round) {
        soak::SampleDevice variant = soak::CrashVariant(round % 2);
        host.SetGeneralConfig(variant.general);
        host.UpdateDevice(Nmos::UPDATE_MODIFY, variant.Device(), false);
        host.ReRegister();
        std::printf("round %u\n", round);
        std::fflush(stdout);
    }
    return 0;
}
