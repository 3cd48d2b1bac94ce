// Comparison of dotted version texts such as "1.0.23.1214".
#pragma once

// -1 when a is lower than b, 0 when equal, 1 when higher; 3 when the two cannot
// be compared (different number of parts, a part that is not a number, a number
// out of range; an Error line says which); 61001 when either is null.
// A blank ends the comparable part ("1.2.3 beta" compares as "1.2.3"); "," counts as ".".
int compareVersion(const char* a, const char* b);
