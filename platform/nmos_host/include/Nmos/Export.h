/*
 * Marks symbols as exported even where the build hides them by default.
 */
#pragma once

#define NMOS_API __attribute__((visibility("default")))
