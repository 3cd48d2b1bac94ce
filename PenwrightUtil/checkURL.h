// The origin check list: which web origins may read a stored value. A domain
// list ("a.example;.example.org;*.example.net") is set, one origin is checked
// against it, the unlocked flag is read and the list is cleared again.
#pragma once

#include <mutex>

// Hold this for a whole set / check / read / clear sequence: the list and the
// flag are process-wide and requests run on several threads.
std::unique_lock<std::recursive_mutex> lockOriginCheck();

// Replaces the list with the ";"-separated entries (trimmed; a leading or
// trailing "." means any name there, like "*"); clears the unlocked flag.
void setUnlockURL(const char* domainList);

// Sets the unlocked flag when origin (scheme, host, optional port, as a browser
// sends it) has a host the list allows. Origins that are not shaped like that,
// or longer than 2048 characters, are refused with a Warning.
void checkUnlockDomain(const char* origin);

// The flag set by a successful checkUnlockDomain.
bool isUnlocked();

// Empties the list (the caller does this after each check).
void clearUnlockURL();

// The whole sequence under the lock: true when origin may read a value stored
// with domainList.
bool checkOriginAgainstList(const char* domainList, const char* origin);
