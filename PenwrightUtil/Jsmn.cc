// The one translation unit that compiles the header-only jsmn tokenizer; every
// other user defines JSMN_HEADER before including it.
#include <jsmn.h>
