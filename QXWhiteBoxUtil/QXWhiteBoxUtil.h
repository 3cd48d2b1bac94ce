// The key routine behind the service's key exports: it turns the key table and
// seed into the hexadecimal key that unseals the enciphered private key.
//
// Any program that links the QXWhiteBoxUtil target exports both names from its
// dynamic symbol table (the target adds the linker options), as the service's
// callers look them up by name.
#pragma once

#include <cstdint>

extern "C" {

// rows: rowCount rows of rowCount 16-bit values. Returns a newly allocated
// (malloc) NUL-terminated text of 64 hexadecimal digits, or nullptr (null or
// empty rows, a row count outside 1..256, or no memory or thread).
__attribute__((visibility("default"))) char* getQXWhiteboxResult(uint16_t** rows, int rowCount,
                                                                 uint32_t seed);

// Overwrites *text with random bytes (zeros when the generator fails), clears the
// pointer and ends the routine's guard thread. The caller keeps its own copy of
// the pointer and frees that memory afterwards.
__attribute__((visibility("default"))) void QXWhiteBoxResultFinal(char** text);

}
