#pragma once
// Small text helpers shared by several panels and dialogs.
#include <string>

// RFC 4648 Base64 in the standard alphabet, padded with '=', no line breaks. Length 0 (or a
// negative length, or no data) gives the empty text.
std::string Base64Encode(const unsigned char* data, int length);

// Strips blanks and tabs from both ends, in place: the text is ended after its last other
// character and the result points at its first one. A null text is returned unchanged.
char* TrimRight(char* text);

// A dotted IPv4 address in its plain form (four numbers 0-255, no leading zeros), or a host
// name that resolves to an IPv4 address. An empty text is accepted; a text with a blank is not.
// Blocks while a host name is resolved.
bool IsValidIPAddress(const char* text);
