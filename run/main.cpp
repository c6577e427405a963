#include "platform/dos.h"
#include "run/startup.h"

#if defined(WLX_DOS)
// The DOS program enters in the platform's start-up code, which comes here.
extern "C" [[noreturn]] void dosProgramStart() { programEntry(); }
#else
int main(int argc, char** argv) {
    platformStart(argc, argv);
    programEntry(0);
}
#endif
