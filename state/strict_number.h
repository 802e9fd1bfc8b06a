// Numbers as a user types them on a command line, read strictly: the whole text is the
// number, with no blanks around it, no hexadecimal, no "inf" or "nan" (which strtod and
// strtol would all take).
#pragma once

// A whole decimal number: an optional '+' or '-', then digits only, within a long. False
// (and `value` untouched) otherwise. Any thread; allocates nothing.
bool readStrictWhole(const char* text, long& value);

// A finite decimal number: an optional sign, digits with at most one '.', at least one
// digit, and an optional exponent (e or E, an optional sign, digits). False (and `value`
// untouched) otherwise, and for a number beyond a double's range. Any thread; allocates
// nothing.
bool readStrictDecimal(const char* text, double& value);
