// A library that loads but exports no factory.
extern "C" __attribute__((visibility("default"))) int comTestNothingHere() { return 0; }
