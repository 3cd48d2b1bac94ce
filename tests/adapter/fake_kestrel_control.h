// The test controls of the fake KESTREL component (fake_kestrel.cc): plain C
// exports the tests look up with dlsym in the loaded fake library.
#pragma once

extern "C" {
// Forgets the record and every setting below.
typedef void (*FakeKestrelResetFn)();
// The interface method (e.g. "CAPISign", "put_KeySpec") that fails from now
// on: how 0 returns E_FAIL, how 1 throws a C++ exception. Null: none.
typedef void (*FakeKestrelFailFn)(const char* method, int how);
// String outputs: 0 normal ("<method>-out-é"), 1 empty strings, 2 null strings.
typedef void (*FakeKestrelOutputsFn)(int mode);
// What ListReaders returns (FakeListShape).
typedef void (*FakeKestrelListShapeFn)(int shape);
// QueryInterface for IKestrelComponent fails while refuse is non-zero.
typedef void (*FakeKestrelRefuseInterfaceFn)(int refuse);
// The calls so far, one line each: "Method(arg|arg|...)" with strings as
// UTF-8, "<null>" for a null string, numbers in decimal, a VARIANT string as
// "v:" + text. Malloc'd; the caller frees it.
typedef char* (*FakeKestrelCallsFn)();
// Objects alive now, and objects made since the last reset.
typedef int (*FakeKestrelCountFn)();
}

enum FakeListShape {
  kListTwoReaders = 0,   // ["Reader A", "Reader B"]
  kListEmpty = 1,        // []
  kListNested = 2,       // ["a", ["b", 5], true, false, EMPTY, NULL, INT 9, R8 2.5]
  kListOfStrings = 3,    // an array of BSTR (not of VARIANT): "x", "y"
  kListNotAnArray = 4,   // a plain string VARIANT "x"
  kListLowerBound3 = 5,  // ["Reader A", "Reader B"] at indexes 3 and 4
};

// The number every number output carries.
inline constexpr int kFakeNumberOutput = 7;
