// The adapter's function table: named operation handlers, kept in registration
// order while they are registered, then sorted by name for the bisection.
// Also the result texts every handler returns: malloc'd, NUL-terminated, freed
// (after wiping) by the service with free().
#pragma once

#include <cstddef>
#include <cstdint>

#include "PenwrightUtil/Json.h"

// An operation handler: reads the request map and returns a new result text,
// or null for "no result".
using AdapterHandler = char* (*)(const PenwrightJsonMap* map);

constexpr size_t kAdapterNameField = 128;  // 127 characters and the terminator
constexpr uint32_t kAdapterTableCapacity = 1024;

struct AdapterFunction {
  char name[kAdapterNameField];
  AdapterHandler handler;
};

struct AdapterFunctionTable {
  AdapterFunction entries[kAdapterTableCapacity];
  uint32_t count;
};

// A new empty table (count 0); null when memory runs out. Release with freeFunctionTable.
AdapterFunctionTable* newFunctionTable();
void freeFunctionTable(AdapterFunctionTable** holder);

// Appends name with its handler. Refused (false) when the name is already
// there in any letter case (Warning "Function name already exist: "), when it
// is longer than 127 characters or the table is full. Logs
// "Enable adapter func: " with each name added.
bool registerFunction(AdapterFunctionTable* table, AdapterHandler handler, const char* name);

// Name order: characters compared in lower case up to the shorter length, then
// the shorter name first. -1, 0 or 1; 100 (and a warning) for a null argument.
int compareFunctionNames(const char* inputA, const char* inputB);

// Sorts the entries in name order.
void sortFunctionTable(AdapterFunctionTable* table);

// Bisection over entries low..high of the sorted table for name (equal
// ignoring letter case); null when not found. The steps compare only the
// first 126 characters of name in name order, so a longer name finds no
// function of the (short) registered names.
AdapterHandler findFunction(const AdapterFunctionTable* table, const char* name, int low, int high);
// The whole table: positions 0 to count-1.
AdapterHandler findFunction(const AdapterFunctionTable* table, const char* name);

// A malloc'd copy of the first count entries (registration order is kept);
// null when memory runs out or the table is empty.
AdapterFunction* copyFunctionList(const AdapterFunctionTable* table, uint32_t* count);

// New result texts. Null only when memory runs out (then logged).
char* textResult(const char* text);
// Decimal text of n, "-" first for negatives.
char* numberResult(int32_t n);
// UTF-8 of a UTF-16 text; null for an absent or empty text.
char* utf8Result(const char16_t* text, size_t length);
char* utf8Result(const char16_t* text);
