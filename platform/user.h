// The account the process runs under.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Login name of the real user id (password database; $USER as a fallback).
std::optional<std::string> currentUserName();

}  // namespace platform
