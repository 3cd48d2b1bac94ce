// DER objects as pages send them: either PEM ("-----BEGIN <title>-----" ...
// "-----END <title>-----", possibly several blocks, text around them ignored)
// or bare Base64 of the DER bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

struct DerBlock {
  std::string title;  // PEM title; empty for bare Base64
  std::string der;
};

// True when text contains a PEM begin line.
bool looksLikePem(std::string_view text);

// Every PEM block of text in order, or the one Base64 block. False when the
// text is neither, or a PEM block is broken (no blocks are returned then).
bool derBlocks(std::string_view text, std::vector<DerBlock>* blocks);

}  // namespace kestrel
