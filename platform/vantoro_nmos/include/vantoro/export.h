/*
 * Marks symbols that stay exported when the build hides symbols by default.
 */
#pragma once

#define VANTORO_API __attribute__((visibility("default")))
