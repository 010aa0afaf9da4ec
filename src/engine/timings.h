// The engine's timings: the periods of the harvest's four timers and the waits and pauses of its
// threads. Every one is named here once.
#pragma once

#include <chrono>

namespace Engine {

// Timer periods in milliseconds (the window's timers take whole milliseconds).
inline constexpr int FirstDispatchMs = 100;      // dispatch after Find, and after the pager queued pages
inline constexpr int DispatchMs = 20;            // dispatch while pages remain or workers run
inline constexpr int FirstRefreshMs = 300;       // refresh after Find and after the pager
inline constexpr int RefreshMs = 688;            // refresh while the harvest runs
inline constexpr int StallMs = 360000;           // Find's stall timer: a harvest ends within six minutes
inline constexpr int LastPagesStallMs = 10000;   // when only a last page holds a big harvest up
inline constexpr int FinishMs = 20;              // finish once the queue is empty and no worker runs
inline constexpr int FinishAfterStallMs = 3000;  // finish after the stall tick gave the workers up

// Waits of the threads (defaults of EngineOptions, which tests shorten).
inline constexpr std::chrono::milliseconds StartWait{30000};      // the dispatcher's wait for a worker's hand-shake
inline constexpr std::chrono::milliseconds PagerWait{90000};      // the site-5 worker's wait for its pager
inline constexpr std::chrono::milliseconds RetryPause{500};       // before the second try of a download
inline constexpr std::chrono::milliseconds LongRetryPause{1000};  // the same for site 11's follow-up and the pager

// Connect time-outs of the fetchers, in seconds.
inline constexpr int WorkerConnectTimeoutSeconds = 30;
inline constexpr int PagerConnectTimeoutSeconds = 60;

}  // namespace Engine
