/*
 * Keeps marked symbols visible outside the shared library under hidden default visibility.
 */
#pragma once

#define XP_API __attribute__((visibility("default")))
