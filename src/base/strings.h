// Small text helpers shared by every package.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

// MinGW's plain "printf" archetype means the Microsoft runtime's dialect;
// our formatting always goes through the C99 one.
#if defined(__clang__)
#define QZ_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QZ_PRINTF_FORMAT(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#endif

namespace qz {

// Removes leading and trailing ASCII white space.
std::string_view TrimSpace(std::string_view s);

// Lower-cases ASCII letters only; other bytes are kept.
std::string ToLowerASCII(std::string_view s);

// Compares ASCII letters without regard to case.
bool EqualFoldASCII(std::string_view a, std::string_view b);

// A duration as hours, minutes and seconds with the zero parts dropped from
// the front: 1m0s, 1h2m3s, 2.5s, 300ms, 0s.
std::string FormatDuration(std::chrono::nanoseconds d);

// printf-style formatting into a std::string.
std::string Sprintf(const char* format, ...) QZ_PRINTF_FORMAT(1, 2);

}  // namespace qz
