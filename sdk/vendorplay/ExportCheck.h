#pragma once
// For the stand-in play libraries: checks that each defined entry point has the type of the
// library's entry-point list, and marks definitions as exported.
#include <type_traits>

#define KV_PLAY_EXPORT extern "C" __attribute__((visibility("default")))

#define KV_CHECK_ENTRY_POINT(ret, name, params, args)                                                    \
    static_assert(std::is_same_v<decltype(&name), ret(*) params>, #name " differs from its entry-point " \
                                                                        "list");
