#pragma once
// How local account passwords are kept: bcrypt ("$2b$", 60 characters, fits the 63-character
// password field). A stored value that is not a bcrypt hash is a password written in the clear
// by older files; it is still accepted and replaced by its hash when the list is loaded.
#include <string>
#include <string_view>

namespace kv {

// Cost of new hashes: about 60 ms a verification on a current desktop processor.
constexpr int kPasswordHashCost = 10;

// A new salted hash of the password; empty when the system cannot make one.
std::string HashPassword(std::string_view password, int cost = kPasswordHashCost);

// True for "$2a$", "$2b$" and "$2y$" hashes ("$2" + letter + "$" + two-digit cost + "$" + 53
// characters of the bcrypt alphabet).
bool IsPasswordHash(std::string_view stored);

// The typed password against a stored value: hashed with its salt when it is a hash, compared
// in constant time when it is a legacy plain value.
bool VerifyPassword(std::string_view typed, std::string_view stored);

}  // namespace kv
