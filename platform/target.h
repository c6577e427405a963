// Which build of the platform layer the program is compiled for: the host's
// (platform/host/) or the real DOS one (platform/dos/), chosen by the build.
// The few places where the portable sources differ between the two test it.
#pragma once

#if defined(WLX_DOS)
inline constexpr bool targetIsDos = true;
#else
inline constexpr bool targetIsDos = false;
#endif
