#pragma once

// The plug-in's only exported symbol. The host calls it once after dlopen;
// later calls do nothing. Registers the broadcaster as "vantoro" in the
// host's plug-in factory.
extern "C" __attribute__((visibility("default"))) void InitializePlugin();
