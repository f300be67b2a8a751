// A scriptable play library for the facade's tests, built once per family (KV_STUB_FAMILY 0
// PlayAVLib, 1 PlayCtrl, 2 dhplay, 3 zlplaysdk) from that family's entry-point list. Every
// entry point logs "name(arguments)=result" and returns a scripted result; the library hands
// out its own ports from 7 up, keeps the callbacks registered on them and fires them on
// request, on the calling thread or from threads of its own that run until the port is freed.
// Its build leaves one entry point out (see CMakeLists.txt), and it reports its unloading.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "sdk/dhplay/IDhPlay.h"
#include "sdk/playavlib/IPlayAVLib.h"
#include "sdk/playctrl/IPlayCtrl.h"
#include "sdk/zlplaysdk/IZlPlaySdk.h"

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Registered {
    void* fn = nullptr;
    intptr_t user = 0;
    int value = 0;  // the source-buffer registration's value passed back
};

struct State {
    std::mutex m;
    std::vector<std::string> log;
    std::map<std::string, double> results;
    std::map<std::string, std::map<int, Registered>> callbacks;  // kind -> port -> callback
    std::map<int, bool> open;                                    // ports handed out and not freed
    std::map<int, std::vector<std::thread>> firing;
    std::vector<std::thread> orphans;  // firing threads that freed their own port
    int nextPort = 7;
    int* unloadFlag = nullptr;
};

State& S() {
    static State* s = new State;
    return *s;
}

std::string Format(int v) {
    return std::to_string(v);
}
std::string Format(unsigned v) {
    return std::to_string(v);
}
std::string Format(unsigned short v) {
    return std::to_string(v);
}
std::string Format(long v) {
    return std::to_string(v);
}
std::string Format(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
    return b;
}
std::string Format(const char* v) {
    return v ? std::string("\"") + v + "\"" : "null";
}
template <class T>
std::string Format(T* v) {
    return v ? "ptr" : "null";
}

const char* KindOf(const char* name) {
    if (std::strstr(name, "FileEnd")) return "fileend";
    if (std::strstr(name, "SourceBuf")) return "source";
    if (std::strstr(name, "RGB")) return "rgb";
    if (std::strstr(name, "Display")) return "display";
    return "decoded";
}

bool EndsWith(const char* name, const char* tail) {
    const std::size_t n = std::strlen(name), t = std::strlen(tail);
    return n >= t && std::strcmp(name + n - t, tail) == 0;
}

void StopFiring(int port) {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> l(S().m);
        S().open[port] = false;
        threads.swap(S().firing[port]);
    }
    for (auto& t : threads) {
        if (t.get_id() != std::this_thread::get_id()) {
            t.join();
        } else {
            // A thread cannot join itself: it is joined when the library goes.
            std::lock_guard<std::mutex> l(S().m);
            S().orphans.push_back(std::move(t));
        }
    }
}

// What some entry points do besides logging: hand out ports, keep callbacks, fill results.
template <class... A>
void Effects(const char* name, A... a) {
    auto args = std::make_tuple(a...);
    if constexpr (sizeof...(A) == 1) {
        if constexpr (std::is_same_v<std::tuple_element_t<0, decltype(args)>, int*>) {
            if (EndsWith(name, "GetPort") || EndsWith(name, "GetFreePort")) {
                std::lock_guard<std::mutex> l(S().m);
                int port = S().nextPort++;
                S().open[port] = true;
                *std::get<0>(args) = port;
            }
        }
        if constexpr (std::is_same_v<std::tuple_element_t<0, decltype(args)>, int>) {
            if (EndsWith(name, "FreePort") || EndsWith(name, "ReleasePort")) StopFiring(std::get<0>(args));
        }
    }
    if constexpr (sizeof...(A) >= 3) {
        if (std::strstr(name, "CallBack")) {
            Registered r;
            int port = 0;
            int index = 0;
            auto take = [&](auto v) {
                using T = decltype(v);
                if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>)
                    r.fn = reinterpret_cast<void*>(v);
                else if constexpr (std::is_same_v<T, intptr_t>)
                    r.user = v;
                else if constexpr (std::is_same_v<T, int>) {
                    if (index == 0)
                        port = v;
                    else
                        r.value = v;  // the last int: the value the callback passes back
                }
                ++index;
            };
            std::apply([&](auto... v) { (take(v), ...); }, args);
            std::lock_guard<std::mutex> l(S().m);
            S().callbacks[KindOf(name)][port] = r;
        }
    }
    if constexpr (sizeof...(A) == 4) {
        // PlayM4_GetBMP / PlayM4_GetJPEG: a picture of `used` bytes (scripted, else 100).
        if constexpr (std::is_same_v<std::tuple_element_t<1, decltype(args)>, unsigned char*> &&
                      std::is_same_v<std::tuple_element_t<3, decltype(args)>, unsigned int*>) {
            std::lock_guard<std::mutex> l(S().m);
            auto it = S().results.find(std::string(name) + ".used");
            const unsigned used = it == S().results.end() ? 100u : static_cast<unsigned>(it->second);
            const unsigned size = std::get<2>(args);
            const unsigned n = used < size ? used : size;
            for (unsigned i = 0; i < n; ++i)
                std::get<1>(args)[i] = static_cast<unsigned char>('A' + i % 26);
            *std::get<3>(args) = used;
        }
    }
    if constexpr (sizeof...(A) == 2) {
        if constexpr (std::is_same_v<std::tuple_element_t<1, decltype(args)>, unsigned short*>) {
            if (std::get<1>(args)) *std::get<1>(args) = 4321;
        }
        if constexpr (std::is_same_v<std::tuple_element_t<1, decltype(args)>, int*>) {
            if (std::get<1>(args)) *std::get<1>(args) = 1;
        }
    }
    if constexpr (sizeof...(A) == 3) {
        if constexpr (std::is_same_v<std::tuple_element_t<1, decltype(args)>, int*> &&
                      std::is_same_v<std::tuple_element_t<2, decltype(args)>, int*>) {
            *std::get<1>(args) = 704;
            *std::get<2>(args) = 576;
        }
    }
}

template <class Ret, class... A>
Ret Record(const char* name, A... a) {
    std::string line = std::string(name) + "(";
    bool first = true;
    ((line += (first ? "" : ","), line += Format(a), first = false), ...);
    Effects(name, a...);
    double result = 1;
    {
        std::lock_guard<std::mutex> l(S().m);
        auto it = S().results.find(name);
        if (it != S().results.end()) result = it->second;
        line += ")=" + Format(static_cast<Ret>(result));
        S().log.push_back(line);
    }
    return static_cast<Ret>(result);
}

}  // namespace

#define STUB_DEFINE(ret, name, params, args)      \
    STUB_EXPORT ret name params {                 \
        return Record<ret>(#name STUB_ARGS args); \
    }
#define STUB_ARGS(...) __VA_OPT__(, ) __VA_ARGS__

#if KV_STUB_FAMILY == 0
KV_PLAYAVLIB_ENTRY_POINTS(STUB_DEFINE)
#elif KV_STUB_FAMILY == 1
KV_PLAYCTRL_ENTRY_POINTS(STUB_DEFINE)
#elif KV_STUB_FAMILY == 2
KV_DHPLAY_ENTRY_POINTS(STUB_DEFINE)
#else
KV_ZLPLAYSDK_ENTRY_POINTS(STUB_DEFINE)
#endif

namespace {

[[maybe_unused]] char gPixels[64] = "pixels";

// Calls the callback of `kind` registered on `port` once, in the family's own shape.
void FireOnce(const char* kind, int port) {
    Registered r;
    {
        std::lock_guard<std::mutex> l(S().m);
        // "decoded-null" fires the decoded-frame callback without its frame record.
        auto k = S().callbacks.find(std::strcmp(kind, "decoded-null") == 0 ? "decoded" : kind);
        if (k == S().callbacks.end()) return;
        auto it = k->second.find(port);
        if (it == k->second.end() || !it->second.fn) return;
        r = it->second;
    }
    const std::string k = kind;
#if KV_STUB_FAMILY == 0
    if (k == "fileend") {
        reinterpret_cast<PlayAVFileEndCallBack>(r.fn)(port, r.user);
    } else if (k == "source") {
        reinterpret_cast<PlayAVSourceBufCallBack>(r.fn)(port, 11, 22, r.value, r.user);
    } else {
        PlayAVFrameInfo info{704, 576, 0, 25, -5};
        reinterpret_cast<PlayAVFrameCallBack>(r.fn)(port, gPixels, 16, &info, r.user);
    }
#elif KV_STUB_FAMILY == 1
    if (k == "display") {
        PlayM4DisplayInfo info{gPixels, 16, 704, 576, -5, PLAYM4_TYPE_RGB32, r.user};
        reinterpret_cast<PlayM4DisplayCallBack>(r.fn)(&info);
    } else if (k == "decoded") {
        PlayM4FrameInfo info{704, 576, -5, PLAYM4_TYPE_I420, 25};
        reinterpret_cast<PlayM4DecCallBack>(r.fn)(port, gPixels, 16, &info, r.user, 0);
    } else if (k == "decoded-null") {
        reinterpret_cast<PlayM4DecCallBack>(r.fn)(port, gPixels, 16, nullptr, r.user, 0);
    } else if (k == "source") {
        reinterpret_cast<PlayM4SourceBufCallBack>(r.fn)(port, 11, r.value, r.user);
    }
#elif KV_STUB_FAMILY == 2
    if (k == "fileend") {
        reinterpret_cast<DhFileEndCallBack>(r.fn)(port, r.user);
    } else if (k == "display") {
        reinterpret_cast<DhDisplayCallBack>(r.fn)(port, gPixels, 16, 704, 576, -5, 9, r.user);
    } else if (k == "source") {
        reinterpret_cast<DhSourceBufCallBack>(r.fn)(port, 11, r.value, r.user);
    } else {
        DhDecodeInfo decode{};
        decode.plane[0] = reinterpret_cast<unsigned char*>(gPixels);
        decode.audio = reinterpret_cast<unsigned char*>(gPixels);
        decode.audioLength = 8;
        const double type = [] {
            std::lock_guard<std::mutex> l(S().m);
            auto it = S().results.find("decoded.type");
            return it == S().results.end() ? 0.0 : it->second;
        }();
        DhFrameInfo frame{static_cast<int>(type), 704, 576, 25, -5};
        reinterpret_cast<DhDecodeCallBack>(r.fn)(port, &decode, &frame, r.user);
    }
#else
    if (k == "fileend") reinterpret_cast<ZlFileEndCallBack>(r.fn)(port, r.user);
#endif
}

}  // namespace

// The log since the last call, one line per call (valid until the next call).
STUB_EXPORT const char* stub_take_log() {
    static std::string taken;
    std::lock_guard<std::mutex> l(S().m);
    taken.clear();
    for (const auto& line : S().log)
        taken += line + "\n";
    S().log.clear();
    return taken.c_str();
}

// The result `name` returns from now on ("<name>.used" for a picture's byte count,
// "decoded.type" for the dhplay frame type).
STUB_EXPORT void stub_set_result(const char* name, double value) {
    std::lock_guard<std::mutex> l(S().m);
    S().results[name] = value;
}

// Fires the callback of `kind` ("fileend", "display", "decoded", "decoded-null", "source",
// "rgb") registered on `port`: on this thread, or on a new thread that has ended on return.
STUB_EXPORT void stub_fire(const char* kind, int port, int fromThread) {
    const std::string k = kind;
    if (!fromThread) return FireOnce(k.c_str(), port);
    std::thread t([k, port] { FireOnce(k.c_str(), port); });
    t.join();
}

// Fires the callback `times` times from a thread of the library; the thread ends early when
// the port is freed (FreePort waits for it).
STUB_EXPORT void stub_fire_async(const char* kind, int port, int times) {
    const std::string k = kind;
    std::lock_guard<std::mutex> l(S().m);
    S().firing[port].emplace_back([k, port, times] {
        for (int i = 0; i < times; ++i) {
            {
                std::lock_guard<std::mutex> g(S().m);
                if (!S().open[port]) return;
            }
            FireOnce(k.c_str(), port);
        }
    });
}

// Where the library writes 1 when it is unloaded.
STUB_EXPORT void stub_set_unload_flag(int* flag) {
    std::lock_guard<std::mutex> l(S().m);
    S().unloadFlag = flag;
}

__attribute__((destructor)) static void StubUnloaded() {
    std::vector<std::thread> orphans;
    {
        std::lock_guard<std::mutex> l(S().m);
        orphans.swap(S().orphans);
    }
    for (auto& t : orphans)
        t.join();
    if (S().unloadFlag) *S().unloadFlag = 1;
}
