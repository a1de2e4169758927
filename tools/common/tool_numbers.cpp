#include "tool_numbers.hpp"

#include <cstdlib>

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool parse_decimal(const char* text, double& value) {
  const char* at = text;
  if (*at == '+' || *at == '-') ++at;
  int digits = 0;
  while (is_digit(*at)) ++at, ++digits;
  if (*at == '.') {
    ++at;
    while (is_digit(*at)) ++at, ++digits;
  }
  if (digits == 0) return false;
  if (*at == 'e' || *at == 'E') {
    ++at;
    if (*at == '+' || *at == '-') ++at;
    if (!is_digit(*at)) return false;
    while (is_digit(*at)) ++at;
  }
  if (*at) return false;
  // A form that strtod reads in full, in the C locale's notation; a value beyond double's
  // range comes back as infinity (or 0), which the caller's range refuses.
  value = std::strtod(text, nullptr);
  return true;
}
