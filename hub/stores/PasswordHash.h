#pragma once
// How local account passwords are kept: bcrypt ("$2b$", 60 characters, fits the 63-character
// password field). A stored value that is not a bcrypt hash is a password written in the clear
// by older files; it is still accepted and replaced by its hash when the list is loaded.
#include <string>
#include <string_view>

namespace kv {

// Cost of new hashes: about 60 ms a verification on a current desktop processor.
constexpr int kPasswordHashCost = 10;
// The costs this program hashes with (4, bcrypt's least, for tests). A stored hash naming a
// greater cost is refused: each step doubles the time, and cost 31 makes one check take days.
constexpr int kMinPasswordHashCost = 4;
constexpr int kMaxPasswordHashCost = kPasswordHashCost;

// A new salted hash of the password; empty when the system cannot make one or the cost is
// outside kMinPasswordHashCost to kMaxPasswordHashCost.
std::string HashPassword(std::string_view password, int cost = kPasswordHashCost);

// True for the form of "$2a$", "$2b$" and "$2y$" hashes at any cost ("$2" + letter + "$" +
// two-digit cost + "$" + 53 characters of the bcrypt alphabet).
bool HasPasswordHashForm(std::string_view stored);
// A hash this program accepts: that form with a cost from kMinPasswordHashCost to
// kMaxPasswordHashCost.
bool IsPasswordHash(std::string_view stored);

// The typed password against a stored value: hashed with its salt when it is a hash, compared
// in constant time when it is a legacy plain value. A hash of a refused cost matches nothing.
bool VerifyPassword(std::string_view typed, std::string_view stored);

}  // namespace kv
