#pragma once
// Numbers on the tools' command lines: decimal only, so that "0x10", "inf" or " 5" is
// refused rather than read as something the user did not write.
//   decimal number: an optional sign, digits with at most one point among or around them
//     (at least one digit), and an optional exponent (e or E, optional sign, digits)

// The whole of text as a decimal number; false for anything else. A value beyond the
// range of double is read as infinity (or 0), for the caller's range to refuse.
bool parse_decimal(const char* text, double& value);
