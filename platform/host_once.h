// Work done once for the host process, whichever threads ask for it first:
// one does it, and one that asks meanwhile waits until it is done, so that
// no thread reads what the work fills in while it is being filled in.
#pragma once

struct HostOnce {
    int state;  // onceNotBegun, onceUnderWay or onceDone; zero-initialised
};

inline constexpr int onceNotBegun = 0;
inline constexpr int onceUnderWay = 1;
inline constexpr int onceDone = 2;

void hostDoOnce(HostOnce& once, void (*work)());

inline void hostOnce(HostOnce& once, void (*work)()) {
    if (__atomic_load_n(&once.state, __ATOMIC_ACQUIRE) != onceDone) hostDoOnce(once, work);
}
