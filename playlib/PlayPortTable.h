#pragma once
// The ports of the play library: numbers from 1 up (9999 is never given out, it means "all" to
// the conversion stop), each owning one player. Calls look a port up under the table's lock
// and run on the player outside it.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "playlib/ConvertQueue.h"
#include "playlib/PlayPort.h"

namespace kv {

class PlayPortTable {
public:
    static constexpr int kAllPorts = 9999;

    static PlayPortTable& Instance();
    ~PlayPortTable();

    // Init and UnInit count the library's users; when the last one leaves, every port is
    // closed and conversions are cancelled. Ports work without Init as well.
    int Init();
    int UnInit();

    // Makes a player for a new port number; -1 when `make` gives nothing.
    int Add(const std::function<std::shared_ptr<PlayPort>(int port)>& make);
    std::shared_ptr<PlayPort> Find(int port) const;
    // Closes the port's player and frees the number; false for an unknown port.
    bool Remove(int port);
    std::vector<std::shared_ptr<PlayPort>> All() const;

    // The clock ports opened from now on pace their frames by (null: the system clock).
    void SetClock(Clock* clock);
    Clock& GetClock() const;

    ConvertQueue& Converter() { return converter_; }

private:
    PlayPortTable();
    void CloseAll();

    mutable std::mutex m_;
    std::map<int, std::shared_ptr<PlayPort>> ports_;
    int next_ = 1;
    int users_ = 0;
    Clock* clock_ = nullptr;
    ConvertQueue converter_;
};

}  // namespace kv
