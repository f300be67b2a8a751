#pragma once
// Small text helpers shared by several panels and dialogs.
#include <cstdint>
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

// Local time "YYYY-MM-DD hh:mm:ss" of seconds since 1970, as event rows, record lists and logs
// show it; "?" for a time the calendar cannot hold.
std::string LocalTimeText(std::int64_t seconds);

// The text of a play speed given as the power of two of the normal one: level 1 "2", 5 "32",
// -1 "1/2", -5 "1/32", any other "1".
std::string SpeedText(int level);
// The multiplication sign and the level's text ("×2", "×1/4"), as a speed is shown on a picture
// or beside it.
std::string SpeedLabel(int level);
// An event row's description of one channel of a device, as the grid names the channel:
// "<device> CHnn-<event text>" (`channel` 0-based, "CH03" for 2). Alarm, picture and recording
// rows all name their channel so.
std::string ChannelEventText(const std::string& deviceName, int channel, const std::string& eventText);
