#pragma once
// The one way worker threads hand work to the GUI thread: a queued call on the application's
// thread. Never wait for the posted work while holding a store or list lock.
#include <functional>

class QObject;

namespace kv {

// Runs fn on the GUI thread (queued, even when called from it). Without a
// QCoreApplication the call runs at once on the caller's thread (tools and core tests).
void PostToGui(std::function<void()> fn);
// Same, but in the context of `context`: the call is dropped when it is destroyed first.
void PostToGui(QObject* context, std::function<void()> fn);
// Runs fn at once when called on the GUI thread, else as PostToGui(context, fn): for code
// that both threads call and whose GUI-thread callers expect the effect on return.
void RunOnGui(QObject* context, std::function<void()> fn);
bool OnGuiThread();

}  // namespace kv
