// Small helpers for tests of the parameter map.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "PenwrightUtil/Json.h"

// freeJsonMap takes the address of a pointer; here it gets the deleter's own copy, so the
// unique_ptr's stored pointer is never written through.
struct MapDeleter {
  void operator()(PenwrightJsonMap* map) const { freeJsonMap(&map); }
};
using MapPtr = std::unique_ptr<PenwrightJsonMap, MapDeleter>;

inline MapPtr parse(const std::string& body) { return MapPtr(parseJsonMap(body.c_str())); }

// A zero-initialised map, as code builds one before setJsonValue.
inline MapPtr emptyMap() { return MapPtr(static_cast<PenwrightJsonMap*>(std::calloc(1, sizeof(PenwrightJsonMap)))); }

// The marker for a missing value, so tests can tell absent from an empty string.
inline constexpr const char* kAbsent = "<absent>";

inline std::string shown(const SecureText& value) { return value ? std::string(value.view()) : kAbsent; }
// rawValue shows the stored text as is; decodedValue goes through getJsonValue, which applies the
// key's flag entries, as value_decode_test shows.
inline std::string rawValue(const PenwrightJsonMap* map, const char* key) { return shown(findJsonValue(map, key)); }
inline std::string decodedValue(const PenwrightJsonMap* map, const char* key) { return shown(getJsonValue(map, key)); }
