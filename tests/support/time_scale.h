// Test support: one factor for every time-out a test waits on or configures.
// FB_TIME_SCALE (default 1) stretches them where programs run slower, e.g.
// under an emulator; tests never sleep to make up for a slow machine.
#ifndef FB_TEST_TIME_SCALE_H
#define FB_TEST_TIME_SCALE_H

#include <cstdlib>

inline double fb_time_scale()
{
    const char* s = std::getenv("FB_TIME_SCALE");
    double f = s ? std::atof(s) : 1.0;
    return f >= 1.0 ? f : 1.0;
}

// A time-out in milliseconds (or any unit), scaled.
inline int fb_scaled(int t)
{
    return static_cast<int>(t * fb_time_scale());
}

#endif
